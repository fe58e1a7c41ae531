// Mode 0: from a closed boundary to a mesh of what it encloses.
#include <optional>

#include "mesher/pipeline/delaunay_th4.hpp"
#include "mesher/pipeline/hard_report.hpp"
#include "mesher/pipeline/missing_sizes.hpp"
#include "mesher/pipeline/node_reordering.hpp"
#include "mesher/recovery/closing.hpp"
#include "mesher/recovery/subdomains.hpp"
#include "mesher/refine/refine_mesh.hpp"
#include "mesher/sizing/background_mesh.hpp"
#include "mesher/sizing/tetra_count.hpp"

namespace vx7::korvex {
namespace {

class domain_pipeline {
 public:
  explicit domain_pipeline(run_context& run) : run_(run) {}

  std::optional<hand_over> execute() {
    const stopwatch front_clock;
    if (!initialize()) return std::nullopt;
    build_front_mesh();
    find_domain();
    prepare_refinement();
    data_.front_time = front_clock.seconds();
    data_.max_min_quality = compute_max_min_quality(engine_.pos, run_.input.faces);

    const stopwatch refine_clock;
    if (has_domain() && settings_.refine_flag && run_.begin_stage("Refine mesh.\n")) refine();
    task_.end_stage(stage::refinement);
    data_.refine_time = refine_clock.seconds();

    const stopwatch optim_clock;
    if (has_domain()) run_.regularize_mesh();
    task_.end_stage(stage::regularization);
    data_.optim_time = optim_clock.seconds();
    return finalize();
  }

 private:
  bool has_domain() const { return run_.volume > 0; }
  bool needs_sizes() const {
    return settings_.refine_flag || settings_.compute_Qh_flag ||
           (settings_.optim_level > 0 && settings_.shape_quality_weight < 1);
  }

  bool initialize() {
    task_.display(0, "Initialization.\n");
    if (!reorder_input_nodes(run_) || !run_.load_input_nodes()) return false;
    run_.set_hard_entities(twins::keep);
    if (needs_sizes()) {
      run_.check_background_mesh();
      run_.compute_hard_node_sizes(run_.input.faces);
    }
    task_.end_stage(stage::initialization);
    return true;
  }

  /// A mesh of the enclosing cube that has the hard entities, as far as they can be had.
  void build_front_mesh() {
    if (run_.begin_stage("Front mesh.\n")) {
      const node_list nodes = order_hard_nodes(engine_, node_order::spread_sample_first);
      const auto box_points = static_cast<std::size_t>(0.01 * static_cast<double>(nodes.size()));
      engine_.triangulate_nodes(nodes, run_.hard_box,
                                {.box_factor = 3, .box_points = box_points, .allow_centre_nodes = true}, steiner_nodes_,
                                task_.stage_subtask(stage::front));
    }
    task_.end_stage(stage::front);
    run_boundary_recovery(engine_, run_.input.hard_entities(),
                          {.steiner_budget = engine_.remaining_nodes(settings_.nodes_limit),
                           .optim_level = std::max(settings_.optim_level, 1U)},
                          steiner_nodes_);
    task_.end_stage(stage::recovery);
  }

  /// Tells inside from outside, closing the boundary if need be, and reports on the hard entities.
  void find_domain() {
    if (!task_.check_interrupt()) {
      color_domain();
      run_.volume = engine_.volume6() / 6;
    }
    const bool broken = data_.nb_subdomains == 0 || !engine_.intersecting.faces.empty();
    const bool repairing = broken && !settings_.strict_constraints_flag;
    if (repairing) {
      if (!task_.check_interrupt()) repair_boundary_mesh(engine_, run_.input.faces);
      color_domain();
    }
    engine_.update_node_tetras();
    // The report goes by the volume that the given boundary encloses, so that the host learns of a leak we have closed.
    check_hard_entities(run_, fatal_collisions::all);
    if (repairing) run_.volume = engine_.volume6() / 6;

    keep_inner_nodes(engine_, steiner_nodes_);
    data_.nb_steiner_nodes = static_cast<unsigned>(steiner_nodes_.size());
    // A closing makes hard nodes of the Steiner nodes on the faces it adds.
    std::erase_if(steiner_nodes_, [&](node_id n) { return engine_.hard.has_node(n); });
  }

  void color_domain() {
    const subdomain_summary found = find_subdomains(engine_, settings_.subdomains_forcing);
    data_.nb_subdomains = found.count;
    data_.boundary_orientation = found.orientation;
  }

