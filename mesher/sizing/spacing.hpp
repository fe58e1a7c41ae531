#pragma once

#include "delaunay/delaunay_mgr.hpp"

namespace vx7::korvex {

/// How far a point must keep from others.
struct spacing_rule {
  double threshold;   ///< A point at this metric distance, or less, is too close.
  double box_factor;  ///< Only points within this many times the size, on each axis, are looked at.
};

/// Whether `p` keeps its distance from the repulsive points of the store.
bool check_spacing(const mesh_store& store, const sized_point& p, const spacing_rule& rule);

}  // namespace vx7::korvex
