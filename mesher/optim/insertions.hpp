// The last resort for tets that nothing else improves: a node is inserted nearby, whatever that does to the score, in
// the hope that smoothing it will leave something better.
//
// Both passes try their sites in random order while the budget lasts, append the nodes to `new_nodes`, and drop from
// `tets` those that they rewrote.
#pragma once

#include "mesher/optim/optim_context.hpp"

namespace vx7::korvex {

/// At the middles of the edges that are not hard. With `centroids`, a tet that has no such edge gets its centroid.
void insert_on_tet_edges(optim_context& ctx, tet_list& tets, bool centroids, node_budget& budget, node_list& new_nodes);

/// At the centroids of the neighbours that have at least `min_quality`.
void insert_in_neighbor_tets(optim_context& ctx, tet_list& tets, double min_quality, node_budget& budget,
                             node_list& new_nodes);

}  // namespace vx7::korvex
