/*
 * Compares what a game directory holds after a run of visits with what the visits' callers saw on
 * screen, and collects mismatches as lines of text. The audit first checks each visit record by
 * itself, then reads the files, splitting mail and news into messages and tallying them by player
 * number. Last it goes through the players and weighs those tallies against their visits and day
 * stamps. That order matters, as the last pass reads the maps the file pass fills. A fault does
 * not stop the audit, so one run can report several.
 */
#include "tests/support/event_audit.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "base/text.h"

namespace yulden::e2e {
namespace {

const std::string kSeparator = "`.                                `2-`0=`2-`0=`2-`0=`2-";
const std::string kPresentTitle = "`@Yuldens Greetings!";
const std::string kPresentRule =
    "`$-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-`2";
const std::string kHealerLine = "`2and a little gold for the healer...  don't forget the tip!";

// A row's index is the note kind that OwnNotesFault works with, and it lists the kinds due in
// rising order. Moving a row means changing the numbers there; adding one also means raising the
// bound in NoteIndex.
struct NoteForm {
  const char* line;
  char command;  // the command letter of its lines
};
// In the order in which the closing scene writes them.
const NoteForm kNoteForms[] = {
    {"You have a little more gold....", 'G'},
    {"Your hitpoints seem....", ';'},
    {"You might have a little more charm....", '}'},
    {"You seem to have a little more skill....", 'S'},
    {"You feel a little stronger....", 'M'},
    {"Your armor seems a little heavier...", 'D'},
};

int NoteIndex(const std::string& line) {
  for (int i = 0; i < 6; ++i)
    if (line == kNoteForms[i].line) return i;
  return -1;
}

// A whole number from 1 up, in decimal without blanks or leading zeros; -1
// for anything else.
long Amount(std::string_view text) {
  // Nine digits at most keep the value below 2^31, so it cannot overflow even where long has 32
  // bits. Refusing a leading zero also rules out "0" itself.
  if (text.empty() || text.size() > 9 || text[0] == '0') return -1;
  long value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Takes "`S" alone, as it carries no number, and otherwise a backquote, one of five letters and an
// amount: "`G350" passes, "`G", "`G0" and "`S2" do not.
bool IsCommand(const std::string& line) {
  if (line == "`S") return true;
  if (line.size() < 3 || line[0] != '`') return false;
  if (std::string_view("G;}MD").find(line[1]) == std::string_view::npos) return false;
  return Amount(std::string_view(line).substr(2)) > 0;
}

// A loose test on the middle of the line, enough for SplitMail to place it; the sender, amount and
// ending are left to PresentFault.
bool IsGiftLine(const std::string& line) {
  return line.find(" `2has sent you ") != std::string::npos ||
         line.find(" `2has given you ") != std::string::npos;
}

// The mail file's player number from a name such as MAIL12.DAT, Mail12.DAT;
// -1 for another name.
int MailNumber(const std::string& name) {
  std::string u = UpperAscii(name);
  // "MAIL" and ".DAT" take eight characters, so nine is the shortest form, and the digits of
  // MAIL12.DAT are the 10 - 8 = 2 characters from index 4.
  if (u.size() < 9 || u.rfind("MAIL", 0) != 0 || u.substr(u.size() - 4) != ".DAT") return -1;
  // Amount refuses 0, so player number 0 needs its own test; MAIL012.DAT still gives -1.
  long n = u.size() == 9 && u[4] == '0' ? 0 : Amount(std::string_view(u).substr(4, u.size() - 8));
  return static_cast<int>(n);
}

// The gift line, healer line and commands of a present mail sent by
// `sender`: "" when they are one of the four gift kinds with an amount in
// its range.
std::string PresentFault(const MailMessage& mail, const std::string& sender) {
  // The fixed positions hold for a kPresent message from SplitMail: title, rule, gift line,
  // perhaps the healer line, one or more commands, and the closing " ".
  const std::vector<std::string>& l = mail.lines;
  const std::string& gift = l[2];
  std::vector<std::string> commands(l.begin() + 3, l.end() - 1);
  bool healer = !commands.empty() && commands[0] == kHealerLine;
  if (healer) commands.erase(commands.begin());
  struct Kind {
    const char* before;
    const char* after;
    long most;
  };
  // Skill has two rows, for the singular and the plural wording. The loop and the switch below go
  // by row index, so the order is fixed.
  const Kind kinds[] = {
      {" `2has sent you ", "`2 gold pieces for the holiday.", 1000},
      {" `2has given you ", "`2 charm for the holiday.", 3},
      {" `2has sent you ", "`2 hitpoints for the holiday.", 10},
      {" `2has given you ", "`2 skill for the holiday.", 1},
      {" `2has given you ", "`2 skills for the holiday.", 3},
  };
  for (int k = 0; k < 5; ++k) {
    std::string head = sender + kinds[k].before;
    if (gift.rfind(head, 0) != 0) continue;
    std::string rest = gift.substr(head.size());
    // The amount runs up to the next backquote, where the row's ending must begin. Rows share
    // openings, so a different ending only moves on to the next row: "5`2 hitpoints for the
    // holiday." fails row 0 and fits row 2.
    std::size_t end = rest.find('`');
    if (end == std::string::npos || rest.substr(end) != kinds[k].after) continue;
    long n = Amount(rest.substr(0, end));
    if (n < 1 || n > kinds[k].most) return "amount out of range in \"" + gift + "\"";
    if (k == 4 && n < 2) return "\"skills\" for one point in \"" + gift + "\"";
    std::vector<std::string> expected;
    switch (k) {
      case 0:
        expected = {"`G" + std::to_string(n)};
        break;
      case 1:
        expected = {"`}" + std::to_string(n)};
        break;
      case 2:
        // Hitpoints come with 70 gold each, so 5 of them need "`;5" followed by "`G350".
        expected = {"`;" + std::to_string(n), "`G" + std::to_string(70 * n)};
        break;
      default:
        expected.assign(static_cast<std::size_t>(n), "`S");
        break;
    }
    // Hitpoints must bring the healer line and no other gift may, so this tells both a missing and
    // a stray one.
    if (healer != (k == 2)) return "healer line does not fit \"" + gift + "\"";
    if (commands != expected) return "commands do not fit \"" + gift + "\"";
    return "";
  }
  return "gift line of no known form: \"" + gift + "\"";
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += "\n    " + l;
  return s;
}

}  // namespace

std::string LineFormFault(const std::string& bytes) {
  // Returns at the first fault, with the position counted from 0. A CR as the very last byte is
  // caught here, so the test after the loop is left with text that has no line end at all after
  // its last line.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))
      return "a CR without its LF at byte " + std::to_string(i);
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
      return "an LF without its CR at byte " + std::to_string(i);
  }
  if (!bytes.empty() && bytes.back() != '\n') return "a last line without its line end";
  return "";
}

// Reads the lines once from front to back, taking at least one each round, so the loop ends. A
// message that breaks off leaves the line that broke it unread, to be tried as the start of the
// next message; one damaged mail thus does not hide the whole ones after it.
std::vector<MailMessage> SplitMail(const std::vector<std::string>& lines,
                                   std::vector<std::string>& faults) {
  std::vector<MailMessage> messages;
  std::size_t i = 0;
  const std::size_t n = lines.size();
  while (i < n) {
    MailMessage m;
    m.lines.push_back(lines[i]);
    if (lines[i] == kPresentTitle) {
      m.kind = MailMessage::Kind::kPresent;
      std::size_t start = i++;
      // Once a part is missing `whole` stays false, so the later steps are skipped and `i` rests
      // on the first line that did not fit.
      bool whole = i < n && lines[i] == kPresentRule;
      if (whole) m.lines.push_back(lines[i++]);
      whole = whole && i < n && IsGiftLine(lines[i]);
      if (whole) m.lines.push_back(lines[i++]);
      if (whole && i < n && lines[i] == kHealerLine) m.lines.push_back(lines[i++]);
      std::size_t commands = 0;
      while (whole && i < n && IsCommand(lines[i])) {
        m.lines.push_back(lines[i++]);
        ++commands;
      }
      // A line of one blank ends a present mail; without it, or without a command before it, the
      // mail counts as cut short.
      whole = whole && commands > 0 && i < n && lines[i] == " ";
      if (!whole) {
        faults.push_back("a present mail cut short or out of form at line " +
                         std::to_string(start + 1) + ":" +
                         Join(std::vector<std::string>(lines.begin() + static_cast<long>(start),
                                                       lines.begin() + static_cast<long>(i))));
        continue;
      }
      m.lines.push_back(lines[i++]);
      messages.push_back(m);
    } else if (NoteIndex(lines[i]) >= 0) {
      m.kind = MailMessage::Kind::kNote;
      std::size_t start = i++;
      while (i < n && IsCommand(lines[i])) m.lines.push_back(lines[i++]);
      // Ensures that a note passed on has a command at index 1, which OwnNotesFault reads without
      // a check.
      if (m.lines.size() < 2) {
        faults.push_back("a gain note without its commands at line " + std::to_string(start + 1));
        continue;
      }
      messages.push_back(m);
    } else {
      faults.push_back("a line of no message at line " + std::to_string(i + 1) + ": \"" + lines[i] +
                       "\"");
      ++i;
    }
  }
  return messages;
}

std::vector<std::vector<std::string>> SplitNews(const std::vector<std::string>& lines,
                                                std::vector<std::string>& faults) {
  std::vector<std::vector<std::string>> entries;
  std::vector<std::string> current;
  for (const std::string& line : lines) {
    if (line == kSeparator) {
      // Two separators in a row give this fault and also an empty entry, which AuditEvent then
      // reports as an entry of 0 lines.
      if (current.empty()) faults.push_back("a news separator with no entry before it");
      entries.push_back(current);
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  if (!current.empty()) faults.push_back("news lines after the last separator:" + Join(current));
  return entries;
}

std::vector<std::string> ExchangeNewsLines(const std::string& player,
                                           const std::string& friendName) {
  return {"  " + player + " `0R`2ecieved `0A L`2ovely `0G`2ift `0F`2rom " + friendName,
          "  " + friendName + " `0G`2ave " + player + " `0A `0G`2ift",
          "  " + friendName + " `0a`2nd " + player + " `0E`2xchanged `0G`2ifts `0T`2oday"};
}

std::string PraiseNewsLine(const std::string& player) {
  return "  " + player + " `0H`2as `0T`2he `0S`2pirit `0O`2f `0T`2he `0Y`2ulden!";
}

// Works out which notes are due, checks their count, order and single amounts, and only then the
// gold, because the hitpoints it depends on come in a later note.
std::string OwnNotesFault(const VisitRecord& visit, const std::vector<MailMessage>& notes) {
  // The kinds (indexes into kNoteForms) the notes must have, in order.
  std::vector<int> kinds;
  const int p = visit.present;
  // Gold from the stocking and from the present share one note, so present 3 or 8 adds no second
  // one.
  if (visit.stockingGold > 0 || p == 3 || p == 8) kinds.push_back(0);
  if (p == 3) kinds.push_back(1);
  if (p == 2) kinds.push_back(2);
  if (p == 7) kinds.push_back(3);
  if (p == 1 || p == 5 || p == 6) kinds.push_back(4);
  if (p == 4) kinds.push_back(5);
  std::string all;
  for (const MailMessage& m : notes) all += Join(m.lines);
  if (notes.size() != kinds.size())
    return std::to_string(notes.size()) + " gain notes where " + std::to_string(kinds.size()) +
           " were due:" + all;
  long gold = 0, hitPoints = 0;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const NoteForm& form = kNoteForms[kinds[i]];
    const std::vector<std::string>& l = notes[i].lines;
    if (l[0] != form.line) return "note " + std::to_string(i + 1) + " out of order:" + all;
    long amount = 0;
    if (form.command == 'S') {
      for (std::size_t k = 1; k < l.size(); ++k)
        if (l[k] != "`S") return "a skill note with another command:" + all;
      amount = static_cast<long>(l.size()) - 1;
    } else {
      // The letter is compared first. Among the commands SplitMail lets in, a match here means a
      // number follows, so the amount can be cut from index 2.
      if (l.size() != 2 || l[1][1] != form.command) return "a note with wrong commands:" + all;
      amount = Amount(std::string_view(l[1]).substr(2));
    }
    long most = form.command == 'S' ? 3 : 10;
    if (form.command == 'G') most = 11000;
    if (amount < 1 || amount > most) return "an amount out of range:" + all;
    if (form.command == 'G') gold = amount;
    if (form.command == ';') hitPoints = amount;
  }
  if (!kinds.empty() && kinds[0] == 0) {
    long extra = gold - visit.stockingGold;
    // With 200 gold in the stocking and present 3 giving 4 hitpoints, the note must say 480, since
    // 480 - 200 = 70 * 4. Present 8 leaves its part open within a range, and any other choice adds
    // nothing.
    bool fits = p == 3   ? extra == 70 * hitPoints
                : p == 8 ? extra >= 1 && extra <= 10000
                         : extra == 0;
    if (!fits)
      return "gold " + std::to_string(gold) + " does not fit the stocking's " +
             std::to_string(visit.stockingGold) + " and present " + std::to_string(p) + ":" + all;
  }
  return "";
}

Audit AuditEvent(const LordDir& dir, const std::vector<Player>& players,
                 const std::map<int, std::int32_t>& stampsBefore,
                 const std::vector<VisitRecord>& visits, bool complete) {
  Audit audit;
  AuditCounts& counts = audit.counts;
  auto fault = [&](const std::string& what) { audit.faults.push_back(what); };
  const std::int32_t today = TodayDayNumber();

  // A card's friend is read off the screen, where colour codes do not show, so the lookup goes by
  // plain name. The map holds pointers into `players`; of two players with the same plain name the
  // later one is found.
  std::map<std::string, const Player*> byPlain;
  for (const Player& p : players) byPlain[p.plainName] = &p;

  // Each player's visits in the order they ran.
  std::map<int, std::vector<const VisitRecord*>> visitsOf;
  for (const VisitRecord& v : visits) {
    visitsOf[v.player.number].push_back(&v);
    ++counts.visits;
    if (v.cut != Cut::kNone) ++counts.cutVisits;
    if (v.refused)
      ++counts.repeatVisits;
    else
      ++counts.firstVisits;
    if (v.exitCode != 0) fault("exit code " + std::to_string(v.exitCode) + ": " + v.Describe());
    if (!v.fault.empty()) fault(v.Describe());
    if (!v.keyboardRestored) fault("keyboard modes not restored: " + v.Describe());
    // An empty word or friend means that it was not seen on the screen, which a cut can cause;
    // that is a fault only under `complete`.
    if (!v.packageWord.empty() &&
        v.packageWord != PresentWords()[static_cast<std::size_t>(v.present)])
      fault("the opened package is not the one chosen: " + v.Describe());
    if (v.present != 0 && !v.cardFriend.empty() && byPlain.count(v.cardFriend) == 0)
      fault("the card names no player of PLAYER.DAT: " + v.Describe());
    if (complete && v.present != 0 && (v.packageWord.empty() || v.cardFriend.empty()))
      fault("a present chosen but its screen not seen: " + v.Describe());
    if (complete && !v.sawFarewell)
      fault("a visit that did not reach its farewell: " + v.Describe());
  }
  // The sender of a present mail or exchange entry: a visit that chose a
  // present, found by the player's name. A player may take the event again
  // after a visit cut short, and only the last first visit can have been
  // counted (every visit after a counted one is refused), so only it can
  // have written anything.
  auto presentVisitOf = [&](int number) -> const VisitRecord* {
    auto it = visitsOf.find(number);
    if (it == visitsOf.end()) return nullptr;
    const VisitRecord* last = nullptr;
    for (const VisitRecord* v : it->second)
      if (v->FirstVisit() && !v->trail.empty()) last = v;
    // The last such visit decides alone: if it chose no present the result is null, even when an
    // earlier one had.
    return last != nullptr && last->present != 0 ? last : nullptr;
  };

  std::map<int, std::vector<MailMessage>> notesOf;
  std::map<int, int> presentMailsFrom, exchangeEntriesOf, praiseEntriesOf;
  std::map<int, std::string> mailFileOf;
  bool stampsSeen = false;

  for (const std::string& name : dir.FileNames()) {
    const std::string upper = UpperAscii(name);
    // Comes before the skips below, so a leading dot or a final X is reported whatever else the
    // name matches.
    if (name.empty() || name[0] == '.' || upper.back() == 'X') {
      fault("a file left behind: " + name);
      continue;
    }
    if (upper == "PLAYER.DAT" || upper.rfind("INFO.", 0) == 0 || name == "yulden") continue;
    const std::string bytes = dir.ReadFile(name);
    // Checked only for a size in whole groups of four bytes; the file goes past the text checks
    // and is left out of filesChecked.
    if (upper == "YULDEN.DTE") {
      stampsSeen = true;
      if (bytes.size() % 4 != 0) fault("YULDEN.DTE is " + std::to_string(bytes.size()) + " bytes");
      continue;
    }
    ++counts.filesChecked;
    if (std::string form = LineFormFault(bytes); !form.empty()) fault(name + ": " + form);
    const std::vector<std::string> lines = dir.ReadLines(name);
    if (upper == "DEBUG.MUL") {
      fault("DEBUG.MUL:" + Join(lines));
    } else if (upper == "LOGNOW.TXT") {
      std::vector<std::string> faults;
      for (const std::vector<std::string>& entry : SplitNews(lines, faults)) {
        ++counts.newsEntries;
        if (entry.size() != 1) {
          fault("a news entry of " + std::to_string(entry.size()) + " lines:" + Join(entry));
          continue;
        }
        bool placed = false;
        // The first player whose praise or exchange lines equal the entry gets it. Exchange lines
        // are built from both players' full names, so such an entry can be placed only if the
        // visit's card was seen and names a known player.
        for (const Player& p : players) {
          if (entry[0] == PraiseNewsLine(p.name)) {
            ++praiseEntriesOf[p.number];
            ++counts.praiseEntries;
            placed = true;
            break;
          }
          const VisitRecord* v = presentVisitOf(p.number);
          if (v == nullptr || v->cardFriend.empty() || byPlain.count(v->cardFriend) == 0) continue;
          const std::vector<std::string> forms =
              ExchangeNewsLines(p.name, byPlain[v->cardFriend]->name);
          if (std::find(forms.begin(), forms.end(), entry[0]) != forms.end()) {
            ++exchangeEntriesOf[p.number];
            ++counts.exchangeEntries;
            placed = true;
            break;
          }
        }
        if (!placed) fault("a news entry of no visit: " + entry[0]);
      }
      for (const std::string& f : faults) fault("LogNow.TXT: " + f);
    } else if (int number = MailNumber(name); number >= 0) {
      // Names that differ only in case give the same number, such as MAIL12.DAT and Mail12.DAT.
      // The messages of both still go to that one player.
      if (mailFileOf.count(number) != 0)
        fault("two mail files of player " + std::to_string(number) + ": " + mailFileOf[number] +
              " and " + name);
      mailFileOf[number] = name;
      std::vector<std::string> faults;
      for (MailMessage& m : SplitMail(lines, faults)) {
        ++counts.mailMessages;
        if (m.kind == MailMessage::Kind::kNote) {
          ++counts.gainNotes;
          notesOf[number].push_back(m);
          continue;
        }
        ++counts.presentMails;
        // The sender's name is the gift line's start.
        const Player* sender = nullptr;
        // If two names both fit the start of the line, the longer one wins.
        for (const Player& p : players)
          if (m.lines[2].rfind(p.name + " `2has ", 0) == 0 &&
              (sender == nullptr || p.name.size() > sender->name.size()))
            sender = &p;
        const VisitRecord* v = sender != nullptr ? presentVisitOf(sender->number) : nullptr;
        // Also true when no sender was found, so `sender` is not null below.
        if (v == nullptr) {
          fault(name + ": a present mail from no visit that chose a present:" + Join(m.lines));
          continue;
        }
        // Tallied before the content is judged, so a faulty mail still counts towards the one
        // allowed per present.
        ++presentMailsFrom[sender->number];
        if (std::string f = PresentFault(m, sender->name); !f.empty()) fault(name + ": " + f);
        auto to = byPlain.find(v->cardFriend);
        if (to == byPlain.end() || to->second->number != number)
          fault(name + ": a present mail for another friend than the card named: " + v->Describe());
      }
      for (const std::string& f : faults) fault(name + ": " + f);
    } else {
      fault("an unexpected file: " + name);
    }
  }
  if (!stampsSeen) fault("no YULDEN.DTE");

  for (const Player& p : players) {
    const std::int32_t before = stampsBefore.count(p.number) ? stampsBefore.at(p.number) : 0;
    const std::int32_t stamp = dir.ReadDayStamp(p.number);
    const std::vector<MailMessage>& notes = notesOf[p.number];
    auto it = visitsOf.find(p.number);
    std::vector<const VisitRecord*> list =
        it == visitsOf.end() ? std::vector<const VisitRecord*>{} : it->second;
    // Holds the last first visit that showed a screen, by the same rule as presentVisitOf.
    const VisitRecord* first = nullptr;
    for (const VisitRecord* v : list)
      if (v->FirstVisit() && !v->trail.empty()) first = v;
    const std::string who = "player " + std::to_string(p.number) + " (" + p.plainName + ")";

    // Refused exactly when the day was already counted: by the stamp before
    // the visits, or by the last first visit (one cut short before its
    // stamp leaves the day to the next).
    bool counted = before == today;
    // Take a day not yet counted, with visit A cut before its stamp, then B stamped, then C: A and
    // B must not be refused, and C must be. The flag changes after the test, so B is measured by
    // the state it found. A visit that showed no screen tells nothing and is passed over.
    for (const VisitRecord* v : list) {
      if (!v->trail.empty() && v->refused != counted)
        fault(who +
              (v->refused ? " refused though not counted today: "
                          : " not refused though counted today: ") +
              v->Describe());
      if (v == first && stamp == today) counted = true;
    }

    int sends = 0;
    for (const VisitRecord* v : list) sends += v->sentDedicationKey;
    // An upper limit only: fewer praise entries than keys sent are no fault, even with `complete`.
    if (praiseEntriesOf[p.number] > sends)
      fault(who + ": " + std::to_string(praiseEntriesOf[p.number]) + " praise entries for " +
            std::to_string(sends) + " visits that reached the farewell");

    const VisitRecord* sender = presentVisitOf(p.number);
    const int mails = presentMailsFrom[p.number], exchanges = exchangeEntriesOf[p.number];
    // One present may send at most one mail and one entry; a missing one is a fault only with
    // `complete`, as a cut can fall before either is written.
    if (mails > 1 || exchanges > 1 ||
        (complete && sender != nullptr && (mails != 1 || exchanges != 1)))
      fault(who + ": " + std::to_string(mails) + " present mails and " + std::to_string(exchanges) +
            " exchange entries for one present: " + (sender ? sender->Describe() : ""));
    // The present and the exchange go out only with the day's stamp.
    if ((mails > 0 || exchanges > 0) && (stamp != today || before == today))
      fault(who + ": a present mail or exchange entry without the visit's stamp: " +
            (sender ? sender->Describe() : ""));

    // Without a first visit the stamp must stand as it was and no notes may be there. The checks
    // below read `first`, hence the `continue`.
    if (first == nullptr) {
      if (stamp != before)
        fault(who + ": the stamp changed from " + std::to_string(before) + " to " +
              std::to_string(stamp) + " without a first visit");
      if (!notes.empty()) fault(who + ": gain notes without a first visit");
      continue;
    }
    // A stamp of today means the payout was made, so the notes must match in full, even if the
    // visit was cut afterwards.
    if (stamp == today) {
      ++counts.stampedFirstVisits;
      if (!first->sentDedicationKey)
        fault(who + ": counted without reaching the closing scene: " + first->Describe());
      if (std::string f = OwnNotesFault(*first, notes); !f.empty())
        fault(who + ": " + f + "\n  " + first->Describe());
    } else {
      // Without that stamp the day was not counted: a cut visit must leave the old stamp in place
      // and no notes at all.
      if (complete)
        fault(who + ": a visit that ran to its end left no stamp of today: " + first->Describe());
      if (stamp != before)
        fault(who + ": the stamp is " + std::to_string(stamp) + ", neither today nor as before");
      if (!notes.empty())
        fault(who + ": a payout without a stamp:" +
              [&] {
                std::string s;
                for (const MailMessage& m : notes) s += Join(m.lines);
                return s;
              }() +
              "\n  " + first->Describe());
    }
  }
  return audit;
}

}  // namespace yulden::e2e
