#include "mesher/recovery/delaunay_th4_bdry.hpp"

#include "delaunay/tables/scoped_value.hpp"
#include "mesher/recovery/edge_recovery.hpp"
#include "mesher/recovery/face_recovery.hpp"
#include "mesher/recovery/missing_nodes.hpp"
#include "mesher/recovery/stirring.hpp"

namespace vx7::korvex {
namespace {

// The Steiner nodes that one entity may add in one iteration. Few at first: most entities that need many will need
// none once their neighbours are in.
constexpr std::uint64_t first_entity_budget = 4, entity_budget_growth = 3, last_entity_budget = 32;

/// An iteration is sluggish when it recovers less than one in so many of the entities that it attempts.
constexpr std::size_t sluggish_share = 4;

// The iterations end after this many stalls, or this many rounds of node insertion that bring no new low.
constexpr unsigned max_stalls = 15, max_stagnation = 5;

/// Every `length`-th value of a counter, from `phase` on. The remedies have periods that differ, so that they come in
/// ever new combinations.
struct period {
  unsigned length, phase;
  constexpr bool hits(unsigned counter) const { return counter % length == phase; }
};

constexpr period node_insertion{7, 0}, steiner_removal{3, 2};  // In iterations.
constexpr period forced_steiner_removal{7, 1};                 // In levels.
constexpr period random_nodes{3, 2}, face_reversal{4, 2};      // In fruitless iterations.

// The first of the two final removals of Steiner nodes is a short one that spares the quality.
constexpr double careful_quality_share = 0.125;
constexpr unsigned careful_level = 2;

/// The iterations of the recovery.
///
/// They end on any input. Each either shortens the lists of edges and faces or counts as a stall. The lists grow only
/// while nodes are missing, a bounded number of times, and the stalls are then never forgiven.
class boundary_recovery {
 public:
  boundary_recovery(recovery_context& ctx, const hard_input& input, missing_entities missing,
                    const recovery_options& options)
      : ctx_(ctx),
        engine_(ctx.engine),
        steiner_nodes_(ctx.steiner_nodes),
        input_(input),
        options_(options),
        missing_(std::move(missing)),
        progress_(ctx.task, 1, missing_.faces.size() + missing_.edges.size()),
        optim_task_(ctx.task, 0, 0),
        optim_(engine_, optim_task_),
        fewest_missing_nodes_(missing_.nodes.size()) {}

  void iterate() {
    if (!missing_.nodes.empty()) {
      ctx_.task.try_allocate(messages::no_memory_entity_map,
                             [&] { entities_ = map_nodes_to_entities(engine_, input_); });
      set_aside_twins();
      fewest_missing_nodes_ = missing_.nodes.size();
    }
    while (!ctx_.task.check_interrupt() && run_iteration()) ++iteration_;
  }

  void finish() {
    std::sort(steiner_nodes_.begin(), steiner_nodes_.end());
    steiner_nodes_.erase(std::unique(steiner_nodes_.begin(), steiner_nodes_.end()), steiner_nodes_.end());
    const bool had_steiner_nodes = !steiner_nodes_.empty();
    if (!ctx_.task.check_interrupt()) {
      remove_extra_nodes(ctx_, optim_, careful_quality_share, std::min(options_.optim_level, careful_level));
      remove_extra_nodes(ctx_, optim_, 0, options_.optim_level);
    }
    // The removal has changed the mesh once more.
    if (!missing_.faces.empty() && had_steiner_nodes && !ctx_.task.check_interrupt()) {
      recover_missing_faces(ctx_, missing_.faces, node_budget(0));
    }
    record_twins();
    extend_intersecting_entities(engine_);
    compact();
  }

 private:
  /// False when it was the last.
  bool run_iteration() {
    keep_nodes_in_mesh(engine_, steiner_nodes_);
    engine_.marks.unique_by_stamp(steiner_nodes_);
    if (!missing_.nodes.empty() && (node_insertion.hits(iteration_) || last_was_fruitless_) && !retry_nodes()) {
      return false;
    }

    const std::size_t listed = missing_.faces.size() + missing_.edges.size();
    std::size_t recovered = run_passes();
    if (missing_.faces.pending.empty() && missing_.edges.pending.empty()) {
      if (missing_.nodes.empty()) return false;
      // What failed for want of a node is not hopeless while that node is still being tried, as a twin no longer is.
      const auto has_twin = [&](const auto& entity) {
        return std::ranges::any_of(entity, [&](node_id n) { return twins_.contains(n); });
      };
      missing_.faces.reopen(has_twin);
      missing_.edges.reopen(has_twin);
      recovered = 0;
    }
    if (stalls_ > max_stalls) return false;

    const std::size_t attempted = listed - missing_.faces.given_up.size() - missing_.edges.given_up.size();
    const bool sluggish = sluggish_share * recovered < attempted;
    record_progress(recovered, sluggish);
    apply_remedies(sluggish);
    return true;
  }

  /// False when memory ran out.
  bool retry_nodes() {
    const auto cover_new_nodes = [&] { entities_.resize(engine_.node_slots(), no_id); };
    if (!ctx_.task.try_allocate(messages::no_memory_entity_growth, cover_new_nodes)) return false;
    const bool changed = insert_missing_nodes(ctx_, missing_.nodes, entities_);
    tried_nodes_.insert_list(missing_.nodes);
    if (!changed) {
      set_aside_twins();
      return true;
    }

    // Anything near the nodes may have been lost, or become possible.
    missing_ = list_missing_entities(engine_, input_);
    twins_.clear();
    set_aside_twins();
    engine_.intersecting.nodes = std::exchange(engine_.intersecting, hard_entity_set()).nodes;
    if (missing_.nodes.size() < fewest_missing_nodes_) {
      fewest_missing_nodes_ = missing_.nodes.size();
      stagnation_ = 0;
    } else if (++stagnation_ > max_stagnation) {
      stalls_ = max_stalls + 1;
    }
    return true;
  }

