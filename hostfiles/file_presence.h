#pragma once

#include <string>

namespace yulden {

// LORD's test for a file, whose empty files count as none: true when the
// file (its last part in any case) exists with at least one byte; an empty
// file is removed on the way.
bool ExistsRemovingEmpty(const std::string& path);

}  // namespace yulden
