#include "hostfiles/news_mail.h"

#include <optional>

#include "hostfiles/back_quote_codes.h"
#include "hostfiles/crlf_text.h"
#include "hostfiles/file_lock.h"
#include "hostfiles/file_user.h"
#include "platform/append_target.h"

namespace yulden {

const std::string_view NewsSeparator = "`.                                `2-`0=`2-`0=`2-`0=`2-";

std::string NewsPath(const std::string& programDir) { return programDir + "LogNow.TXT"; }

std::string OwnMailPath(const std::string& programDir, int playerNumber) {
  return programDir + "MAIL" + std::to_string(playerNumber) + ".DAT";
}

std::string FriendMailPath(const std::string& programDir, int playerNumber) {
  return programDir + "Mail" + std::to_string(playerNumber) + ".DAT";
}

Lines NewsEntry(const Lines& textLines) {
  Lines entry = textLines;
  entry.emplace_back(NewsSeparator);
  return entry;
}

std::string MailCommand(char letter, int amount) {
  std::string line = BackQuoteCode(letter);
  if (letter != 'S') line += std::to_string(amount);
  return line;
}

std::string NameAtMailLineStart(std::string_view name) {
  constexpr std::string_view kCommandLetters = "G;}SMD";
  for (std::optional<char> selector = LeadingCodeSelector(name);
       selector && kCommandLetters.find(*selector) != std::string_view::npos;
       selector = LeadingCodeSelector(name))
    name.remove_prefix(kBackQuoteCodeSize);
  return std::string(name);
}

std::string AppendText(const Lines& lines) {
  // A line break inside a value (a name from a file) would make a line of
  // its own, and in a mail file a line can be a command that LORD carries out.
  Lines whole = lines;
  for (std::string& line : whole)
    std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });
  return CrLfText(whole);
}

void AppendLines(FileUser& user, const std::string& path, const Lines& lines) {
  const std::string bytes = AppendText(lines);
  FileLock lock = LockFile(user, path);
  const std::string later = AppendToFile(path, bytes);
  UnlockFile(lock);
  // Written: a close that failed after the bytes went in is only told.
  if (!later.empty()) user.Log(later);
}

}  // namespace yulden
