#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "door/clock.h"
#include "door/direct_screen.h"
#include "door/door_state.h"
#include "door/line.h"
#include "door/local_terminal.h"

namespace yulden {

// The 89 printable keys, then backspace and carriage return.
extern const std::string_view DefaultKeySet;

// Colour pair of a DoorColorCode selector (the character after a 3).
std::pair<int, int> DoorColorPair(char selector);
// ANSI sequence for a colour pair; empty when out of range.
std::string AnsiColorSequence(int fg, int bg);
std::string StripDoorCodes(std::string_view text);
std::string CenterText(std::string_view text);

// The Door console: one stream of output to the local screen and the
// caller, keys from both sides, the time limit, the carrier watch and the
// diagnostic log. Everything a scene shows or reads goes through here.
class Door {
 public:
  Door(LocalTerminal& terminal, Clock& clock, LineFactory lines);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  DoorState& State() { return state_; }
  DirectScreen& Direct() { return direct_; }
  LocalTerminal& Terminal() { return terminal_; }
  Clock& GetClock() { return clock_; }

  // Start-up and shutdown.
  void OpenDoor();
  [[noreturn]] void CloseDoor();
  bool CheckCarrier();
  [[noreturn]] void WriteDiagnostic();
  // Appends errorText's line to DEBUG.MUL and goes on.
  void AppendDiagnostic(std::string_view errorText);
  // CloseDoor's steps without ending the run (main's last word).
  void Shutdown();

  // Output.
  void PrintText(std::string_view text);
  void NewLine();
  void NewLines(int n);
  void SetColor(int fg, int bg);
  std::string ColorSequence(int fg, int bg) const;
  void MoveCursor(int row, int col);
  void ClearScreen();
  void SendRemote(std::string_view text);
  void WriteConsole(std::string_view text);
  void TickPause(int ticks);
  // One pause of a wait for another node's lock: as long as TickPause, but
  // a caller who hangs up (or SIGHUP, SIGTERM) ends the run at once, since
  // nothing is held yet. Keys that arrive stay for the next prompt.
  void LockPause(int ticks);

  // Input.
  std::string ReadKey();
  std::string ReadRemoteKey();
  std::string PromptKey(std::string_view echo, std::string_view prompt,
                        std::string_view allowed);
  // Reads keys until one arrives, without looking at the time limit (the
  // scenes' "<MORE>" waits).
  std::string WaitForAnyKey();
  // Waits for a key until the `ticks`-th tick boundary from now (as
  // TickPause counts), returning at once with the key when one arrives, or
  // "" when the ticks have passed.
  std::string WaitKey(int ticks);
  void SetTimeLimit(std::int32_t seconds);
  void CheckTimeLimit();
  void PauseSeconds(int seconds);

 private:
  [[noreturn]] void CarrierDropped();
  // Blocks until a key may be waiting or `deadline` passes. A wait for a key
  // when none can ever come (no line, the keyboard at its end) ends the run.
  void WaitForInput(MonoNanos deadline, bool forKey);

  LocalTerminal& terminal_;
  Clock& clock_;
  LineFactory lineFactory_;
  std::unique_ptr<Line> line_;
  DirectScreen direct_;
  DoorState state_;
};

}  // namespace yulden
