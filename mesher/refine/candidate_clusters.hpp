#pragma once

#include "delaunay/locate/background_locator.hpp"
#include "mesher/refine/candidates.hpp"

namespace vx7::korvex {

/// Replaces groups of candidates within the metric distance `radius` of one of them by their centroids: a point that
/// suits several faces fairly is better than one that suits one of them perfectly. The candidates that stand alone come
/// first, then the tightest groups. A loose group may give several points, which the spacing filter then thins out.
void cluster_candidate_nodes(background_locator& field, candidate_list& candidates, double radius);

}  // namespace vx7::korvex
