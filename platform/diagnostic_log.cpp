#include "platform/diagnostic_log.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "platform/machine.h"

namespace yulden {
namespace {

std::string& Source() {
  static std::string source;
  return source;
}

LogPlaces& Places() {
  static LogPlaces places;
  return places;
}

// "yulden[<process>]: " and the source's "node 3: " when there is one.
std::string Tag(std::string_view source, int process) {
  std::string tag = "yulden[" + std::to_string(process) + "]: ";
  if (!source.empty()) {
    tag += source;
    tag += ": ";
  }
  return tag;
}

constexpr std::string_view kDateMark = " Date >";
// " Date >mm-dd-yyyy hh:mm:ss"
constexpr std::size_t kDateTail = kDateMark.size() + 19;
// A datagram the system log takes whole (RFC 3164 asks for 1024 bytes at
// most; journald and rsyslog take more, but a fault's text needs no more).
constexpr std::size_t kLongestText = 960;

bool Digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "Dec 24 18:05:09 " for the date of a DEBUG.MUL line, empty when `tail`
// ("mm-dd-yyyy hh:mm:ss") is no date.
std::string SyslogTime(std::string_view tail) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (tail.size() != 19 || tail[2] != '-' || tail[5] != '-' || tail[10] != ' ' ||
      !Digits(tail.substr(0, 2)) || !Digits(tail.substr(3, 2)) || !Digits(tail.substr(6, 4)) ||
      !Digits(tail.substr(11, 2)) || !Digits(tail.substr(14, 2)) || !Digits(tail.substr(17, 2)))
    return "";
  const int month = (tail[0] - '0') * 10 + (tail[1] - '0');
  if (month < 1 || month > 12) return "";
  std::string time = kMonths[month - 1];
  time += ' ';
  time += tail[3] == '0' ? ' ' : tail[3];
  time += tail[4];
  time += ' ';
  time += tail.substr(11);
  time += ' ';
  return time;
}

// Writes `line` at the end of `fd` (opened for appending). A write that
// stops halfway is cut back off again, when nothing was appended after it.
void AppendWhole(int fd, std::string_view line) {
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (written == 0 || written == line.size()) return;
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  struct stat st {};
  if (end < 0 || ::fstat(fd, &st) != 0 || st.st_size != end) return;
  if (::ftruncate(fd, end - static_cast<off_t>(written)) != 0) {
    // Nothing more can be done; the system log has the line.
  }
}

}  // namespace

std::string DiagnosticLine(std::string_view errorText, const LocalDateTime& when) {
  // Texts from files may hold any byte; the log holds none that a terminal
  // showing it would take as a command.
  std::string line = VisibleControls(errorText);
  line += " Date >" + DateText(when) + " " + TimeText(when) + "\r\n";
  return line;
}

std::string SystemLogMessage(std::string_view line, std::string_view source, int process) {
  std::string_view text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string time;
  if (text.size() >= kDateTail &&
      text.substr(text.size() - kDateTail, kDateMark.size()) == kDateMark) {
    time = SyslogTime(text.substr(text.size() - kDateTail + kDateMark.size()));
    if (!time.empty()) text.remove_suffix(kDateTail);
  }
  if (text.size() > kLongestText) text = text.substr(0, kLongestText);
  // A user program's error.
  std::string message = "<11>";
  message += time;
  message += Tag(source, process);
  // The line's controls are written visibly already; a text given straight
  // here gets the same.
  message += VisibleControls(text);
  return message;
}

std::string InformationMessage(std::string_view text, std::string_view source, int process) {
  if (text.size() > kLongestText) text = text.substr(0, kLongestText);
  // A user program's information.
  return "<14>" + Tag(source, process) + VisibleControls(text);
}

bool SendToSystemLog(std::string_view message, const char* socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(socketPath) >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, socketPath);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  ssize_t sent;
  do {
    sent = ::sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (sent < 0 && errno == EINTR);
  ::close(fd);
  return sent == static_cast<ssize_t>(message.size());
}

void SetDiagnosticSource(std::string_view source) { Source() = source; }

LogPlaces SetLogPlaces(LogPlaces places) { return std::exchange(Places(), std::move(places)); }

void AppendDiagnosticLog(std::string_view line) {
  const LogPlaces& places = Places();
  // The system log first: it is the one a sysop may find when DEBUG.MUL
  // cannot be written.
  if (!places.systemLog.empty())
    SendToSystemLog(SystemLogMessage(line, Source(), ThisMachineBoot().process),
                    places.systemLog.c_str());
  if (places.faultLog.empty()) return;
  const int fd = ::open(places.faultLog.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;  // the system log has it
  AppendWhole(fd, line);
  ::close(fd);
}

void LogInformation(std::string_view text) {
  const LogPlaces& places = Places();
  if (places.systemLog.empty()) return;
  SendToSystemLog(InformationMessage(text, Source(), ThisMachineBoot().process),
                  places.systemLog.c_str());
}

}  // namespace yulden
