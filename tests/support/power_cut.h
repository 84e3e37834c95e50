#pragma once

#include <string>

#include "tests/support/closing_unit.h"
#include "tests/support/event_caller.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/loop_disk.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {

// Why this machine cannot cut the power under a running program (no loop
// disk, or no tracing of a program the test did not start); empty when it
// can.
std::string PowerCutUnavailable();

// Ann and Bob's day on a new loop disk, synced there (the world as it stood
// on the disk long before the visit), and Ann's first visit on node 0 with
// the draws of `seed` and the present `present`, up to the closing scene's
// <MORE> (FirstVisitToClosingMore: `visit.fault` is set when a screen did
// not come). The closing unit comes once the test answers the <MORE>.
struct VisitOnLoopDisk {
  VisitOnLoopDisk(int seed, char present);
  VisitOnLoopDisk(const VisitOnLoopDisk&) = delete;
  VisitOnLoopDisk& operator=(const VisitOnLoopDisk&) = delete;

  LoopDisk disk;
  AnnAndBobDay day;
  ProgramRun run;
  FirstVisitCaller caller;
  VisitRecord visit;

 private:
  // The disk synced, then the options of Ann's run on node 0.
  RunOptions SyncedNode(int seed);
};

// The machine after the power came back with the disk `image` (see
// LoopDisk::CutCopy): Ann and Bob's day on it, and what of it the cut left.
struct DiskAfterTheCut {
  explicit DiskAfterTheCut(const std::string& image);

  LoopDisk disk;
  AnnAndBobDay day;
  AnnsDay found;  // as the power left it
};

}  // namespace yulden::e2e
