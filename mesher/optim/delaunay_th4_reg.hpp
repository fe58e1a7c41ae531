// The regularisation: which operators are set on which tets, and for how long.
#pragma once

#include "mesher/optim/edge_operations.hpp"

namespace vx7::korvex {

struct regularize_options {
  unsigned levels = 0;  ///< Level 1 works on the worst 1% of the tets, each further one on twice as many. 10 at most.
  bool smoothing = false;         ///< Move nodes. New ones are given a good place in any case.
  bool inserting = false;         ///< Add nodes.
  bool removing = false;          ///< Collapse edges.
  bool shell_remeshing = false;   ///< Remove edges and flip faces.
  bool no_clamped_edges = false;  ///< Make no inner edge between two hard nodes, and split those there are.
  /// Further iterations that the last level may spend on tets far below `optim_context::quality_bound`.
  unsigned extra_iterations = 0;
};

/// Improves the tets of the domain. `budget` follows the nodes added, and is emptied when none may be. A node that
/// leaves the mesh is not freed.
void regularize(optim_context& ctx, const regularize_options& options, node_budget& budget);

/// One pass, without a budget of nodes, over the edges of `tets` that are not hard: those of each tet from the longest
/// down, or when the pass collapses edges from the most deviant. Returns the largest ratio by which a score grew, at
/// least 1. The tets that it rewrote or deleted leave the list; the others keep their order, and none is added.
double regularize_elements(optim_context& ctx, tet_list& tets, const edge_pass& pass);

}  // namespace vx7::korvex
