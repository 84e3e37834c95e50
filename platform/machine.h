#pragma once

#include <string>

namespace yulden {

// What tells this machine and this boot of it from any other: the machine
// id (/etc/machine-id, the same across boots and distinct between machines
// that share a host name) and the kernel's boot id (a new one at every
// start). A run found with this machine's id and another boot id belongs to
// a boot that has ended. The host name is for the sysop's eyes only.
struct MachineBoot {
  std::string host;
  std::string machine;
  std::string boot;
  int process = 0;  // this run's process number
};
const MachineBoot& ThisMachineBoot();

// Whether a process of this number lives on this machine (one that cannot
// be signalled counts as living).
bool ProcessRunning(long long process);

}  // namespace yulden
