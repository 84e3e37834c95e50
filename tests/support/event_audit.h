#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/event_caller.h"
#include "tests/support/lord_dir.h"

namespace yulden::e2e {

// Faults in the CR LF line form of a text file: a CR without its LF, an LF
// without its CR, a last line without its line end. Empty when whole.
std::string LineFormFault(const std::string& bytes);

// One message of a mail file as the program writes them.
struct MailMessage {
  enum class Kind { kPresent, kNote };
  Kind kind = Kind::kNote;
  std::vector<std::string> lines;  // every line of the message, in order
};

// Splits a mail file into its messages; a line that belongs to none of the
// program's message forms, or a message that stops short, is a fault.
std::vector<MailMessage> SplitMail(const std::vector<std::string>& lines,
                                   std::vector<std::string>& faults);
// Splits the news file into entries: the text lines before each separator.
// Lines after the last separator are a fault.
std::vector<std::vector<std::string>> SplitNews(const std::vector<std::string>& lines,
                                                std::vector<std::string>& faults);

// The three exchange lines that may name `player` and `friendName`, and the
// praise line of a player.
std::vector<std::string> ExchangeNewsLines(const std::string& player,
                                           const std::string& friendName);
std::string PraiseNewsLine(const std::string& player);

// The closing scene's notes of one visit against what its caller saw: the
// stocking's gold and the present chosen give the notes' kinds and order, the
// gold exactly (with the blue present's 70 per hitpoint) and the hidden
// amounts' ranges. Empty when right.
std::string OwnNotesFault(const VisitRecord& visit, const std::vector<MailMessage>& notes);

struct AuditCounts {
  int visits = 0;
  int firstVisits = 0;
  int repeatVisits = 0;
  int cutVisits = 0;
  int stampedFirstVisits = 0;  // first visits that were counted (stamp of today)
  int newsEntries = 0;
  int exchangeEntries = 0;
  int praiseEntries = 0;
  int mailMessages = 0;
  int presentMails = 0;
  int gainNotes = 0;
  int filesChecked = 0;
};

// Checks a LORD directory after the visits in `visits` (each player's visits
// in the order they ran) against what their callers saw. `players` are the
// records of PLAYER.DAT; `stampsBefore` each player number's stamp before
// the first visit. With `complete`, every visit ran to its end and all that
// it writes must be there; otherwise visits may have been cut short, and
// whatever is there must be whole and belong to a visit that got that far,
// and a payout and a stamp of today go together.
struct Audit {
  AuditCounts counts;
  std::vector<std::string> faults;
};
Audit AuditEvent(const LordDir& dir, const std::vector<Player>& players,
                 const std::map<int, std::int32_t>& stampsBefore,
                 const std::vector<VisitRecord>& visits, bool complete);

}  // namespace yulden::e2e
