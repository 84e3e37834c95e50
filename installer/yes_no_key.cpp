#include "installer/yes_no_key.h"

#include <string>

#include "door/door.h"

namespace yulden {

char WaitForYesNo(Door& door) {
  for (;;) {
    const std::string key = door.WaitLocalKey();
    if (key.empty()) return 'N';    // no answer can come any more
    if (key.size() != 1) continue;  // an extended key
    const char c = key[0];
    if (c == 'Y' || c == 'y') return 'Y';
    if (c == 'N' || c == 'n') return 'N';
  }
}

}  // namespace yulden
