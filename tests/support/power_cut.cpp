/*
 * Builds the worlds before and after a power cut, later members made from earlier ones.
 */
#include "tests/support/power_cut.h"

#include "tests/support/file_change_stop.h"

namespace yulden::e2e {

std::string PowerCutUnavailable() {
  std::string why = LoopDisk::Unavailable();
  return why.empty() ? FileChangeStop::Unavailable() : why;
}

VisitOnLoopDisk::VisitOnLoopDisk(int seed, char present)
    : day(disk.Lord()),
      run(disk.Lord(), SyncedNode(seed)),
      caller(run),
      visit(FirstVisitToClosingMore(run, caller, present, day.ann)) {}

// Runs while `run` is being initialised, after `day` is built and before the program starts, so
// `disk` and `day` must stay declared ahead of `run`.
RunOptions VisitOnLoopDisk::SyncedNode(int seed) {
  disk.Sync();
  return day.Node(0, seed);
}

DiskAfterTheCut::DiskAfterTheCut(const std::string& image)
    : disk(image), day(disk.Lord(), /*fresh=*/false), found(TallyAnnsDay(day)) {}

}  // namespace yulden::e2e
