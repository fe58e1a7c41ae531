#pragma once

#include <vx7/korvex.hpp>

#include "delaunay/geometry/elements.hpp"
#include "delaunay/tables/node_budget.hpp"

namespace vx7::korvex {

/// What a refinement is asked to do.
struct refine_context {
  explicit refine_context(const mesher::settings_type& settings)
      : length_upper_bound(settings.length_upper_bound),
        shape_quality_weight(settings.shape_quality_weight),
        target_metric(settings.target_metric),
        max_gradation(settings.max_gradation),
        budget(settings.nodes_limit) {}

  bool long_edge_flag = true;  ///< A last pass cuts the long edges that the front gave up on.
  bool cluster_flag = true;    ///< Candidates that lie close together are merged before they are filtered.
  bool centroid_flag = false;  ///< Candidates also keep away from the centroids of the front faces.

  double length_upper_bound;
  double shape_quality_weight;
  double target_metric;
  double max_gradation;

  node_budget budget;  ///< The refinement spends from it, also for a node that then cannot be inserted.

  /// Nodes of the mesh that, like the new ones, tend to `target_metric`, for as long as each pass reaches them.
  node_list pending_nodes;

  double half_length_bound() const { return 0.5 * length_upper_bound; }
};

}  // namespace vx7::korvex
