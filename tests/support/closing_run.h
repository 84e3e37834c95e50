// The end of a local visit on the test doubles, shared by the tests of the
// pay-out and of the closing scene.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

namespace yulden {

// YULDEN.DTE grown to player 1's record: a record of zeros, then 37249
// (24 December 2001).
inline const std::string kZeroThenDec24{"\0\0\0\0\x81\x91\0\0", 8};

// A local visit of player 1 ("`@Bob") on 24 December 2001, in a scratch
// LORD directory of its own, closed with one key.
struct ClosingRun : FakeRun {
  explicit ClosingRun(std::vector<int> draws = {}, Caller caller = Caller::kLocal)
      : FakeRun(caller, std::move(draws)) {
    run.programDir = dir.Dir();
    run.drop.playerNumber = 1;
    run.drop.playerName = "`@Bob";
    run.plainName = "Bob";
    terminal.keys.push_back("x");
  }

  e2e::LordDir dir;
};

}  // namespace yulden
