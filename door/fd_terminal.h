#pragma once

#include <memory>

#include "door/local_terminal.h"

namespace yulden {

// The local terminal over any pair of descriptors (MakeStdioTerminal uses 0
// and 1). `utf8` turns on the translation of code page 437 on output.
std::unique_ptr<LocalTerminal> MakeFdTerminal(int inFd, int outFd, bool utf8);

// True when the locale's character set (LC_CTYPE from the environment) is
// UTF-8. The program's own locale is left as it was.
bool LocaleIsUtf8();

}  // namespace yulden
