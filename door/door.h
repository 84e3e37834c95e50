#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/direct_screen.h"
#include "door/door_colors.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/line.h"
#include "platform/local_terminal.h"

namespace yulden {

// The Door console: one stream of output to the local screen and the
// caller, keys from both sides, the time limit, the carrier watch and the
// diagnostic log. Everything a scene shows or reads goes through here.
class Door {
 public:
  Door(LocalTerminal& terminal, Clock& clock, LineFactory lines);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // The caller's line as soon as the drop file names it, before anything
  // is shown: the settings are kept for OpenDoor, and the factory makes the
  // line now (OpenDoor opens it). A line on the local terminal's own
  // descriptors (the stdio door) takes that keyboard and screen from now
  // on: the local copy of the output and the status line go nowhere. A
  // local caller has no line. Only before OpenDoor.
  void ChooseLine(const LineSettings& settings);
  // Whether the caller's terminal takes ANSI (colours, the clear-screen
  // sequence), handed over before OpenDoor; until then the door writes
  // without colours.
  void SetCallerAnsi(bool ansiEnabled) { ansiEnabled_ = ansiEnabled; }
  // The character set of the caller's terminal, handed over before
  // OpenDoor. With UTF-8 every character sent to the caller goes through
  // the local screen's code page 437 table; the local screen and LORD's
  // files are not affected.
  void SetCallerCharset(CallerCharset charset) { charset_ = charset; }
  // The program's own writer on the local screen (the status line, the
  // usage screen, the installer's texts).
  DirectScreen& Direct() { return direct_; }
  // The clock the door waits on, for the date and the time of day.
  Clock& GetClock() { return clock_; }

  // Start-up and shutdown. OpenDoor opens the chosen line; a local caller
  // has none, and a line speed outside the list ends the run with its
  // line in DEBUG.MUL. With the caller's character set left to the
  // terminal (kAuto) OpenDoor asks it once: the probe sends a carriage
  // return, one character of code page 437's upper half in UTF-8 and a
  // cursor position request, and waits at most kProbeWait for the report.
  // The cursor one column on is a UTF-8 terminal; three columns on (one
  // per byte), another answer or none is code page 437. The probe's
  // character is blanked again, and the report never becomes keys. A
  // caller without ANSI is not asked: code page 437.
  static constexpr MonoNanos kProbeWait = kSecond;
  void OpenDoor();
  [[noreturn]] void CloseDoor();
  // A fault that ends the run with its line in DEBUG.MUL: errorText is
  // logged, then the door closes.
  [[noreturn]] void Fail(std::string_view errorText);
  // Appends errorText's line to DEBUG.MUL and goes on.
  void AppendDiagnostic(std::string_view errorText);
  // CloseDoor's steps without ending the run (main's last word).
  void Shutdown();

  // Output. What is printed is gathered and goes to both screens at once
  // when the program is about to wait (a key wait, a pause, the end of the
  // run), or as soon as a few kilobytes have gathered; the carrier is taken
  // at that send.
  void PrintText(std::string_view text);
  void NewLine();
  void NewLines(int n);
  void SetColor(int fg, int bg);
  void MoveCursor(int row, int col);
  void ClearScreen();
  // Waits `ticks` tick boundaries from now with what was printed on both
  // screens. A caller who hangs up (or SIGHUP, SIGTERM) ends the run at
  // once, except while a hang-up is held back (a lock is held); keys that
  // arrive stay for the next prompt. Also the pause between the waits for
  // another node's lock.
  void TickPause(int ticks);
  // TickPause with `work` done at its start, while what was printed before
  // is already on both screens: the pause ends where it would have ended
  // without the work, or at once when the work took longer.
  void TickPauseAround(int ticks, const std::function<void()>& work);
  // Sends what has gathered now, as every wait does first.
  void Flush();

  // Input.
  std::string ReadKey();
  std::string PromptKey(std::string_view echo, std::string_view prompt, std::string_view allowed);
  // Reads keys until one arrives (the scenes' "<MORE>" waits). Like every
  // key wait it ends the visit when the caller's time is up.
  std::string WaitForAnyKey();
  // Waits for a key until the `ticks`-th tick boundary from now (as
  // TickPause counts), returning at once with the key when one arrives, or
  // "" when the ticks have passed.
  std::string WaitKey(int ticks);
  void SetTimeLimit(std::int32_t seconds);

