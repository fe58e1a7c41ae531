/*
 * Checks how a histogram sorts values into bins and outliers, and that clearing it restarts its
 * counts and extremes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vx7/histogram.hpp>

namespace vx7::auxlib {
namespace {

TEST(histogram, bounds_belong_to_the_upper_bin_except_the_last) {
  dense1D<double> bounds, values;
  bounds.append({0, 1, 2});
  // The last bin is closed, so 1 and 2 both land in it; NaN counts nowhere, and the mean is 12 / 6
  // = 2.
  values.append({0, 1, 2, -4, 5, 8, std::nan("")});
  histogram h(bounds);
  h.process(values);
  const histogram copy = std::move(h);  // Leaves `h` whole.
  EXPECT_EQ(h.hits(1), 2u);
  h.clear_hits();

  EXPECT_EQ(copy.hits(0), 1u);
  EXPECT_EQ(copy.hits(1), 2u);
  EXPECT_EQ(copy.smaller_hits, 1u);
  EXPECT_EQ(copy.larger_hits, 2u);
  EXPECT_EQ(copy.min_value, -4);
  EXPECT_EQ(copy.mean_value(), 2);
  EXPECT_EQ(copy.max_value, 8);

  h.process(0.5);
  EXPECT_EQ(h.total_hits(), 1u);
  EXPECT_EQ(h.hits(1) + h.smaller_hits + h.larger_hits, 0u);
  EXPECT_EQ(h.min_value, 0.5);
  EXPECT_EQ(h.max_value, 0.5);
}

}  // namespace
}  // namespace vx7::auxlib
