#pragma once

#include "delaunay/delaunay_mgr.hpp"
#include "mesher/refine/candidates.hpp"
#include "mesher/sizing/spacing.hpp"

namespace vx7::korvex {

/// Thins out candidates so that the nodes made of them give no edge that is too short.
class candidate_filter {
 public:
  explicit candidate_filter(delaunay_mgr& engine) : engine_(engine) {}

  /// Keeps, in order, the candidates that are farther than the metric distance `spacing` from those kept before them,
  /// from the nodes of the mesh and from the repulsive points. `centroids` stand for faces and may come closer.
  void filter_candidate_nodes(candidate_list& candidates, std::span<const sized_point> centroids, double spacing);

 private:
  /// Points outside the store, with a search tree of their own.
  struct point_cloud {
    point_array pos;
    column_array<double> sizes;
    node_octree tree{pos};

    void reset(const box3& box);
    void add(const sized_point& p);
  };

  spacing_rule node_rule(const sized_point& p, double spacing) const;
  bool has_room(const sized_point& p, double spacing);

  delaunay_mgr& engine_;
  point_cloud accepted_;
  point_cloud centroids_;
  double largest_size_ = 0;  ///< Of all nodes and candidates.
};

}  // namespace vx7::korvex
