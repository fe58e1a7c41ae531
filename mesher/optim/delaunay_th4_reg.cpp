#include "mesher/optim/delaunay_th4_reg.hpp"

#include "delaunay/tables/scoped_value.hpp"
#include "mesher/optim/flips.hpp"
#include "mesher/optim/insertions.hpp"
#include "mesher/optim/selection.hpp"

namespace vx7::korvex {
namespace {

constexpr unsigned max_levels = 10;
constexpr unsigned usual_iterations = 3;

/// A change must gain at least this ratio, or passes would undo each other's work on rounding errors.
constexpr double least_gain = 1.001;
/// A ratio that any change with a score exceeds.
constexpr double any_gain = 1e-12;
/// Where more than shape counts, a change may take the worst tet down to this fraction of its quality.
constexpr double tolerated_shape_loss = 0.25;

/// The topological factors of a change from tets without hard nodes to a tet with four.
constexpr double usual_level_base = 0.3;
constexpr double unclamping_level_base = 0.2;

/// What a level works on and what it asks for. Each takes in more tets and edges, and settles for smaller gains.
struct level_plan {
  level_plan(unsigned level, std::size_t domain_tets)
      : number(level),
        tet_count(std::min(domain_tets, std::max(share_of(domain_tets, level), std::size_t{16} * level))),
        takes_all(tet_count == domain_tets),
        long_length(1.76 - 0.12 * level),
        bad_quality(std::min(0.01 * level, 0.05)),
        rescue_factor(1 + 0.5 / level) {}

  /// An iteration that gains no more than this ratio anywhere is not worth repeating.
  static double worthwhile_gain(unsigned level) { return 1 + 49.0 / (level * level * level); }

  static std::size_t share_of(std::size_t tets, unsigned level) {
    return static_cast<std::size_t>(std::min(0.01 * (1U << (level - 1)), 1.0) * static_cast<double>(tets));
  }

  unsigned number;
  std::size_t tet_count;
  bool takes_all;
  double long_length;    ///< Longer edges may be split, those shorter than its inverse collapsed.
  double bad_quality;    ///< Up to this a tet is rescued for its shape alone,
  double rescue_factor;  ///< by changes that improve it by this ratio.
};

double run_edge_pass(optim_context& ctx, tet_list& tets, edge_pass pass, node_budget& budget, node_list& new_nodes) {
  pass.inserting = pass.inserting && !budget.exhausted();
  const bool reshaping = pass.max_shell > 0 || pass.inserting;
  if (tets.empty() || !(reshaping || pass.collapsing())) return 1;

  const edge_order order = !pass.collapsing() ? edge_order::longest_first
                           : reshaping        ? edge_order::most_deviant_first
                                              : edge_order::shortest_first;
  collect_element_edges(ctx, tets, order, ctx.scratch.edges);
  const double gain = apply_edge_operations(ctx, ctx.scratch.edges, pass, budget, new_nodes).best_gain;
  remove_new_tets(ctx.engine, tets);
  return gain;
}

/// One call of `regularize`.
class regularizer {
 public:
  regularizer(optim_context& ctx, const regularize_options& options, node_budget& budget)
      : ctx_(ctx),
        engine_(ctx.engine),
        options_(options),
        budget_(budget),
        last_level_(std::min(options.levels, max_levels)),
        inserting_(options.inserting && !budget.exhausted()),
        unclamping_(options.no_clamped_edges && !budget.exhausted()),
        remeshing_(inserting_ || options.removing || options.shell_remeshing),
        shape_factor_(ctx.weight == 1 && !ctx.options.topo_scoring ? least_gain : tolerated_shape_loss) {}

  void run() {
    if (ctx_.task.check_interrupt() || !prepare()) return;
    const subtask progress(ctx_.task, 1, usual_iterations * last_level_);
    for (unsigned number = 1; number <= last_level_ && !ctx_.task.check_interrupt(); ++number) {
      const level_plan level(number, engine_.domain_tet_count());
      const double last_gain = run_level(level, progress);
      progress.set_done(usual_iterations * number);
      if (level.takes_all && last_gain < level_plan::worthwhile_gain(last_level_) && !unclamping_) break;
    }
    thaw_new_nodes();
    if (unclamping_) split_all_hard_tets();
    ctx_.topo.stop();
  }

