#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace yulden {

class FileUser;

extern const std::string_view NewsSeparator;

std::string NewsPath(const std::string& programDir);
std::string OwnMailPath(const std::string& programDir, int playerNumber);
// A friend's mail file, beside the player's own.
std::string FriendMailPath(const std::string& programDir, int playerNumber);

// The text lines followed by the separator line.
Lines NewsEntry(const Lines& textLines);
// "`" + letter + amount ("`S" has no amount: pass amount 0).
std::string MailCommand(char letter, int amount);
// A name that begins a text line of a mail message, without the mail
// command codes at its start: LORD carries out a line that begins with one,
// and such a code selects no colour, so the name looks the same.
std::string NameAtMailLineStart(std::string_view name);

// The bytes of an append of these lines: each ended by CR LF, and a CR or
// LF inside a line left out, so every line stays one line.
std::string AppendText(const Lines& lines);
// Lock, append the lines' bytes in one write, close, unlock.
void AppendLines(FileUser& user, const std::string& path, const Lines& lines);

}  // namespace yulden
