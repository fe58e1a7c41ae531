// Node removal. When a node is merged into another, the tets that hold both vanish and the rest stretch to fill in.
#pragma once

#include <optional>

#include "mesher/optim/score_rule.hpp"
#include "mesher/optim/topo_score.hpp"

namespace vx7::korvex {

/// Works out collapses. The mesh is not changed: after a success, `tets()` and `qualities()` are what `replace_tetras`
/// must put in the place of the ball. A collapse is valid when it leaves some tets, all of them above `floor`.
class node_collapser {
 public:
  explicit node_collapser(delaunay_mgr& engine) : engine_(engine) {}

  /// The worst quality that merging `node` into `target`, a node of its ball, leaves; none when that is not valid.
  /// The store's marks are left alone, here and in `select_collapse_target`.
  std::optional<double> collapse_quality_plain(node_id node, node_id target, std::span<const tet_id> ball,
                                               double floor);

  /// Tries the `max_tries` nearest of `candidates`, nodes of the ball, as targets, and stops at the first valid one.
  bool select_collapse_target(node_id node, std::span<const tet_id> ball, std::span<const node_id> candidates,
                              std::size_t max_tries, double floor) {
    return try_collapse_to_neighbors(node, candidates, max_tries, {ball, floor, {engine_}, nullptr}, 0).has_value();
  }

  /// The terms on which a collapse is scored.
  struct trial {
    std::span<const tet_id> region;  ///< The balls of the nodes that go.
    double floor;
    score_rule rule;
    topo_reference* reference;  ///< Of `region`; null for a score without the topological factor.
  };

  /// The score of merging the nodes `merged`, which may be the same twice, into `target`; none when that is not valid.
  std::optional<double> collapse_quality(const edge2& merged, node_id target, const trial& terms);

  /// The score of the first target, nearest first by the rule's lengths, that gets above `score_to_beat`.
  std::optional<double> try_collapse_to_neighbors(node_id node, std::span<const node_id> candidates,
                                                  std::size_t max_tries, const trial& terms, double score_to_beat);

  std::span<const tetra> tets() const { return tets_; }
  std::span<const double> qualities() const { return qualities_; }

 private:
  bool merge_node_in_tets(const edge2& merged, node_id target, const trial& terms);
  double min_edge_ratio(node_id target, std::span<const tet_id> region);

  delaunay_mgr& engine_;
  std::vector<std::pair<double, node_id>> by_distance_;
  tet_block tets_;
  std::vector<double> qualities_;
};

}  // namespace vx7::korvex