 private:
  /// False when there is nothing to do, or no memory to do it.
  bool prepare() {
    const std::size_t tets = engine_.domain_tet_count();
    if (last_level_ == 0 || tets == 0) return false;
    if (!unclamping_ && (tets == 1 || !(options_.smoothing || remeshing_))) return false;
    const auto reserve = [&] { ctx_.scratch.tet_keys.reserve(tets + tets / 10); };
    if (!ctx_.task.try_allocate(messages::no_memory_worst_tets, reserve)) return false;

    if (!inserting_) budget_ = node_budget(0);
    ctx_.mark_frozen_nodes();
    if (ctx_.options.topo_scoring) ctx_.topo.start(ctx_.weight, unclamping_ ? unclamping_level_base : usual_level_base);
    min_quality_ = engine_.min_quality();
    return true;
  }

  /// Returns the gain of the last iteration.
  double run_level(const level_plan& level, const task_mgr& progress) {
    persisting_ = false;
    for (unsigned iteration = 1;; ++iteration) {
      const double gain = run_iteration(level, iteration);
      persisting_ = level.number == last_level_ && iteration >= usual_iterations && options_.extra_iterations != 0 &&
                    ctx_.quality_bound * one_third > min_quality_;
      const bool promising = gain > level_plan::worthwhile_gain(level.number) || !frozen_new_nodes_.empty() ||
                             (persisting_ && gain > 1 && min_quality_ < level.bad_quality);
      const bool allowed =
          iteration < usual_iterations || (persisting_ && iteration - usual_iterations < options_.extra_iterations);
      const bool stopped = ctx_.task.check_interrupt();
      progress.advance();
      if (stopped || !promising || !allowed) return gain;
    }
  }

  double run_iteration(const level_plan& level, unsigned iteration) {
    double gain = 1;
    new_nodes_.clear();
    if (remeshing_) {
      select_tets(level);
      gain = improve_edges(level);
      gain = std::max(gain, rescue_bad_tets(level, iteration));
    }
    if (unclamping_ && level.number == last_level_) split_clamped_edges(iteration);

    thaw_new_nodes();
    if (options_.smoothing) {
      select_tets(level);
      get_free_nodes(ctx_, tets_, nodes_);
      gain = std::max(gain, ctx_.smoother.smooth_nodes(nodes_, ctx_.rule()));
    }
    freeze_new_nodes();
    min_quality_ = engine_.min_quality();
    return gain;
  }

  void select_tets(const level_plan& level) {
    if (persisting_) {
      select_worst_tets(ctx_, ctx_.quality_bound, level.tet_count, tets_);
      grow_tet_rings_limited(ctx_, tets_, level.number + 1, level.tet_count);
    } else {
      const double threshold =
          std::max({std::sqrt(min_quality_), 0.01 * sqr(level.number), ctx_.quality_bound * level.number});
      select_worst_tets(ctx_, std::min(1.0, threshold), level.tet_count, tets_);
    }
  }

  /// A pass with all the operations that are allowed.
  edge_pass allowed_pass(double short_length, double long_length, double quality_factor, double gain_factor) const {
    return {.short_length = options_.removing ? short_length : 0,
            .long_length = inserting_ ? long_length : max_double,
            .max_shell = options_.shell_remeshing ? edge_pass::usual_max_shell : 0,
            .inserting = inserting_,
            .clamp = options_.no_clamped_edges ? clamp_mode::avoid : clamp_mode::allow,
            .quality_factor = quality_factor,
            .gain_factor = gain_factor};
  }

  /// The main pass, by the full score. Its new nodes have earned their places and need no protection.
  double improve_edges(const level_plan& level) {
    const edge_pass pass = allowed_pass(1 / level.long_length, level.long_length, shape_factor_, least_gain);
    nodes_.clear();
    return run_edge_pass(ctx_, tets_, pass, budget_, nodes_);
  }

