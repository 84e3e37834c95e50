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
  // When this run's process started, in clock ticks since the boot (0: not
  // known): with its number, it tells this process from a later one that
  // takes the number.
  long long started = 0;
};
const MachineBoot& ThisMachineBoot();

// When the process of this number on this machine started, in clock ticks
// since the boot (the kernel's /proc/<pid>/stat, its 22nd field); 0 where
// there is none or it cannot be read.
long long ProcessStarted(long long process);

// Whether the process of this number that started at `started` (as
// ProcessStarted tells; 0: not known) lives on this machine: none of that
// number lives, or the one that does started at another time (it took the
// number since), and it does not. One that cannot be signalled, or whose
// start cannot be read, counts as living.
bool ProcessRunning(long long process, long long started);

}  // namespace yulden
