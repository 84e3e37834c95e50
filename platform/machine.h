#pragma once

#include <string>

namespace yulden {

// What tells this machine and this boot of it from any other: the host name,
// and the kernel's boot id (a new one at every start). A run found on the
// same host with another boot id belongs to a boot that has ended.
struct MachineBoot {
  std::string host;
  std::string boot;
  int process = 0;  // this run's process number, for the sysop's eyes only
};
const MachineBoot& ThisMachineBoot();

}  // namespace yulden
