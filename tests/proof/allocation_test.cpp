// A program of its own, because it takes over the heap: `operator new` by replacing it, and the `calloc` and `free` of
// the containers by the linker's --wrap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <new>

#include "support/run_cases.hpp"

extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" void __real_free(void* block);

namespace {

constexpr std::size_t forever = std::numeric_limits<std::size_t>::max();

/// Refuses `length` requests in a row, from request number `first` on.
struct shortage {
  std::size_t first = forever, length = 0;
  std::size_t requests = 0;

  bool refuses() { return requests++ >= first && requests - first <= length; }
};

shortage* current_shortage = nullptr;
std::ptrdiff_t live_blocks = 0;

bool grant_block() {
  if (current_shortage != nullptr && current_shortage->refuses()) return false;
  ++live_blocks;
  return true;
}

void* or_throw(void* block) { return block != nullptr ? block : throw std::bad_alloc(); }

}  // namespace

extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
  return grant_block() ? __real_calloc(count, size) : nullptr;
}

extern "C" void __wrap_free(void* block) {
  if (block != nullptr) --live_blocks;
  __real_free(block);
}

void* operator new(std::size_t size) { return or_throw(__wrap_calloc(size, 1)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return __wrap_calloc(size, 1); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return or_throw(grant_block() ? std::aligned_alloc(static_cast<std::size_t>(alignment), size) : nullptr);
}

void operator delete(void* block) noexcept { __wrap_free(block); }
void operator delete(void* block, std::size_t) noexcept { __wrap_free(block); }
void operator delete(void* block, std::align_val_t) noexcept { __wrap_free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { __wrap_free(block); }

namespace vx7::korvex::test {
namespace {

void run_during(shortage& lack, const mesher::settings_type& settings, mesher::data_type& data) noexcept {
  current_shortage = &lack;
  mesher(settings).run(data);
  current_shortage = nullptr;
}

/// What is wrong with a run during a shortage; empty when it either says so and hands nothing over, or gets by.
std::string fault_during(shortage lack, const run_case& given, std::uint64_t undisturbed) {
  mesher::data_type data = given.data;
  run_during(lack, given.settings, data);
  if (data.error_code == -199) return data.nb_tets != 0 ? "tets are counted" : untouched_inputs(given.data, data);
  return digest(data) == undisturbed ? same_inputs(given.data, data) : "another result than without the shortage";
}

class allocation : public testing::TestWithParam<run_case> {};

TEST_P(allocation, that_fails_anywhere_is_reported_or_harmless_and_leaks_nothing) {
  const run_case& given = GetParam();
  mesher::data_type undisturbed = given.data;
  shortage none;
  run_during(none, given.settings, undisturbed);
  ASSERT_NE(undisturbed.nb_tets, 0U);
  ASSERT_NE(none.requests, 0U);
  RecordProperty("allocations", static_cast<int>(none.requests));

  const std::uint64_t expected = digest(undisturbed);
  for (std::size_t k = 0; k < none.requests; ++k) {
    // A lasting shortage also hits whatever tries to clean up or to try again.
    for (const std::size_t length : {std::size_t{1}, forever}) {
      const std::ptrdiff_t before = live_blocks;
      ASSERT_EQ(fault_during({k, length}, given, expected), "") << length << " refusals from request " << k;
      ASSERT_EQ(live_blocks, before) << length << " refusals from request " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, allocation, testing::ValuesIn(small_runs()), testing::PrintToStringParamName());

}  // namespace
}  // namespace vx7::korvex::test