  // The local keyboard alone, while the door is not open (the installer's
  // questions). Waits for a key; "" once the keyboard can give no more keys.
  // A hang-up or SIGTERM ends the run.
  std::string WaitLocalKey();
  // One whole line typed at the local keyboard (echoed, editable), without
  // its line end; false at the end of input.
  bool ReadLocalLine(std::string& line);

 private:
  // Asks the caller's terminal whether it takes UTF-8 (see OpenDoor).
  bool CallerAnswersUtf8();
  // Whether the caller's line is open: from OpenDoor to Shutdown, never for
  // a local caller.
  bool LineOpen() const { return line_ != noLine_.get(); }
  // Ends the run as a dropped carrier when the caller is gone: a hang-up or
  // SIGTERM taken, or the line's carrier lost (Line::CarrierLost); never
  // while a hang-up is held back. Without a line the carrier never drops.
  void EndIfCallerGone();
  // The caller is gone: the carrier message on the local screen after what
  // was gathered for it; nothing more goes to the line from now on.
  void ShowCarrierDropped();
  std::string ColorSequence(int fg, int bg) const;
  // Console output: gathered for the local screen and, with a line open,
  // for the caller.
  void Gather(std::string_view text);
  // Direct-screen output: gathered for the local screen only, in its place
  // among the console output.
  void GatherLocal(std::string_view text);
  // Puts what has gathered on both screens. Before a wait the carrier and a
  // pending hang-up are taken first; at the end of the run only a line found
  // lost while sending counts. False when the run must end: the carrier is
  // gone (its message is shown) or the line took nothing (the write error
  // is shown and logged).
  bool Deliver(bool atEnd);
  // Hands `text` to the line in bounded attempts; false as Deliver.
  bool SendRemote(std::string_view text, bool atEnd);
  void WriteConsole(std::string_view text);
  std::string ReadRemoteKey();
  void CheckTimeLimit();
  void PauseSeconds(int seconds);
  bool TimeIsUp();
  // Waits until `boundary`, watching the caller's line and the signals.
  void PauseUntil(MonoNanos boundary);
  // The earlier of `deadline` and the end of the caller's time.
  MonoNanos WithinTimeLimit(MonoNanos deadline) const;
  // Blocks until a key may be waiting or `deadline` passes. A wait for a key
  // when none can ever come (no line, the keyboard at its end) ends the run.
  void WaitForInput(MonoNanos deadline, bool forKey);

  LocalTerminal& terminal_;
  Clock& clock_;
  DirectScreen direct_;

  // The caller, as the visit and the board described it before OpenDoor.
  LineSettings settings_;  // a local caller until ChooseLine
  bool ansiEnabled_ = false;
  // As the board set it; from OpenDoor on what the caller gets (kAuto
  // settled by the terminal's answer).
  CallerCharset charset_ = CallerCharset::kCp437;

  // The caller's line: made by ChooseLine, opened by OpenDoor and let go by
  // Shutdown. line_ is what the door talks to: the chosen line while it is
  // open, else the null line.
  LineFactory lineFactory_;
  const std::unique_ptr<Line> noLine_ = MakeNullLine();
  std::unique_ptr<Line> chosen_;
  Line* line_ = noLine_.get();
  // A key read from the line by the look before a wait (WaitForInput); it is
  // the next one the caller typed.
  std::optional<std::uint8_t> lineKey_;
  // The carrier was found gone, the line took nothing, or the run is ending
  // with output the caller holds: nothing more goes to the line.
  bool lineDead_ = false;

  std::string localOut_;   // for the local screen: console and direct output in order
  std::string remoteOut_;  // for the caller

  // The end of the caller's time, on the monotonic clock (a limit past
  // midnight still ends); none until SetTimeLimit.
  std::optional<MonoNanos> timeLimitEnd_;
  bool expiring_ = false;  // the time-up message is on its way
};

}  // namespace yulden
