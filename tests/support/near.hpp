#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vx7::korvex::test {

/// Whether two lists are equally long and agree, entry by entry, within `tolerance`.
inline ::testing::AssertionResult all_near(const std::vector<double>& actual, const std::vector<double>& expected,
                                           double tolerance) {
  const auto agree = [&](double a, double b) { return a == b || std::abs(a - b) <= tolerance; };
  if (std::ranges::equal(actual, expected, agree)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ::testing::PrintToString(actual) << " is not near "
                                       << ::testing::PrintToString(expected);
}

}  // namespace vx7::korvex::test
