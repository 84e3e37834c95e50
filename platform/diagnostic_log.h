#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace yulden {

// The line that DEBUG.MUL gets for `errorText` at `when`: the text with its
// control characters written visibly (ESC as \x1B), " Date >", the date as
// mm-dd-yyyy, a blank, the time as hh:mm:ss, and CR LF.
std::string DiagnosticLine(std::string_view errorText, const LocalDateTime& when);

// The system log's socket, where journald and rsyslog listen.
inline constexpr const char* kSystemLogSocket = "/dev/log";

// Where the run's log lines go: the fault log (DEBUG.MUL, a path taken from
// the current directory when relative) and the system log's socket. The
// program keeps the defaults; a test points them at files and sockets of its
// own (an empty place is none: nothing is written there).
struct LogPlaces {
  std::string faultLog = "DEBUG.MUL";
  std::string systemLog = kSystemLogSocket;
};
// The places from now on; gives back the ones before.
LogPlaces SetLogPlaces(LogPlaces places);

// Appends `line` to the fault log (DEBUG.MUL in the current directory,
// created when missing) with one write, so lines of several nodes never mix,
// and sends it to the system log too, so that a log that cannot be written
// (a read-only or full directory, another current directory) is seen there.
// A write cut short (a full disk) is taken back, so the log never holds half
// a line. Standard error is never written: it may be the caller's line.
void AppendDiagnosticLog(std::string_view line);

// Sends `text` to the system log alone, at the information priority (a
// record of what the run did, no fault): "<14>yulden[<process>]: ", the
// source and ": " when there is one, and the text with its control
// characters written visibly. DEBUG.MUL stays the log of faults.
void LogInformation(std::string_view text);

// Who the run is in the system log's lines: "node 3" for a visit on node 3,
// "INSTALL" and so on. Empty (the start) names nobody.
void SetDiagnosticSource(std::string_view source);

// The datagram the system log gets for a DEBUG.MUL line: "<11>" (a user
// program's error), the line's time as "Dec 24 18:05:09" when the line has
// one, "yulden[<process>]: ", the source and ": " when there is one, and
// the line's text without its date and CR LF.
std::string SystemLogMessage(std::string_view line, std::string_view source, int process);
// The datagram of LogInformation's `text`.
std::string InformationMessage(std::string_view text, std::string_view source, int process);

// Sends `message` as one datagram to the Unix socket at `socketPath`,
// without ever waiting (a system log that takes nothing now loses it). False
// when it did not go.
bool SendToSystemLog(std::string_view message, const char* socketPath = kSystemLogSocket);

}  // namespace yulden
