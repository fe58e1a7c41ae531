// Mode 1: a mesh of the host's, improved within its own boundary.
#include <optional>

#include "mesher/pipeline/delaunay_th4.hpp"
#include "mesher/pipeline/hard_report.hpp"
#include "mesher/pipeline/missing_sizes.hpp"

namespace vx7::korvex {
namespace {

bool load_input_tetras(run_context& run) {
  const mesher::data_type& data = run.data;
  if (!run.engine.reserve_tetras(data.connectM.cols())) {
    run.task().raise(messages::no_memory_tets);
    return false;
  }
  for (std::size_t t = 0; t < data.connectM.cols(); ++t) {
    run.engine.new_tetra(column_of<4>(data.connectM, t), data.colors.empty() ? 0 : data.colors[t], 0);
  }
  return true;
}

/// Returns whether the tets were given inside out.
bool orient_and_link_tetras(run_context& run) {
  const double volume = run.engine.volume6() / 6;
  run.volume = std::abs(volume);
  if (volume < 0) swap_elements_orientation(run.engine);
  run.engine.rebuild_node_tetras();
  if (!run.engine.rebuild_neighbors()) run.task().raise(messages::non_conformal_mesh);
  // Such a tet is its own neighbour, and rounding can give it a quality above 0.
  if (!std::all_of(run.engine.tets.begin(), run.engine.tets.end(), is_proper<4>)) {
    run.task().raise(messages::invalid_mesh);
  }
  return volume < 0;
}

/// Makes hard faces of the surface of the mesh and of the faces between colours. Returns all hard faces, or none
/// when the host has given them all.
face_list derive_boundary(run_context& run) {
  delaunay_mgr& engine = run.engine;
  face_list faces;
  for (tet_id t = 0; t < engine.tet_slots(); ++t) {
    for (unsigned side = 0; side < 4; ++side) {
      const tet_id other = engine.neighbors[t][side];
      if (other == no_id || (t < other && engine.colors[t] != engine.colors[other])) {
        faces.push_back(engine.face_nodes({t, side}));
      }
    }
  }
  const bool extended = engine.hard.add_hard_faces(faces, twins::ignore) > 0;
  run.measure_hard_entities();
  return extended ? engine.hard.faces.to_list() : face_list{};
}

/// Whether the tets at some inner node fall into several balls, as where two bodies overlap and share that node.
/// Moving or removing it would take care of one ball only.
bool has_shared_inner_node(mesh_store& store) {
  std::vector<std::uint32_t> tet_counts(store.node_slots());
  for (const node_id n : flat_ids(store.tets)) ++tet_counts[n];
  tet_list ball;
  for (node_id n = 0; n < store.node_slots(); ++n) {
    if (store.hard.has_node(n)) continue;
    get_ball(store, n, ball);
    if (ball.size() != tet_counts[n]) return true;
  }
  return false;
}

void measure_input_mesh(run_context& run, const face_list& faces) {
  run.engine.compute_qualities();
  run.data.initial_qmin = run.engine.min_quality();
  if (run.volume > 0) run.data.max_min_quality = compute_max_min_quality(run.engine.pos, faces);
  if (run.data.initial_qmin <= 0) run.task().raise(messages::invalid_mesh);
  if (!run.task().stopped() && has_shared_inner_node(run.engine)) run.task().raise(messages::non_conformal_mesh);
}

}  // namespace

std::optional<hand_over> optimize_input_mesh(run_context& run) {
  delaunay_mgr& engine = run.engine;
  const task_mgr& task = run.task();

  task.display(0, "Initialization.\n");
  if (!run.load_input_nodes() || !load_input_tetras(run)) return std::nullopt;
  const bool inside_out = orient_and_link_tetras(run);
  run.set_hard_entities(twins::ignore);
  face_list new_boundary = task.check_interrupt() ? face_list{} : derive_boundary(run);
  const face_list& faces = new_boundary.empty() ? run.input.faces : new_boundary;
  run.check_background_mesh();
  run.compute_hard_node_sizes(faces);
  compute_missing_metrics(engine);
  if (!task.has_error()) engine.rebuild_node_tree(run.input.repulsive_points);
  measure_input_mesh(run, faces);
  task.end_stage(stage::initialization);

  const stopwatch optim_clock;
  run.regularize_mesh();
  task.end_stage(stage::regularization);
  run.data.optim_time = optim_clock.seconds();

  run.begin_finalization();
  run.check_final_quality(messages::degenerate_in_given, messages::poor_quality_in_given);
  run.purge_unused_nodes();
  // Where the given mesh overlaps itself, a change in one layer can make a face that the other has already.
  if (!task.has_error() && !engine.rebuild_neighbors()) task.raise(messages::non_conformal_mesh);
  if (run.settings().compute_Qh_flag && !task.check_interrupt()) edge_length_histogram(engine, run.data.histogram_qh);
  if (inside_out || !run.settings().default_numbering_flag) swap_elements_orientation(engine);
  count_registered_entities(run);
  return hand_over{0, messages::no_memory_given_output, std::move(new_boundary)};
}

}  // namespace vx7::korvex
