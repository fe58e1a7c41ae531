#include "mesher/optim/edge_operations.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vx7::korvex {
namespace {

/// The worse a shell, the more neighbours are tried as targets of a collapse.
std::size_t collapse_tries(double shell_score) {
  constexpr double fewest = 2, most = 6;
  return static_cast<std::size_t>(std::clamp(sortable(std::sqrt(1 / shell_score), fewest), fewest, most));
}

/// The contest between the changes that can be made at one edge. No proposal is copied: the removal's stays in the
/// remesher, a collapse's in the collapser, and the split's in the engine's cavity and the context's qualities, which
/// only the evaluation of an insertion writes and no other operator here makes. So a later loser cannot spoil them.
class edge_optimizer {
 public:
  edge_optimizer(optim_context& ctx, edge_code code, const edge_pass& pass)
      : ctx_(ctx),
        engine_(ctx.engine),
        rule_(ctx.rule()),
        pass_(pass),
        start_(code.tet),
        edge_(engine_.edge_nodes(code)),
        shell_(ctx.scratch.shell) {}

  /// The ratio by which the score grew, if a change was made.
  std::optional<double> optimize_edge(node_budget& budget, node_list& new_nodes) {
    if (!measure_shell()) return std::nullopt;
    const bool inserting = pass_.inserting && !budget.exhausted();
    const bool forced = pass_.clamp == clamp_mode::split && engine_.hard.all_nodes_hard(edge_);
    const double required_gain = forced ? 0 : pass_.gain_factor;

    if (shell_.tets.size() <= pass_.max_shell) try_edge_removal();
    if (forced) floor_ = best_score_ = quality_floor;
    if (inserting && (forced || is_long())) try_edge_split(forced);
    gain_ = best_.region.empty() ? required_gain : best_score_ / shell_score_;
    if (!forced && is_short()) try_edge_collapse(inserting);

    const bool changed = gain_ > required_gain && ctx_.commit(best_.region, best_.tets, best_.qualities);
    if (changed) count_nodes(budget, new_nodes);
    split_node_.reset();
    merge_node_.reset();
    return changed ? std::optional(gain_) : std::nullopt;
  }

 private:
  struct proposal {
    std::span<const tet_id> region;
    std::span<const tetra> tets;
    std::span<const double> qualities;
  };

  /// An end of the edge that may go, with the worst of what is around it.
  struct free_end {
    node_id node;
    std::span<const tet_id> ball;
    std::span<const node_id> neighbors;
    double shape;
    double length;
  };

  bool is_long() const { return (rule_.weighs_lengths() ? length_ : max_double) > pass_.long_length; }
  bool is_short() const { return (rule_.weighs_lengths() ? length_ : 0) < pass_.short_length; }
  bool avoids_clamping() const { return pass_.clamp != clamp_mode::allow; }
  double floor_over(double quality) const { return std::max(quality * pass_.quality_factor, quality_floor); }

  /// False for an edge that must be left alone or has no score.
  bool measure_shell() {
    // Where a removal is all that may be made, a larger shell can only stay as it is, and is not walked round whole.
    if (pass_.inserting || pass_.collapsing()) {
      walk_shell(engine_, edge_, start_, shell_);
    } else {
      walk_small_shell(engine_, edge_, start_, pass_.max_shell, shell_);
    }
    if (!shell_.closed || any_tetra_flagged(ctx_.excluded_tets, shell_.tets)) return false;

    const double shape = engine_.min_stored_quality(shell_.tets);
    length_ = rule_.weighs_lengths() ? engine_.edge_length_ratio(edge_[0], edge_[1])
                                     : distance(engine_.pos[edge_[0]], engine_.pos[edge_[1]]);
    if (!(shape >= quality_floor) || !is_positive_finite(length_)) return false;

    shell_score_ = rule_.blend_quality(shape, length_quality(length_));
    best_score_ = std::max(shell_score_ * pass_.gain_factor, quality_floor);
    floor_ = floor_over(shape);
    return true;
  }

  void try_edge_removal() {
    shell_remesher& remesher = ctx_.remesher;
    topo_reference shell(ctx_.topo, shell_.tets);
    const std::optional<double> score = remesher.remove_edge(edge_, shell_.ring, floor_, best_score_, rule_, shell);
    // A score by shape alone has no topological factor in it, but must still be within that factor's reach.
    if (!score || (!rule_.weighs_lengths() && !(shell.upper_bound(remesher.tets().size()) >= best_score_))) return;

    const auto is_clamped = [&](const edge2& e) { return engine_.hard.all_nodes_hard(e); };
    if (avoids_clamping() && std::ranges::any_of(remesher.new_edges(), is_clamped)) return;
    best_score_ = *score;
    best_ = {shell_.tets, remesher.tets(), remesher.qualities()};
  }

  void try_edge_split(bool forced) {
    const std::optional<double> score = split_score(make_middle_node(split_node_));
    if (score && (forced || *score > best_score_)) {
      best_score_ = *score;
      best_ = {engine_.cavity.tets, engine_.cavity.star, ctx_.scratch.qualities};
    } else {
      split_node_.reset();
    }
  }

  std::optional<double> split_score(node_id node) {
    const std::optional<double> shape = ctx_.evaluate_node_insertion(node, shell_.tets, floor_);
    if (!shape) return std::nullopt;
    double score = *shape;
    if (rule_.weighs_lengths()) {
      get_tetras_nodes(engine_, engine_.cavity.star, ctx_.scratch.nodes);
      score = weighted_quality(score, worst_edge_length(node, ctx_.scratch.nodes, node), rule_.weight);
    }
    return score * topo_reference(ctx_.topo, engine_.cavity.tets).topo_factor(engine_.cavity.star);
  }

