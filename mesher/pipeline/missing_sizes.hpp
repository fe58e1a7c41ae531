#pragma once

#include "delaunay/delaunay_mgr.hpp"

namespace vx7::korvex {

/// Gives a size to each node of the domain that has none: that of the background mesh, else `target_metric`, else one
/// interpolated from the sized nodes around it. The last two are then bounded in gradation.
void compute_missing_metrics(delaunay_mgr& engine);

}  // namespace vx7::korvex
