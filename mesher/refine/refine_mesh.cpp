#include "mesher/refine/refine_mesh.hpp"

#include "delaunay/tables/scoped_value.hpp"
#include "mesher/refine/candidate_clusters.hpp"
#include "mesher/refine/candidate_filter.hpp"
#include "mesher/refine/front_points.hpp"
#include "mesher/refine/long_edges.hpp"
#include "mesher/refine/refinement_front.hpp"

namespace vx7::korvex {
namespace {

/// The shortest metric distance between a node of the front passes and any other.
constexpr double front_spacing = sqrt_half;

/// Up to this many nodes are inserted as they come.
constexpr std::size_t max_unshuffled_nodes = 8;

// An insertion into a Delaunay mesh replaces every tet in conflict with its node. Those that the lock keeps out, and
// those that the correction then takes out, stay although in conflict: their faces are no longer Delaunay, later
// cavities are not star-shaped, the corrections cut them further, and the damage feeds itself. Once that has begun,
// lifting the lock only lets the damage spread into the closed tets, so it is lifted at the first sign: a short run of
// insertions that the lock kept from many closed tets in conflict each, as happens to cavities that grow through nearly
// cospherical tets up to the closed ones, or a long run that left a few tets in conflict each.
//
// Where the lock did no harm, short runs were kept from fewer than 11 each, and long runs left fewer than 3 each.
//
// Without the lock the damage still begins where the mesh was not Delaunay beforehand, so long runs are judged on. The
// faces around the tets that a harmful one wrote are flipped until they are Delaunay again, which ends the feeding.

// The limits were found for runs of these lengths.
constexpr std::size_t short_run = 32;
constexpr std::size_t max_locked_out = 16;
constexpr std::size_t long_run = 32 * short_run;
constexpr std::size_t max_conflicts_left = 4;

/// Judges the insertions of a pass run by run, from the conflicts that they leave. While the lock holds, the runs are
/// short, and each is judged, and so is each long run that they add up to. Once it is lifted, each run is a long one.
/// A run that the end of the pass cuts short is not judged.
class harm_watch {
 public:
  explicit harm_watch(const delaunay_mgr& engine)
      : engine_(engine), short_start_(engine.conflicts_left), long_start_(short_start_) {}

  /// After a short run behind the lock: whether it, or the long run that it may end, did harm.
  bool short_run_shows_harm(std::size_t count) {
    const delaunay_mgr::conflict_counts now = engine_.conflicts_left;
    const bool locked_out = count == short_run && now.locked - short_start_.locked > max_locked_out * count;
    short_start_ = now;
    return long_run_shows_harm(count) || locked_out;
  }

  /// After `count` more insertions of a long run: whether they end it, and it did harm.
  bool long_run_shows_harm(std::size_t count) {
    if ((long_count_ += count) < long_run) return false;
    const bool harmful = engine_.conflicts_left.total() - long_start_.total() > max_conflicts_left * long_count_;
    restart();
    return harmful;
  }

  /// Starts a long run afresh.
  void restart() {
    long_start_ = engine_.conflicts_left;
    long_count_ = 0;
  }

 private:
  const delaunay_mgr& engine_;
  delaunay_mgr::conflict_counts short_start_, long_start_;
  std::size_t long_count_ = 0;  ///< The insertions of the long run so far.
};

/// The first `length` of `nodes`, or all of them, which leave `nodes`.
std::span<const node_id> take_run(std::span<const node_id>& nodes, std::size_t length) {
  const std::span<const node_id> run = nodes.first(std::min(length, nodes.size()));
  nodes = nodes.subspan(run.size());
  return run;
}

class refinement {
 public:
  refinement(delaunay_mgr& engine, refine_context& context, const task_mgr& task)
      : engine_(engine),
        context_(context),
        creation_(task, 0.5, engine.pos.capacity() - engine.pos.size()),
        insertion_(task, 0.5, engine.pos.capacity() - engine.pos.size()),
        front_(engine, context),
        filter_(engine) {}

