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
    insert_new_nodes(&front_.closed_tets());
  }

  void cut_long_edges() {
    split_long_edges(engine_, front_.long_edges(), context_.budget, candidates_);
    filter_.filter_candidate_nodes(candidates_, {}, context_.half_length_bound());
    create_candidate_nodes();
    insert_new_nodes(nullptr);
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

  /// Afterwards `new_nodes_` holds those that got in.
  void insert_new_nodes(const bit_set* locked_tets) {
    const scoped_value lock(engine_.locked_tets, locked_tets);
    // A random order keeps the cavities small, however the front is laid out.
    if (new_nodes_.size() > max_unshuffled_nodes) random_shuffle(new_nodes_, engine_.random);
    node_list rejected;
    engine_.insert_nodes(new_nodes_, {.octree = true}, rejected, insertion_);
    keep_inner_nodes(engine_, new_nodes_);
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
