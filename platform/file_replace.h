#pragma once

#include <string>
#include <string_view>

#include "platform/file_mark.h"

namespace yulden {

// Replaces the file (found without regard to case) by a new one holding
// `bytes`, through a rename, so a failure never leaves a truncated file:
// written under this run's private name (platform/private_name) with the
// old file's mode, synced, renamed over it, and the directory synced. A
// symbolic link in its place is replaced, never written through. `note`
// hears of the new file's mark before the rename.
void ReplaceFile(const std::string& path, std::string_view bytes, const MarkNote& note = {});

}  // namespace yulden
