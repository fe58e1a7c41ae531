// The improvement of the mesh around one edge, by removing, splitting or collapsing it.
#pragma once

#include "mesher/optim/optim_context.hpp"

namespace vx7::korvex {

/// An edge is clamped when it joins two hard nodes without being hard itself.
enum class clamp_mode {
  allow,
  avoid,  ///< Make no new clamped edge.
  split,  ///< Also split those there are, whatever that does to the score.
};

/// What a pass over edges may do, and how much a change must gain. By default it may do nothing.
///
/// Lengths are metric. When only shape counts they are not looked at: any `short_length` above 0 and any `long_length`
/// below `max_double` take every edge.
struct edge_pass {
  double short_length = 0;          ///< A shorter edge may be collapsed.
  double long_length = max_double;  ///< A longer edge may be split.
  std::size_t max_shell = 0;        ///< An edge with no more tets around it may be removed.
  bool inserting = false;           ///< Nodes may be made, to split an edge or to merge its ends at the middle.
  clamp_mode clamp = clamp_mode::allow;
  double quality_factor = 1;  ///< Every new tet must be above this times the worst one it replaces.
  double gain_factor = 1;     ///< The score must grow by more than this ratio.

  /// Larger shells seldom have a good triangulation, and have many to try.
  static constexpr std::size_t usual_max_shell = 5;

  /// Edge removals alone, each of which must improve the worst tet of its shell by more than `factor`.
  static constexpr edge_pass removals(double factor) {
    return {.max_shell = usual_max_shell, .quality_factor = factor, .gain_factor = factor};
  }

  constexpr bool collapsing() const { return short_length > 0; }
};

struct edge_pass_result {
  double best_gain = 1;  ///< The largest ratio by which a score grew; at least 1.
  std::size_t changes = 0;
};

/// Makes the best change, if any is good enough, at each listed edge whose tet the pass has not rewritten yet. The list
/// keeps the edges whose tets are untouched. The nodes that split edges are appended to `new_nodes`. A node that a
/// collapse takes out of the mesh is not freed.
edge_pass_result apply_edge_operations(optim_context& ctx, std::vector<edge_code>& edges, const edge_pass& pass,
                                       node_budget& budget, node_list& new_nodes);

}  // namespace vx7::korvex
