#pragma once

#include <string>
#include <string_view>

#include "platform/file_mark.h"

namespace yulden {

// Creates the file only if no file of that name exists (in any spelling),
// never through a symbolic link. Returns false when it already exists.
// `note` hears of the new file's mark before the file appears under its
// name. The file appears with its bytes already in it: made without a name
// (platform/unnamed_file) and linked in place, or, where the file system
// cannot, written under this run's private name (platform/private_name) and
// hard-linked; a file system without hard links has it created in place.
bool CreateExclusive(const std::string& path, std::string_view bytes, const MarkNote& note = {});

// Removes the file only if it holds exactly `bytes`: it is first moved under
// this run's private name (of two runs removing it at once, one moves it),
// and a file that another run made under the name meanwhile, moved so by
// mistake, is put back. True when removed; false when it was not there or
// held other bytes.
bool RemoveIfHolding(const std::string& path, std::string_view bytes);

}  // namespace yulden
