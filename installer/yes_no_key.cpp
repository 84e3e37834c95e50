#include "installer/yes_no_key.h"

#include <array>
#include <string>

#include "door/door.h"
#include "door/program_end.h"
#include "door/signals.h"

namespace yulden {

char WaitForYesNo(Door& door) {
  LocalTerminal& keyboard = door.Terminal();
  for (;;) {
    if (HangupRequested()) throw ProgramEnd{};
    const std::string key = keyboard.ReadKey();
    if (key.size() == 1) {
      const char c = key[0];
      if (c == 'Y' || c == 'y') return 'Y';
      if (c == 'N' || c == 'n') return 'N';
      continue;
    }
    if (!key.empty()) continue;  // an extended key
    const int fd = keyboard.WaitFd();
    if (fd < 0) return 'N';
    const std::array<int, 1> fds{fd};
    door.GetClock().WaitReadable(fds, kForever);
  }
}

}  // namespace yulden
