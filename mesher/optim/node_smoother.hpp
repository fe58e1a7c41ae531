// Node smoothing: each node heads for the points that would make its tets regular, the worst tets pulling hardest, and
// goes as far as the score of its ball improves.
#pragma once

#include <optional>

#include "mesher/optim/score_rule.hpp"

namespace vx7::korvex {

/// Where the ray from the centre of a star through a point leaves the star.
struct star_exit {
  double size;      ///< The size there.
  double fraction;  ///< How much of the way there the point has gone.
};

/// `star` is a ball with its centre as node 0 of each tet. None when `p` is outside it or the exit has no size.
std::optional<star_exit> interpolate_at_point(const mesh_store& store, std::span<const tetra> star, const vec3& p);

class node_smoother {
 public:
  /// Without `smooth_sizes` a node keeps its size and only shape counts, whatever the rule.
  node_smoother(delaunay_mgr& engine, bool smooth_sizes) : engine_(engine), smooth_sizes_(smooth_sizes) {}

  /// Moves the nodes, one after the other, and returns the largest ratio by which a score grew, 1 when none moved.
  /// They must be distinct. Those that have left the mesh or lie on its boundary are passed over.
  double smooth_nodes(std::span<const node_id> nodes, const score_rule& rule);

 private:
  class node_move;

  void prefetch_balls_after(std::size_t row) const;

  delaunay_mgr& engine_;
  bool smooth_sizes_;
  csr balls_;
  tet_list ball_;  ///< Worst first, so that a bad trial fails early.
  std::vector<std::pair<double, tet_id>> by_quality_;
  std::vector<tetra_lanes> ball_tets_;  ///< A copy, so that trials need neither read nor write the mesh.
  std::vector<unsigned> centres_;       ///< The corner that moves, for each of them.
  node_list neighbors_;
  std::vector<double> mean_sizes_;  ///< By node: the mean size along its edge to the moving node.
  tet_block star_;
  std::vector<double> trial_qualities_, best_qualities_;
};

}  // namespace vx7::korvex
