#include "mesher/recovery/edge_recovery.hpp"

#include "mesher/recovery/crossing_repair.hpp"
#include "mesher/recovery/edge_pipe.hpp"

namespace vx7::korvex {
namespace {

/// A wider tolerance turns a near miss, which gives flat tets, into a crossing, which can be repaired.
constexpr std::array<double, 2> wider_tolerances{1e-11, 1e-10};

/// With so many faces in the way, the trouble is not one of tolerances.
constexpr std::size_t long_pipe = 32;

recovery_result recover_through_pipe(recovery_context& ctx, const edge2& edge, double tol, node_budget& budget) {
  edge_pipe pipe(ctx, edge, tol);
  crossing_search search = pipe.get_edge_pipe();
  if (search == crossing_search::lost) search = pipe.get_edge_pipe_backwards();
  if (search == crossing_search::lost) return recovery_result::blocked;

  pipe.get_hard_faces(ctx.conflicts.faces);
  if (!ctx.conflicts.faces.empty()) return recovery_result::impossible;

  pipe.shorten();
  const recovery_result result = pipe.split_missing_edge(budget);
  return pipe.size() >= long_pipe ? recovery_result::postponed : result;
}

/// `relative_tol` is a fraction of the edge's length.
recovery_result recover_missing_edge(recovery_context& ctx, const edge2& edge, double relative_tol,
                                     node_budget budget) {
  const delaunay_mgr& engine = ctx.engine;
  ctx.conflicts.clear();
  if (ctx.task.has_error()) return recovery_result::postponed;
  if (!engine.in_mesh(edge[0]) || !engine.in_mesh(edge[1])) return recovery_result::impossible;

  const double tol = distance(engine.pos[edge[0]], engine.pos[edge[1]]) * relative_tol;
  const crossing_search search = get_edge_crossing_edges(ctx, edge, tol, ctx.crossing);
  if (search == crossing_search::present) return recovery_result::present;
  if (search == crossing_search::lost) return recovery_result::blocked;
  if (const auto failure = repair_edge_crossings(ctx, edge, tol, budget)) return *failure;
  return recover_through_pipe(ctx, edge, tol, budget);
}

recovery_result recover_with_retries(recovery_context& ctx, const edge2& edge, node_budget budget) {
  const std::size_t first_new = ctx.steiner_nodes.size();
  const recovery_result first = recover_missing_edge(ctx, edge, base_tolerance, budget);
  if (first != recovery_result::blocked) return first;

  // A collision that only shows at a wider tolerance is none, so a retry can only turn the result into a success.
  for (const double tol : wider_tolerances) {
    const recovery_result retry =
        recover_missing_edge(ctx, edge, tol, budget.minus(ctx.steiner_nodes.size() - first_new));
    if (is_success(retry)) return recovery_result::recovered;
    if (retry != recovery_result::blocked) break;
  }
  return first;
}

}  // namespace

std::size_t recover_missing_edges(recovery_context& ctx, missing_list<edge2>& edges, node_budget budget) {
  return edges.run_pass(ctx, [&](const edge2& edge) { return recover_with_retries(ctx, edge, budget); });
}

}  // namespace vx7::korvex
