// The edges that are still too long when the front has passed, and the points that cut them.
#pragma once

#include "delaunay/delaunay_mgr.hpp"
#include "mesher/refine/candidates.hpp"

namespace vx7::korvex {

/// Records, with its metric length, each edge of tet `t` that is longer than `bound` and not hard.
void collect_long_edges(delaunay_mgr& engine, tet_id t, double bound, edge_value_map& long_edges);

/// The points that cut those of `long_edges` that are still in the mesh, the longest edge first. Each edge has an equal
/// share of the budget, and there are no points when that does not allow for two pieces.
void split_long_edges(delaunay_mgr& engine, const edge_value_map& long_edges, node_budget budget,
                      candidate_list& points);

/// Appends the points that cut a segment of metric length `length` into pieces of equal metric length, as near to 1 as
/// can be with at least 2 and at most `max_pieces` of them. The size varies linearly along the segment.
void edge_subdivision_points(const sized_point& a, const sized_point& b, double length, std::uint32_t max_pieces,
                             candidate_list& points);

}  // namespace vx7::korvex
