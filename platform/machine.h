#pragma once

#include <string>

namespace yulden {

// What tells this machine and this boot of it from any other: the host name,
// and the kernel's boot id (a new one at every start). A run found on the
// same host with another boot id belongs to a boot that has ended.
struct MachineBoot {
  std::string host;
  std::string boot;
};
const MachineBoot& ThisMachineBoot();

}  // namespace yulden
