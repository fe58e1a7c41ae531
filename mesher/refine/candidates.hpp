#pragma once

#include <vector>

#include "delaunay/geometry/primitives.hpp"

namespace vx7::korvex {

/// Points that may become nodes, each with the size of the field there. The earlier ones have precedence.
using candidate_list = std::vector<sized_point>;

}  // namespace vx7::korvex
