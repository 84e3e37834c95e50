#pragma once

#include <string>

#include "base/text.h"

namespace yulden {

// The bytes of a text file of these lines, each ended by CR LF as LORD's
// files are.
std::string CrLfText(const Lines& lines);

}  // namespace yulden