  void run() {
    while (!context_.budget.exhausted()) {
      front_.prepare_refine_pass(new_nodes_);
      if (front_.faces().empty()) return cut_long_edges();
      advance_front();
      if (insertion_.check_interrupt()) return;
    }
  }

 private:
  void advance_front() {
    generate_front_points(engine_, front_, context_.shape_quality_weight, sides_, candidates_);
    if (context_.centroid_flag) face_centroid_points(engine_, front_.faces(), centroids_);
    if (context_.cluster_flag)
      cluster_candidate_nodes(engine_.size_locator(), candidates_, context_.half_length_bound());
    filter_.filter_candidate_nodes(candidates_, centroids_, front_spacing);
    create_candidate_nodes();
    insert_new_nodes(true);
  }

  void cut_long_edges() {
    split_long_edges(engine_, front_.long_edges(), context_.budget, candidates_);
    filter_.filter_candidate_nodes(candidates_, {}, context_.half_length_bound());
    create_candidate_nodes();
    insert_new_nodes(false);
  }

  void create_candidate_nodes() {
    new_nodes_.clear();
    for (const sized_point& p : candidates_) {
      if (context_.budget.exhausted()) break;
      new_nodes_.push_back(engine_.add_node(p.point, p.size));
      context_.budget.spend();
    }
    creation_.advance(new_nodes_.size());
  }

  /// Afterwards `new_nodes_` holds those that got in. With `behind_lock`, the front keeps them out of its closed tets
  /// until they show that this does harm; from then on, the faces that they leave in conflict are flipped whenever
  /// they show harm again.
  void insert_new_nodes(bool behind_lock) {
    const scoped_value lock(engine_.locked_tets, behind_lock ? &front_.locked_tets() : nullptr);
    // A random order keeps the cavities small, however the front is laid out.
    if (new_nodes_.size() > max_unshuffled_nodes) random_shuffle(new_nodes_, engine_.random);
    node_list rejected;
    if (behind_lock) {
      insert_in_watched_runs(rejected);
    } else {
      engine_.insert_nodes(new_nodes_, {.octree = true}, rejected, insertion_);
    }
    keep_inner_nodes(engine_, new_nodes_);
  }

  /// Short runs while the lock holds, until one shows harm and the lock is lifted. Long runs after that, which list
  /// the tets that they write; around those of a run that shows harm, the faces are flipped until they are Delaunay.
  void insert_in_watched_runs(node_list& rejected) {
    harm_watch watch(engine_);
    for (std::span<const node_id> nodes = new_nodes_; !nodes.empty();) {
      if (!front_.lock_lifted()) {
        const std::span<const node_id> run = take_run(nodes, short_run);
        engine_.insert_nodes(run, {.octree = true}, rejected, insertion_);
        if (watch.short_run_shows_harm(run.size())) lift_lock(watch);
        continue;
      }
      tet_list& written = *front_.written_tets();
      const std::size_t run_start = written.size();
      const std::span<const node_id> run = take_run(nodes, long_run);
      engine_.insert_nodes(run, {.octree = true, .written = &written}, rejected, insertion_);
      if (watch.long_run_shows_harm(run.size())) {
        engine_.restore_delaunay(std::span(written).subspan(run_start), written);
      }
    }
  }

  /// The runs before were judged with the lock, and so the long run starts afresh.
  void lift_lock(harm_watch& watch) {
    front_.lift_lock();
    engine_.locked_tets = &front_.locked_tets();
    watch.restart();
  }

  delaunay_mgr& engine_;
  refine_context& context_;
  subtask creation_, insertion_;

  refinement_front front_;
  candidate_filter filter_;
  random_sides sides_;
  candidate_list candidates_, centroids_;
  node_list new_nodes_;
};

}  // namespace

void refine_mesh(delaunay_mgr& engine, refine_context& context, const task_mgr& task) {
  refinement(engine, context, task).run();
  engine.compute_qualities();
}

}  // namespace vx7::korvex
