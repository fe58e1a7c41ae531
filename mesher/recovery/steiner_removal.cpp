#include "mesher/recovery/steiner_removal.hpp"

#include "mesher/optim/delaunay_th4_reg.hpp"
#include "mesher/optim/flips.hpp"
#include "mesher/recovery/node_moves.hpp"

namespace vx7::korvex {
namespace {

// The quick removal.
constexpr std::size_t quick_tries = 4;
constexpr double quick_quality_share = 0.1;

// The thorough one, which ends when a sweep removes no more than one node for so many that stay.
constexpr std::uint64_t sweeps_per_level = 4, tries_per_level = 8;
constexpr std::size_t poor_yield = 30;

/// Lists the ball of a node in `ctx.ball` and its other nodes in `ctx.nodes`. False unless the ball is closed.
bool load_neighbors(recovery_context& ctx, node_id node) {
  const bool closed = get_ball(ctx.engine, node, ctx.ball);
  get_ball_nodes(ctx.engine, node, ctx.ball, ctx.nodes);
  return closed;
}

bool commit_collapse(recovery_context& ctx) {
  return ctx.engine.replace_tetras(ctx.ball, ctx.collapser.tets(), ctx.collapser.qualities(), ctx.new_tets);
}

/// After `load_neighbors`, whose nodes are the candidates.
bool collapse_ball(recovery_context& ctx, node_id node, std::size_t max_tries, double floor) {
  return ctx.collapser.select_collapse_target(node, ctx.ball, ctx.nodes, max_tries, floor) && commit_collapse(ctx);
}

bool collapse_quickly(recovery_context& ctx, node_id node, const node_list* only_targets) {
  delaunay_mgr& engine = ctx.engine;
  if (!load_neighbors(ctx, node)) return false;
  if (only_targets != nullptr) {
    engine.marks.mark_only(*only_targets);
    std::erase_if(ctx.nodes, [&](node_id n) { return !engine.marks.is_marked(n); });
  }
  // A ball that is all but flat already must not get worse.
  const double worst = engine.min_stored_quality(ctx.ball);
  return collapse_ball(ctx, node, quick_tries, worst > doubtful_quality ? quick_quality_share * worst : worst);
}

bool remove_steiner_node(recovery_context& ctx, node_id node, const node_list* only_targets) {
  delaunay_mgr& engine = ctx.engine;
  if (!ctx.is_free_node(node)) return false;
  // With only some targets, an attempt depends on their list as well, and is not remembered.
  const bool to_any = only_targets == nullptr;
  if (to_any && ctx.unremovable_nodes.contains(engine, node)) return false;
  if (!collapse_quickly(ctx, node, only_targets)) {
    if (to_any) ctx.unremovable_nodes.add(engine, node);
    return false;
  }
  engine.erase_node(node);
  return true;
}

/// Whether the node is out of the mesh afterwards.
bool remove_extra_node(recovery_context& ctx, optim_context& optim, node_id node, double factor,
                       std::size_t max_tries) {
  if (!load_neighbors(ctx, node)) return !ctx.engine.in_mesh(node);
  const double floor = std::max(ctx.engine.min_stored_quality(ctx.ball) * factor, quality_floor);
  const bool removed = collapse_ball(ctx, node, max_tries, floor);

  tet_list& region = removed ? ctx.new_tets : ctx.ball;
  regularize_elements(optim, region, edge_pass::removals(worthwhile_gain));
  flip_flat_tets(optim, region, {.quality_factor = worthwhile_gain, .gain_factor = worthwhile_gain});
  if (!removed) relocate_node(ctx, node);
  return removed;
}

}  // namespace

bool merge_node(recovery_context& ctx, node_id node, node_id target) {
  return get_ball(ctx.engine, node, ctx.ball) &&
         ctx.collapser.collapse_quality_plain(node, target, ctx.ball, quality_floor) && commit_collapse(ctx);
}

bool collapse_node(recovery_context& ctx, node_id node, std::size_t max_tries, double floor) {
  return load_neighbors(ctx, node) && collapse_ball(ctx, node, max_tries, floor);
}

std::size_t remove_steiner_nodes(recovery_context& ctx, node_list& nodes, merge_targets targets) {
  if (nodes.empty() || ctx.task.check_interrupt()) return 0;
  const node_list* only_targets = targets == merge_targets::listed ? &nodes : nullptr;
  for (const node_id n : nodes) remove_steiner_node(ctx, n, only_targets);
  return std::erase_if(nodes, [&](node_id n) { return !ctx.engine.in_mesh(n); });
}

void remove_steiner_nodes_from(recovery_context& ctx, std::size_t first) {
  node_list& all = ctx.steiner_nodes;
  ctx.spent_nodes.assign(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
  remove_steiner_nodes(ctx, ctx.spent_nodes);
  all.resize(first);
  all.insert(all.end(), ctx.spent_nodes.begin(), ctx.spent_nodes.end());
}

std::size_t remove_extra_nodes(recovery_context& ctx, optim_context& optim, double factor, unsigned level) {
  node_list& nodes = ctx.steiner_nodes;
  const std::size_t before = nodes.size();
  for (std::uint64_t sweep = 0; sweep < sweeps_per_level * level && !nodes.empty(); ++sweep, factor /= 2) {
    const std::size_t removed = settle_each(
        nodes, [&](node_id n) { return remove_extra_node(ctx, optim, n, factor, tries_per_level * level); });
    if (removed * poor_yield <= nodes.size()) break;
  }
  return before - nodes.size();
}

}  // namespace vx7::korvex
