/*
 * Resets and checks the settings, and supplies the version string.
 */
#include <vx7/korvex.hpp>

namespace vx7::korvex {

const char* version() { return "5.4.1.0"; }

void mesher::settings_type::reset() { *this = settings_type(); }

int mesher::settings_type::check() const {
  if (max_gradation < 0) return -14;
  // The negated range test also refuses NaN, which fails both comparisons.
  if (!(shape_quality_weight >= 0 && shape_quality_weight <= 1)) return -15;
  if (length_upper_bound <= 0) return -16;
  return 0;
}

bool mesher::settings_type::valid() const { return check() == 0; }

}  // namespace vx7::korvex