  /// A node at the very position of a hard node of the mesh has one chance to take its place, and only when it has the
  /// right of way. Then it is set aside, and its edges and faces, given up at their first attempt, are not tried again
  /// for want of it.
  void set_aside_twins() {
    if (entities_.empty()) return;
    const auto is_hopeless = [&](node_id n) { return is_hopeless_twin(engine_, input_, entities_, tried_nodes_, n); };
    node_list& nodes = missing_.nodes;
    const auto hopeless = std::stable_partition(nodes.begin(), nodes.end(), std::not_fn(is_hopeless));
    twins_.insert_list(std::span(hopeless, nodes.end()));
    nodes.erase(hopeless, nodes.end());
  }

  /// Returns how many edges and faces left the lists.
  std::size_t run_passes() {
    const std::uint64_t allowance = first_entity_budget + entity_budget_growth * iteration_;
    const node_budget budget = allowance > last_entity_budget ? node_budget::unlimited() : node_budget(allowance);
    const std::size_t faces = missing_.faces.size(), edges = missing_.edges.size();

    recover_missing_faces(ctx_, missing_.faces, budget);
    progress_.advance(faces - missing_.faces.size());
    check_nodes_limit(messages::limit_after_faces);

    recover_missing_edges(ctx_, missing_.edges, budget);
    progress_.advance(edges - missing_.edges.size());
    check_nodes_limit(messages::limit_after_edges);
    return faces - missing_.faces.size() + edges - missing_.edges.size();
  }

  void check_nodes_limit(const message& error) const {
    if (!missing_.edges.empty() && steiner_nodes_.size() >= options_.steiner_budget.left()) ctx_.task.raise(error);
  }

  void record_progress(std::size_t recovered, bool sluggish) {
    if (sluggish) ++level_;
    last_was_fruitless_ = recovered == 0;
    if (last_was_fruitless_) {
      ++fruitless_iterations_;
      ++stalls_;
    } else if (missing_.nodes.empty()) {
      stalls_ = 0;
    }
  }

  void apply_remedies(bool sluggish) {
    const bool doubled = steiner_nodes_.size() > 2 * steiner_count_after_removal_;
    if (steiner_removal.hits(iteration_) && (doubled || forced_steiner_removal.hits(level_))) {
      remove_steiner_nodes(ctx_, steiner_nodes_);
      steiner_count_after_removal_ = steiner_nodes_.size();
    }
    if (sluggish) optimize_recovery_zones(ctx_, optim_, missing_, level_);
    if (options_.random_nodes && random_nodes.hits(fruitless_iterations_)) insert_random_nodes(ctx_, missing_);
    // The sides of a face are then taken in another order and from their other ends, and its heads become its tails.
    if (face_reversal.hits(fruitless_iterations_)) {
      for (faceT3& f : missing_.faces.pending) std::swap(f[0], f[2]);
    }
  }

  /// A node that can never get in collides, like those that the insertion of missing nodes has given up on.
  void record_twins() {
    for (const node_id n : twins_.to_list()) {
      engine_.intersecting.nodes.insert(n);
      if (const node_id twin = engine_.find_twin(n); twin != no_id) engine_.intersecting.nodes.insert(twin);
    }
  }

  /// The hard nodes and the corners of the cube come before every freed node, and so keep their ids; an outer node
  /// added later, as one above a flat side of a hull, may not.
  void compact() {
    engine_.compact_tetras();
    keep_nodes_in_mesh(engine_, steiner_nodes_);
    if (steiner_nodes_.empty()) return;
    const node_list new_ids = engine_.compact_nodes();
    for (node_id& n : steiner_nodes_) n = new_ids[n];
    for (node_id& n : engine_.box_nodes) n = new_ids[n];
  }

  recovery_context& ctx_;
  delaunay_mgr& engine_;
  node_list& steiner_nodes_;
  const hard_input& input_;
  const recovery_options options_;
  missing_entities missing_;
  entity_map entities_;  ///< Empty unless nodes are missing.
  bit_set twins_;        ///< Missing nodes that can never get in.
  bit_set tried_nodes_;  ///< Those that have been offered a place.

  const subtask progress_;
  const subtask optim_task_;
  optim_context optim_;

  unsigned iteration_ = 0;
  unsigned level_ = 0;                 ///< The sluggish iterations so far.
  unsigned fruitless_iterations_ = 0;  ///< Those that recovered nothing.
  unsigned stalls_ = 0;                ///< The same since the last progress with all nodes in the mesh.
  bool last_was_fruitless_ = false;
  std::size_t fewest_missing_nodes_;
  unsigned stagnation_ = 0;  ///< The rounds of node insertion since that low.
  std::size_t steiner_count_after_removal_ = 0;
};

}  // namespace

void run_boundary_recovery(delaunay_mgr& engine, const hard_input& input, const recovery_options& options,
                           node_list& steiner_nodes) {
  recovery_context ctx(engine, steiner_nodes);
  if (ctx.task.check_interrupt()) return;
  engine.intersecting = hard_entity_set();
  missing_entities missing = list_missing_entities(engine, input);
  if (missing.empty() && steiner_nodes.empty()) return;

  const scoped_value mode(engine.insert_mode, insertion_mode::keep_faces_and_edges);
  boundary_recovery recovery(ctx, input, std::move(missing), options);
  recovery.iterate();
  recovery.finish();
}

}  // namespace vx7::korvex
