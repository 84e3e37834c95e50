// What a run of the program leaves of itself in YULDEN.DTJ, the parts it
// claimed with its first lock, at each way it ends: a visit that runs to
// its end, one whose caller hangs up or whose BBS sends SIGTERM, an
// install, and a fault that the error trap takes all free their parts when
// the program ends; a killed run leaves its part, for the next run to find
// gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "hostfiles/journal_layout.h"
#include "tests/support/event_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {
namespace {

// How many parts of YULDEN.DTJ a run holds (claimed and not freed).
int RunParts(const LordDir& dir) {
  const std::string bytes = dir.ReadFile("YULDEN.DTJ");
  int parts = 0;
  for (int k = 0; k < kMaxParts && PartOffset(k) < static_cast<long long>(bytes.size()); ++k) {
    const PartImage part = DecodePart(std::string_view(bytes).substr(
        static_cast<std::size_t>(PartOffset(k)), static_cast<std::size_t>(kPartSize)));
    if (part.kind == PartImage::Kind::kRun) ++parts;
  }
  return parts;
}

// Ann (player 0) calls in on node 1; Bob (player 1) is her friend.
struct AnnAndBob {
  AnnAndBob() {
    dir.WritePlayers({"`@Ann", "`2Bob"});
    dir.WriteDayStamp(0, kLongAgo);
    dir.WriteDayStamp(1, kLongAgo);
    PlaceProgram(dir);
  }
  VisitRecord Visit(const CutPlan& plan) const {
    RunOptions options = CallsIn(dir, 1, 0, "`@Ann");
    options.programInPlace = true;
    ProgramRun run(dir, options);
    std::mt19937 choices(7);
    return WalkVisit(run, choices, plan);
  }
  LordDir dir;
};

TEST(RunEnd, EveryWayAVisitEndsThroughMainFreesItsPart) {
  struct Case {
    const char* what;
    Cut cut;
    int afterScreens;
    const char* afterScreen;
  };
  const Case cases[] = {
      {"to its end", Cut::kNone, 0, ""},
      {"the caller hangs up in the morning", Cut::kHangUp, 4, ""},
      {"SIGTERM after the dedication", Cut::kSigterm, 0, "dedication"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnnAndBob world;
    CutPlan plan;
    plan.cut = c.cut;
    plan.afterScreens = c.afterScreens;
    plan.afterScreen = c.afterScreen;
    const VisitRecord visit = world.Visit(plan);
    ASSERT_TRUE(visit.fault.empty()) << visit.Describe();
    ASSERT_TRUE(world.dir.Exists("YULDEN.DTJ"));
    EXPECT_EQ(RunParts(world.dir), 0);
  }
}

TEST(RunEnd, AFaultTakenByTheErrorTrapFreesThePartOfTheRun) {
  AnnAndBob world;
  // Bob's mail file cannot be opened: the pay-out's append to it fails
  // before anything is recorded.
  std::filesystem::create_directory(world.dir.File("MAIL1.DAT"));
  const VisitRecord visit = world.Visit({});
  EXPECT_NE(world.dir.ReadFile("DEBUG.MUL"), "");
  EXPECT_EQ(world.dir.ReadDayStamp(0), kLongAgo);
  EXPECT_EQ(RunParts(world.dir), 0) << visit.Describe();
}

TEST(RunEnd, AnInstallFreesItsPartAndAKilledRunLeavesIt) {
  AnnAndBob world;
  world.dir.WriteFile("3RDPARTY.DAT", ";Legend of the Red Dragon 3rd party data file\r\n");
  RunOptions install;
  install.args = {"INSTALL"};
  install.line = RunOptions::Line::kNone;
  install.programInPlace = true;
  ProgramRun installer(world.dir, install);
  ASSERT_EQ(installer.Wait(), 0);
  ASSERT_TRUE(world.dir.Exists("YULDEN.DTJ"));
  EXPECT_EQ(RunParts(world.dir), 0);

  RunOptions options = CallsIn(world.dir, 1, 0, "`@Ann");
  options.programInPlace = true;
  ProgramRun run(world.dir, options);
  ASSERT_TRUE(run.ReadUntil("<MORE>"));
  // Its first lock has claimed its part by the first screen.
  run.Kill(SIGKILL);
  EXPECT_EQ(run.Wait(), 128 + SIGKILL);
  EXPECT_EQ(RunParts(world.dir), 1);
}

}  // namespace
}  // namespace yulden::e2e
