#pragma once

#include <optional>

#include "mesher/optim/node_collapser.hpp"
#include "mesher/optim/node_smoother.hpp"
#include "mesher/optim/shell_remesher.hpp"

namespace vx7::korvex {

struct optim_options {
  bool smooth_sizes = false;      ///< The size of a node follows it when it moves.
  bool background_sizes = false;  ///< With `smooth_sizes`: sizes and lengths come from the background mesh.
  bool topo_scoring = false;      ///< `regularize` multiplies its scores by the topological factor.
};

/// Where a node may be inserted to improve a tet: at the middle of one of its edges, or at its centroid.
struct insertion_site {
  tet_id tet;
  std::optional<unsigned> edge;  ///< None for the centroid.
};

/// What the operators that improve a mesh share: the goal, what they must leave alone, and their scratch.
///
/// Every operator commits a whole change or none. No change touches an excluded tet, mixes two colours or loses a hard
/// entity, provided that, where nodes are inserted, the engine's `insert_mode` protects the hard entities there are.
class optim_context {
 public:
  optim_context(delaunay_mgr& mesh_engine, const task_mgr& caller_task, const optim_options& features = {})
      : engine(mesh_engine), task(caller_task), options(features) {}

  delaunay_mgr& engine;
  const task_mgr task;
  const optim_options options;

  double weight = 1;         ///< The share of shape in a score; edge length has the rest.
  double quality_bound = 1;  ///< The best that the worst tet can become, given the boundary.

  bit_set excluded_tets;  ///< Never changed. Empty until it is marked or filled by the caller.
  bit_set frozen_nodes;   ///< Never moved nor removed.

  topo_score topo{engine};
  shell_remesher remesher{engine};
  node_collapser collapser{engine};
  node_smoother smoother{engine, options.smooth_sizes};

  score_rule rule() const { return {engine, weight, options.smooth_sizes && options.background_sizes}; }

  /// Excludes the tets outside the domain.
  void mark_excluded_tets();

  /// The same, and freezes their nodes and the hard ones.
  void mark_frozen_nodes();

  /// Works out the insertion of `node` from `seeds`, the tets that hold its point, without making it. Returns the worst
  /// quality it would leave if that is above `floor`. `engine.cavity` then has the change, with `scratch.qualities`.
  std::optional<double> evaluate_node_insertion(node_id node, std::span<const tet_id> seeds, double floor);

  /// Replaces the tets `region` by `block`; false when that is refused.
  bool commit(std::span<const tet_id> region, std::span<const tetra> block, std::span<const double> qualities);

  /// Kept from one operation to the next for the sake of their capacity.
  struct {
    std::vector<std::uint64_t> tet_keys;
    sorted_edge_set edges_met;
    std::vector<edge_code> edges;
    std::vector<insertion_site> sites;
    edge_shell shell;
    std::array<tet_list, 2> balls;
    std::array<node_list, 2> ball_nodes;
    tet_list both_balls;
    node_list nodes;
    tet_block block;
    std::vector<double> qualities;
  } scratch;

 private:
  tet_block replaced_;
  tet_list written_;
};

}  // namespace vx7::korvex
