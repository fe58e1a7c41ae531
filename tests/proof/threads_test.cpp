/*
 * Runs one mesher from eight threads at once on shared input arrays and compares each digest with
 * that of a run on a single thread. Afterwards the inputs are compared with a copy made before the
 * threads started.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "support/solids.hpp"

namespace vx7::korvex::test {
namespace {

TEST(threads, sharing_a_mesher_and_the_input_arrays_give_the_serial_result) {
  constexpr std::size_t thread_count = 8;
  std::vector<run_case> cases = small_runs();
  for (std::uint32_t seed = 0; seed < 7; ++seed) cases.push_back(random_solid(seed));

  for (const run_case& given : cases) {
    const mesher::data_type before = given.data;
    const mesher shared_mesher(given.settings);
    std::vector<std::uint64_t> digests(thread_count);
    std::latch start(thread_count);
    std::vector<std::thread> threads;
    // The vector has its full size already, so each thread can keep a reference to its own element
    // and no lock is needed.
    for (std::uint64_t& result : digests) {
      threads.emplace_back([&] {
        mesher::data_type data;
        data.shallow_copy(given.data);
        // No thread goes on until all eight have arrived, so that the runs overlap.
        start.arrive_and_wait();
        shared_mesher.run(data);
        result = digest(data);
      });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(digests, std::vector(thread_count, digest(given.result()))) << given;
    EXPECT_EQ(untouched_inputs(before, given.data), "") << given;
    EXPECT_EQ(digest(before), digest(given.data)) << given;
  }
}

}  // namespace
}  // namespace vx7::korvex::test
