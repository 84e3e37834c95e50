#pragma once

#include <string>
#include <string_view>

#include "platform/file_mark.h"

namespace yulden {

// What the new name of a replaced file must outlast. kPowerCut: the
// directory is synced after the rename, and a failure of that sync is
// thrown (the file is replaced, but may not be after a power cut). kBoot:
// the name is left to the file system, for a lock file taken over, whose
// name need not outlive the boot (every lock file of a boot that has ended
// is removed; a lock file made anew is never synced into its directory
// either).
enum class NameOutlasts { kPowerCut, kBoot };

// Replaces the file (found without regard to case) by a new one holding
// `bytes`, through a rename, so a failure never leaves a truncated file:
// written under this run's private name (platform/private_name) with the
// old file's mode, synced, renamed over it, and the directory synced as
// `outlasts` asks. A symbolic link in its place is replaced, never written
// through. `note` hears of the new file's mark before the rename.
void ReplaceFile(const std::string& path, std::string_view bytes, const MarkNote& note = {},
                 NameOutlasts outlasts = NameOutlasts::kPowerCut);

}  // namespace yulden
