#pragma once

#include <string>

#include "base/text.h"

namespace yulden {

// What LORD's files are, over the file layer of platform/ (whose files find
// a name without regard to case, open only regular files, append, replace
// and create): the form of a text file and LORD's test for a file.

// The bytes of a text file of these lines, each ended by CR LF as LORD's
// files are.
std::string CrLfText(const Lines& lines);

// True when the file exists with at least one byte; an empty file is
// removed on the way (LORD's test for a file, whose empty files count as
// none).
bool ExistsRemovingEmpty(const std::string& path);

}  // namespace yulden
