/*
 * Hands the finished mesh over to the host's record and holds the measurements and the orientation
 * change that go with it. The two arrays that need fresh memory are built first, so a failed
 * allocation ends the hand-over before anything else is touched. After that the sizes go back to
 * the host's unit, the engine's arrays are shared out, and the counts and the quality histogram
 * are filled from them.
 */
#include "mesher/pipeline/output.hpp"

namespace vx7::korvex {
namespace {

template <class T>
dense2D<T> make_matrix(std::size_t rows, std::size_t cols) {
  dense2D<T> matrix(rows, cols);
  // A matrix of the wrong width is the sign of a failed allocation; throwing lets `try_allocate`
  // report it.
  if (matrix.cols() != cols) throw std::bad_alloc();
  return matrix;
}

dense2D<double> gather_nodes(const run_context& run, node_id kept_nodes) {
  dense2D<double> pos = make_matrix<double>(3, run.engine.node_slots());
  for (node_id n = 0; n < pos.cols(); ++n) {
    // A kept node takes the host's own coordinates, which spares it the rounding of a trip through
    // the engine's unit.
    const vec3 p = n < kept_nodes ? point_of(run.data.pos, n) : run.unit.to_host(run.engine.pos[n]);
    for (unsigned axis = 0; axis < 3; ++axis) pos(axis, n) = p[axis];
  }
  return pos;
}

dense2D<unsigned> faces_to_connectivity(const face_list& faces) {
  dense2D<unsigned> matrix = make_matrix<unsigned>(3, faces.size());
  const auto ids = flat_ids(faces);
  std::copy(ids.begin(), ids.end(), matrix.data());
  return matrix;
}

}  // namespace

void fill_output(run_context& run, const hand_over& plan) {
  mesher::data_type& data = run.data;
  delaunay_mgr& engine = run.engine;

  // New storage, since other records may share the host's.
  const bool allocated = run.task().try_allocate(plan.no_memory, [&] {
    // Both matrices are complete before either member is assigned, and `gather_nodes` still reads
    // the old `pos`.
    const dense2D<unsigned> boundary = plan.boundary.empty() ? data.connectB : faces_to_connectivity(plan.boundary);
    data.pos = gather_nodes(run, plan.kept_nodes);
    data.connectB = boundary;
  });
  if (!allocated) return;

  for (double& size : engine.sizes) size = run.unit.to_host(size);
  data.connectM = engine.tets.share();
  data.neighbors = engine.neighbors.share();
  data.colors = engine.colors.share().as_vector();
  data.shape_qualities = engine.qualities.share().as_vector();
  data.ancestors = engine.node_tets.share().as_vector();
  data.metrics = engine.sizes.share().as_vector();

  data.volume = run.unit.volume_to_host(run.volume);
  data.nb_tets = engine.tet_slots();
  data.nb_total_nodes = engine.node_slots();
  data.nb_nodes = static_cast<unsigned>(engine.nodes_in_mesh());
  // Colours count from 0, so 0, 0, 2 give three subdomains even though 1 is unused.
  if (!data.colors.empty()) data.nb_subdomains = *std::max_element(data.colors.begin(), data.colors.end()) + 1;
  data.histogram_qs.process(data.shape_qualities);
}

void swap_elements_orientation(tet_mesh& mesh) {
  for (tetra& nodes : mesh.tets) std::swap(nodes[1], nodes[2]);
  // Neighbours are stored by side, so they must follow the exchange of the nodes.
  for (neighbor_set& around : mesh.neighbors) std::swap(around[1], around[2]);
}

void edge_length_histogram(const mesh_store& store, auxlib::histogram& histogram) {
  // Bit 4i + j of a tet tells that its edge from corner i to corner j has been counted.
  std::vector<std::uint16_t> counted(store.tet_slots());
  // Both directions are set because another tet may hold the two nodes in the opposite order. Edge
  // 0-1 sets bits 1 and 4; the highest bit in use is 14, which fits 16 bits.
  const auto bits_of = [](unsigned i, unsigned j) { return (1U << (4 * i + j)) | (1U << (4 * j + i)); };

  edge_shell shell;
  for (tet_id t = 0; t < store.tet_slots(); ++t) {
    if (!store.in_domain(t)) continue;
    for (const auto& [i, j] : edge_corners) {
      if ((counted[t] & bits_of(i, j)) != 0) continue;
      const node_id a = store.tets[t][i], b = store.tets[t][j];
      histogram.process(store.edge_length_ratio(a, b));
      walk_shell(store, {a, b}, t, shell);
      for (const tet_id s : shell.tets) {
        counted[s] |= bits_of(position_of(store.tets[s], a), position_of(store.tets[s], b));
      }
    }
  }
}

// No tet on a face can beat the best quality that the face's shape permits, so the worst face
// bounds the whole mesh. Faces that repeat a node are skipped, and without any proper face the
// result is 1.
double compute_max_min_quality(point_span pos, std::span<const faceT3> faces) {
  double lowest = 1;
  for (const faceT3& f : faces) {
    if (is_proper(f)) lowest = std::min(lowest, best_tetra_quality(triangle_shape_quality(pos, f)));
  }
  return lowest;
}

}  // namespace vx7::korvex
