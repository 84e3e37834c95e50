#pragma once

#include <cstddef>

// The case of the pay-out's recovery tests (payout_recovery_e2e_test.cpp and
// payout_recovery_kill_e2e_test.cpp): Ann's first visit, its draws fixed by
// kSeed (TzForSeed), the blue present chosen (gold and hitpoints: two gain
// notes).
namespace yulden::e2e::recovery_case {

constexpr int kSeed = 45000;
constexpr char kPresent = '3';
constexpr std::size_t kNotes = 2;

}  // namespace yulden::e2e::recovery_case
