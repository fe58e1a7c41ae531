// From the engine's mesh to the host's record.
#pragma once

#include "mesher/pipeline/run_context.hpp"

namespace vx7::korvex {

struct hand_over {
  node_id kept_nodes;    ///< The first nodes are copied from the host's own `pos`, the others from the engine.
  message no_memory;     ///< What to raise when that fails.
  face_list boundary{};  ///< Replaces `connectB` unless it is empty.
};

/// Gives the host the mesh, all of it or nothing. Only `pos` and `connectB` are copied; the other arrays change owner.
void fill_output(run_context& run, const hand_over& plan);

/// Turns every tet inside out by exchanging its nodes 1 and 2.
void swap_elements_orientation(tet_mesh& mesh);

/// Counts the metric length of every edge of the domain.
void edge_length_histogram(const mesh_store& store, auxlib::histogram& histogram);

/// The best quality that the worst tet can have in a mesh with these faces.
double compute_max_min_quality(point_span pos, std::span<const faceT3> faces);

}  // namespace vx7::korvex
