#pragma once

#include <string>

namespace yulden {

// This run's own among every machine's runs on a shared directory: its
// boot (clones of one machine share a machine id, and their process
// numbers run alike) and its process, asked once.
const std::string& OwnNumber();

// The private name a file for `path` is written under before it is linked
// or renamed in place: hidden, in the same directory, and this run's own
// (".<name>.<own number>.new"). A file left under it is a leftover of this
// run's own, to drop.
std::string PrivateName(const std::string& path);

}  // namespace yulden
