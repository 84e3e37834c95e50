#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace yulden::e2e {

// Runs `count` jobs, job(i) for i from 0, at most `atOnce` of them at a time
// (the runs of a matrix are mostly asleep in the scenes' pauses, but a
// machine of two cores must still start each in time).
inline void RunJobs(std::size_t count, std::size_t atOnce,
                    const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < atOnce && w < count; ++w)
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) job(i);
    });
  for (std::thread& t : workers) t.join();
}

}  // namespace yulden::e2e