  /// The first collapse that gains more than the leader takes its place.
  void try_edge_collapse(bool inserting) {
    const std::optional<free_end> a = measure_end(0), b = measure_end(1);
    if (a && b && inserting && try_merge_at_middle(*a, *b)) return;
    if (a && try_merge_into_neighbor(*a)) return;
    if (b) try_merge_into_neighbor(*b);
  }

  std::optional<free_end> measure_end(unsigned end) {
    const node_id node = edge_[end];
    tet_list& ball = ctx_.scratch.balls[end];
    node_list& neighbors = ctx_.scratch.ball_nodes[end];
    if (ctx_.frozen_nodes.contains(node) || engine_.hard.has_node(node)) return std::nullopt;
    // A node on the boundary of the mesh would take a piece of the domain with it.
    if (!get_ball(engine_, node, start_, ball) || any_tetra_flagged(ctx_.excluded_tets, ball)) return std::nullopt;
    get_ball_nodes(engine_, node, ball, neighbors);
    if (avoids_clamping() && engine_.hard.count_hard_nodes(neighbors) >= 2) return std::nullopt;

    double length = length_quality(length_);
    if (rule_.weighs_lengths()) length = std::min(length, worst_edge_length(node, neighbors, edge_[1 - end]));
    return free_end{node, ball, neighbors, engine_.min_stored_quality(ball), length};
  }

  bool try_merge_at_middle(const free_end& a, const free_end& b) {
    tet_list& region = ctx_.scratch.both_balls;
    region.assign(a.ball.begin(), a.ball.end());
    for (const tet_id t : b.ball) {
      if (!holds(engine_.tets[t], a.node)) region.push_back(t);
    }
    const double shape = std::min(a.shape, b.shape);
    topo_reference reference(ctx_.topo, region);
    const std::optional<double> score = ctx_.collapser.collapse_quality(edge_, make_middle_node(merge_node_),
                                                                        {region, floor_over(shape), rule_, &reference});

    const double before = score ? rule_.blend_quality(shape, std::min(a.length, b.length)) : 0;
    if (score && *score > before * gain_) return accept_collapse(region, *score / before);
    merge_node_.reset();
    return false;
  }

  bool try_merge_into_neighbor(const free_end& end) {
    const double before = rule_.blend_quality(end.shape, end.length);
    topo_reference reference(ctx_.topo, end.ball);
    const std::optional<double> score =
        ctx_.collapser.try_collapse_to_neighbors(end.node, end.neighbors, collapse_tries(shell_score_),
                                                 {end.ball, floor_over(end.shape), rule_, &reference}, before * gain_);
    return score && accept_collapse(end.ball, *score / before);
  }

  bool accept_collapse(std::span<const tet_id> region, double gain) {
    gain_ = gain;
    best_ = {region, ctx_.collapser.tets(), ctx_.collapser.qualities()};
    return true;
  }

  node_id make_middle_node(std::optional<trial_node>& node) {
    node.emplace(engine_, rule_.edge_middle(edge_));
    ctx_.topo.reset_topo_quality(node->id());
    return node->id();
  }

  /// The worst length quality of the edges from `node` to `others`, but for `skipped`.
  double worst_edge_length(node_id node, std::span<const node_id> others, node_id skipped) const {
    double worst = 1;
    for (const node_id other : others) {
      if (other != skipped) worst = std::min(worst, engine_.edge_length_quality(node, other));
    }
    return worst;
  }

  /// A merge at the middle gives one node back. A merge into a neighbour, which needs no budget, leaves it as it is.
  void count_nodes(node_budget& budget, node_list& new_nodes) const {
    if (merge_node_) {
      budget.refund();
    } else if (split_node_ && engine_.in_mesh(split_node_->id())) {
      budget.spend();
      new_nodes.push_back(split_node_->id());
    }
  }

  optim_context& ctx_;
  delaunay_mgr& engine_;
  const score_rule rule_;
  const edge_pass& pass_;
  const tet_id start_;
  const edge2 edge_;
  edge_shell& shell_;

  double length_ = 0;
  double shell_score_ = 0;
  double floor_ = 0;  ///< For the tets of a removal or a split.

  // A removal and a split compete by their scores. A collapse has a larger region to answer for, and competes by gain.
  proposal best_;
  double best_score_ = 0;
  double gain_ = 0;
  std::optional<trial_node> split_node_, merge_node_;
};

}  // namespace

/// The host is asked whether to stop after so many edges: a few milliseconds of work.
constexpr std::uint32_t edges_between_polls = 1000;

edge_pass_result apply_edge_operations(optim_context& ctx, std::vector<edge_code>& edges, const edge_pass& pass,
                                       node_budget& budget, node_list& new_nodes) {
  edge_pass_result result;
  const bool possible = pass.collapsing() || pass.max_shell > 0 || (pass.inserting && !budget.exhausted());
  if (!possible || ctx.task.check_interrupt()) return result;

  ++ctx.engine.pass;
  const auto is_stale = [&](edge_code e) { return ctx.engine.is_new(e.tet); };
  interrupt_poll poll(ctx.task, edges_between_polls);
  for (std::size_t i = 0; i < edges.size() && !poll.stop(); ++i) {
    if (i % prefetch_batch == 0) prefetch_shells(ctx.engine, std::span(edges).subspan(i));
    const edge_code e = edges[i];
    if (is_stale(e)) continue;
    if (const std::optional<double> gain = edge_optimizer(ctx, e, pass).optimize_edge(budget, new_nodes)) {
      ++result.changes;
      result.best_gain = std::max(result.best_gain, *gain);
    }
  }
  std::erase_if(edges, is_stale);
  return result;
}

}  // namespace vx7::korvex