  /// Sets every operator on the bad tets that the main pass left, with no regard for sizes.
  double rescue_bad_tets(const level_plan& level, unsigned iteration) {
    const bool weighed_lengths = ctx_.rule().weighs_lengths();
    const scoped_value shape_alone(ctx_.weight, 1);
    keep_tets_below_quality(engine_, level.bad_quality, tets_);

    double gain = 1;
    if (weighed_lengths) {
      gain =
          run_edge_pass(ctx_, tets_, allowed_pass(max_double, 0, level.rescue_factor, any_gain), budget_, new_nodes_);
    }
    if (options_.shell_remeshing) {
      gain = std::max(gain, flip_flat_tets(ctx_, tets_, {level.rescue_factor, any_gain, unclamping_}));
    }
    if (inserting_ && iteration == 1) insert_around_bad_tets(level);
    ctx_.smoother.smooth_nodes(new_nodes_, ctx_.rule());
    return gain;
  }

  void insert_around_bad_tets(const level_plan& level) {
    keep_tets_below_quality(engine_, ctx_.quality_bound, tets_);
    insert_on_tet_edges(ctx_, tets_, false, budget_, new_nodes_);

    // Smoothing cannot help a tet whose nodes are all hard, so those get a node sooner.
    select_worst_tets(ctx_, 3 * level.bad_quality, level.tet_count, tets_);
    keep_all_hard_node_tets(engine_, tets_);
    insert_on_tet_edges(ctx_, tets_, false, budget_, new_nodes_);

    keep_tets_below_quality(engine_, std::min(level.bad_quality, ctx_.quality_bound), tets_);
    insert_in_neighbor_tets(ctx_, tets_, level.bad_quality, budget_, new_nodes_);
  }

  /// One pass in the early iterations, which leaves smoothing time to make room; later as many as still succeed.
  void split_clamped_edges(unsigned iteration) {
    if (!clamped_edges_left_) return;
    const scoped_value shape_alone(ctx_.weight, 1);
    const edge_pass pass{
        .inserting = true, .clamp = clamp_mode::split, .quality_factor = shape_factor_, .gain_factor = least_gain};
    std::vector<edge_code>& edges = ctx_.scratch.edges;
    bool progressed = false;
    do {
      get_clamped_edges(ctx_, edges);
      progressed = apply_edge_operations(ctx_, edges, pass, budget_, new_nodes_).changes > 0;
    } while (progressed && iteration >= usual_iterations);
    clamped_edges_left_ = progressed || !edges.empty();
  }

  /// A tet whose edges are all hard has none to split.
  void split_all_hard_tets() {
    select_worst_tets(ctx_, 1, engine_.tet_slots(), tets_);
    keep_all_hard_edge_tets(engine_, tets_);
    insert_on_tet_edges(ctx_, tets_, true, budget_, nodes_);
  }

  /// A node inserted against the score would be the first to be collapsed. It is spared by the next edge passes.
  void freeze_new_nodes() {
    ctx_.frozen_nodes.insert_list(new_nodes_);
    std::swap(frozen_new_nodes_, new_nodes_);
  }

  void thaw_new_nodes() {
    for (const node_id n : frozen_new_nodes_) ctx_.frozen_nodes.erase(n);
    frozen_new_nodes_.clear();
  }

  optim_context& ctx_;
  delaunay_mgr& engine_;
  const regularize_options options_;
  node_budget& budget_;
  const unsigned last_level_;
  const bool inserting_, unclamping_, remeshing_;  ///< As the budget allowed at the start.
  const double shape_factor_;

  double min_quality_ = 0;
  bool persisting_ = false;  ///< In the extra iterations, which work on the surroundings of the worst tets too.
  bool clamped_edges_left_ = true;
  tet_list tets_;
  node_list nodes_, new_nodes_, frozen_new_nodes_;
};

}  // namespace

void regularize(optim_context& ctx, const regularize_options& options, node_budget& budget) {
  regularizer(ctx, options, budget).run();
}

double regularize_elements(optim_context& ctx, tet_list& tets, const edge_pass& pass) {
  node_budget no_nodes;
  node_list new_nodes;
  return run_edge_pass(ctx, tets, pass, no_nodes, new_nodes);
}

}  // namespace vx7::korvex
