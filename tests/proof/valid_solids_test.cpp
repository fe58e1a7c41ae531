#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "support/solids.hpp"

namespace vx7::korvex::test {
namespace {

void expect_filled(std::uint32_t seed) {
  const solid_case solid = random_solid(seed);
  EXPECT_EQ(check_filling(solid, solid.result()), "") << "seed " << seed << ", " << solid;
}

// For a campaign, name the first seed and the number of seeds:
//
//     KORVEX_SOLIDS="0 5000" build-test/tests/korvex_tests --gtest_filter='valid_solids.*'
TEST(valid_solids, are_filled_exactly) {
  std::uint32_t first = 0, count = 70;
  if (const char* range = std::getenv("KORVEX_SOLIDS")) {
    ASSERT_TRUE(std::istringstream(range) >> first >> count) << "KORVEX_SOLIDS is not \"FIRST COUNT\"";
  }
  for (std::uint32_t i = 0; i < count; ++i) expect_filled(first + i);
}

}  // namespace
}  // namespace vx7::korvex::test
