#pragma once

#include <vx7/korvex.hpp>

#include "mesher/pipeline/length_unit.hpp"
#include "mesher/recovery/delaunay_th4_bdry.hpp"

namespace vx7::korvex {

/// A private copy of what the host gave, in the engine's numbering and unit of length. The host's arrays are never
/// written to, so they are intact however a run ends, and may be shared with runs in other threads.
struct mesh_input {
  mesh_input(const mesher::data_type& data, const length_unit& unit);

  node_id node_count;
  face_list faces;
  edge_list edges;
  node_list isolated_nodes;
  node_list repulsive_points;
  tet_block background;
  std::vector<double> sizes;  ///< One per node; 0 where the host gave none.

  /// The host's id of each node; empty while the two numberings are the same.
  node_list order;

  node_id host_id(node_id n) const { return n < order.size() ? order[n] : n; }
  hard_input hard_entities() const { return {faces, edges, isolated_nodes}; }

  /// Moves to the numbering in which node i is the host's node `new_order[i]`.
  void renumber_data_nodes(node_list new_order);
};

/// Column `j` of a matrix of N rows.
template <std::size_t N>
std::array<node_id, N> column_of(const dense2D<unsigned>& matrix, std::size_t j) {
  std::array<node_id, N> column;
  std::copy_n(matrix.col(j), N, column.begin());
  return column;
}

inline vec3 point_of(const dense2D<double>& pos, std::size_t j) { return {pos(0, j), pos(1, j), pos(2, j)}; }

}  // namespace vx7::korvex
