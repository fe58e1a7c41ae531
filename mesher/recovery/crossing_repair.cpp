#include "mesher/recovery/crossing_repair.hpp"

#include "delaunay/geometry/proximity.hpp"
#include "mesher/recovery/crossings.hpp"
#include "mesher/recovery/edge_removal.hpp"
#include "mesher/recovery/node_moves.hpp"

namespace vx7::korvex {
namespace {

/// A stricter test than being near: no valid tet could have the node and the edge.
bool lies_on_edge(point_span pos, node_id node, const edge2& edge) {
  const vec3 &a = pos[edge[0]], &b = pos[edge[1]], &x = pos[node];
  const double length2 = sqr_distance(a, b);
  if (!(length2 > 0)) return false;
  const double s =
      sqr_distance(b, x) < sqr_distance(a, x) ? dot(x - b, b - a) / length2 + 1 : dot(x - a, b - a) / length2;
  return s >= 0 && s <= 1 && triangle_shape_quality(pos, {edge[0], edge[1], node}) < quality_floor;
}

/// Sorts the ends of the crossing edges that are near the missing one into `ctx.ends.near`, when they can be moved, and
/// `ctx.conflicts`.
void find_near_nodes(recovery_context& ctx, const edge2& missing, double tol) {
  const point_span pos = ctx.engine.pos;
  node_list& near = ctx.ends.near;
  near.clear();
  ctx.engine.marks.mark_only(missing);
  ctx.engine.marks.append_unmarked(flat_ids(ctx.crossing), near);
  settle_each(near, [&](node_id n) {
    if (sqr_distance_point_segment(pos[missing[0]], pos[missing[1]], pos[n]).sqr_distance > sqr(tol)) return true;
    if (ctx.is_free_node(n)) return false;
    if (lies_on_edge(pos, n, missing)) ctx.conflicts.nodes.push_back(n);
    return true;
  });
}

/// Hard edges must stay. One that passes close by does no harm; one in a plane with the missing edge is a conflict.
void set_hard_edges_aside(recovery_context& ctx, const edge2& missing) {
  settle_each(ctx.crossing, [&](const edge2& e) {
    if (!ctx.engine.hard.has_edge(e)) return false;
    const double quality = tetra_shape_quality(ctx.engine.pos, {missing[0], missing[1], e[0], e[1]});
    if (std::abs(quality) < quality_floor) ctx.conflicts.edges.push_back(e);
    return true;
  });
}

/// False when some near node has to stay where it is.
bool move_near_nodes_away(recovery_context& ctx, const edge2& missing, double tol) {
  node_list& near = ctx.ends.near;
  if (near.empty()) return true;
  // A node that moves may make room for one that could not.
  while (!near.empty()) {
    if (settle_each(near, [&](node_id n) { return move_node_in_ball(ctx, n, missing, tol); }) == 0) return false;
  }
  std::erase_if(ctx.crossing, [&](const edge2& e) { return !edges_intersect(ctx.engine.pos, missing, e, tol); });
  return true;
}

void split_crossing_edges(recovery_context& ctx, const edge2& missing, double tol, node_budget& budget) {
  const sweeps count = affordable_sweeps(ctx.crossing);
  const std::size_t splits = settle_each(ctx.crossing, [&](const edge2& e) {
    if (budget.exhausted() || !split_crossing_edge(ctx, e, missing, tol)) return false;
    budget.spend();
    return true;
  });
  if (splits > 0) recover_edge_by_edge_removal(ctx, ctx.crossing, missing, tol, count);
}

}  // namespace

std::optional<recovery_result> repair_edge_crossings(recovery_context& ctx, const edge2& missing, double tol,
                                                     node_budget& budget) {
  edge_list& crossing = ctx.crossing;
  find_near_nodes(ctx, missing, tol);
  if (!ctx.conflicts.nodes.empty()) return recovery_result::impossible;
  set_hard_edges_aside(ctx, missing);
  if (!ctx.conflicts.edges.empty()) return recovery_result::impossible;
  if (!move_near_nodes_away(ctx, missing, tol)) return recovery_result::blocked;

  const auto longest_first = [&](const edge2& e) { return -sqr_distance(ctx.engine.pos[e[0]], ctx.engine.pos[e[1]]); };
  sort_edges(ctx, crossing, longest_first);
  if (!recover_edge_by_edge_removal(ctx, crossing, missing, tol, affordable_sweeps(crossing))) {
    return recovery_result::impossible;
  }
  split_crossing_edges(ctx, missing, tol, budget);

  if (crossing.empty()) return std::nullopt;
  return budget.exhausted() ? recovery_result::postponed : recovery_result::blocked;
}

}  // namespace vx7::korvex
