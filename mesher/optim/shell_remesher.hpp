// Edge removal. Each triangle of a triangulation of the ring around an edge makes a tet with either end of the edge,
// and together these fill the shell without the edge.
#pragma once

#include <optional>

#include "mesher/optim/ring_triangulations.hpp"
#include "mesher/optim/score_rule.hpp"
#include "mesher/optim/topo_score.hpp"

namespace vx7::korvex {

/// One bit for each triangulation of a ring that is not to be offered again. Start each edge with 0.
using pattern_mask = std::uint64_t;

/// Chooses among the triangulations of a ring. The mesh is not changed: a caller that likes the choice hands `tets()`
/// and `qualities()` to `replace_tetras`. `ring` is that of the closed shell of `edge`; with more than `max_ring_size`
/// nodes there is no choice. Of equally good triangulations the first is taken.
class shell_remesher {
 public:
  explicit shell_remesher(const mesh_store& store) : store_(store) {}

  /// The best score, if it is above `score_to_beat`, of the triangulations whose tets are all above `floor`. The
  /// topological factor counts only when the rule weighs lengths.
  std::optional<double> remove_edge(const edge2& edge, std::span<const node_id> ring, double floor,
                                    double score_to_beat, const score_rule& rule, topo_reference& shell);

  /// Of the usable triangulations not in `excluded`, the one with the most hard edges and then the best worst tet.
  /// The choice joins `excluded`, so that calling again offers the next best; false when none is left.
  bool remove_edge_for_recovery(const edge2& edge, std::span<const node_id> ring, pattern_mask& excluded);

  /// The same, but the choice is simply the first triangulation whose tets are all usable.
  bool remove_edge_by_quality(const edge2& edge, std::span<const node_id> ring, pattern_mask& excluded);

  /// The last choice, after a call that made one.
  std::span<const tetra> tets() const { return {tets_.data(), 2 * triangle_count_}; }
  std::span<const double> qualities() const { return {qualities_.data(), 2 * triangle_count_}; }
  std::span<const edge2> new_edges() const { return {edges_.data(), triangle_count_ - 1}; }

 private:
  class pattern_search;

  const mesh_store& store_;
  std::size_t triangle_count_ = 1;
  std::array<tetra, 2 * (max_ring_size - 2)> tets_{};
  std::array<double, 2 * (max_ring_size - 2)> qualities_{};
  std::array<edge2, max_ring_size - 3> edges_{};
};

}  // namespace vx7::korvex