  void prepare_refinement() {
    constexpr unsigned front_mesh_levels = 5;
    if (settings_.refine_flag || settings_.optim_level > 0) run_.light_regularize(front_mesh_levels);
    if (has_domain() && needs_sizes()) {
      if (!data_.missing_faces.empty() || !data_.missing_edges.empty()) run_.compute_hard_node_sizes(run_.input.faces);
      compute_missing_metrics(engine_);
    }
    if (task_.stopped()) return;

    for (const node_id n : steiner_nodes_) engine_.locator.octree.insert(n);
    if (settings_.use_default_background_mesh_flag && run_.input.background.empty()) {
      engine_.compact_tetras();
      setup_background_mesh(engine_, engine_.tets, engine_.colors, engine_.bbox);
    }
    engine_.rebuild_node_tree(run_.input.repulsive_points);
  }

  void refine() {
    reserve_mesh_storage();
    run_.protect_hard_entities();
    if (task_.check_interrupt()) return;
    insert_inner_nodes();
    run_.light_regularize(settings_.optim_level);
  }

  void insert_inner_nodes() {
    refine_context ctx(settings_);
    // A run refines by its front alone. Its candidates are neither merged nor kept off the centroids of the front, and
    // no last pass cuts the long edges that the front gave up on, so a size far below those around it may be missed.
    ctx.long_edge_flag = ctx.cluster_flag = ctx.centroid_flag = false;
    ctx.budget = engine_.remaining_nodes(settings_.nodes_limit);
    ctx.pending_nodes = steiner_nodes_;
    refine_mesh(engine_, ctx, task_.stage_subtask(stage::refinement));
    if (ctx.budget.exhausted()) task_.raise(messages::nodes_limit_reached);
  }

  /// Sizes too small for the machine are thus refused at once, not after it has been filled.
  void reserve_mesh_storage() {
    const double gradation = settings_.max_gradation, target = settings_.target_metric;
    if (task_.check_interrupt() || reserve_for(estimate_tetra_count(engine_, gradation, target))) return;

    // The estimate takes it that the target is reached, which in a shallow domain it may never be.
    if (gradation > 0 && is_positive_finite(target)) {
      const double graded = engine_.has_background() ? 0 : estimate_graded_tetra_count(engine_, gradation, target);
      if (reserve_for(std::max(graded, estimate_tetra_count(engine_, gradation, 0)))) return;
    }
    task_.raise(messages::no_memory_refinement);
  }

  bool reserve_for(double estimated_tets) {
    constexpr double margin = 1.2, tets_per_node = 5;
    const auto hard_nodes = static_cast<double>(engine_.hard.nodes.count());
    double tets = std::rint(margin * estimated_tets);
    double nodes = std::rint(0.2 * tets + 0.5 * hard_nodes);
    if (nodes > settings_.nodes_limit) {
      nodes = settings_.nodes_limit;
      tets = tets_per_node * nodes;
    }
    nodes += std::max(run_.input.node_count - hard_nodes, 0.0);
    tets += static_cast<double>(engine_.tets.live_count() - engine_.domain_tet_count());
    return nodes < no_id && tets < no_id && engine_.reserve_nodes(static_cast<std::size_t>(nodes)) &&
           engine_.reserve_tetras(static_cast<std::size_t>(tets));
  }

  std::optional<hand_over> finalize() {
    run_.begin_finalization();
    if (has_domain()) run_.check_final_quality(messages::degenerate_in_domain, messages::poor_quality_in_domain);
    if (task_.has_error()) {
      engine_.clear_tetras();
      data_.qmin = 0;
    }
    run_.purge_unused_nodes();
    run_.check_nodes_limit();
    if (settings_.compute_Qh_flag && !task_.check_interrupt()) edge_length_histogram(engine_, data_.histogram_qh);
    count_hard_entities(run_);
    if (!settings_.default_numbering_flag) swap_elements_orientation(engine_);
    if (!restore_host_order(run_)) return std::nullopt;
    return hand_over{run_.input.node_count, messages::no_memory_domain_output};
  }

  run_context& run_;
  delaunay_mgr& engine_ = run_.engine;
  mesher::data_type& data_ = run_.data;
  const mesher::settings_type& settings_ = run_.settings();
  const task_mgr& task_ = run_.task();
  node_list steiner_nodes_;  ///< The nodes that the front mesh has added.
};

}  // namespace

std::optional<hand_over> mesh_domain(run_context& run) {
  return run.input.faces.empty() ? std::nullopt : domain_pipeline(run).execute();
}

}  // namespace vx7::korvex
