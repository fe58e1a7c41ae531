/*
 * Copies the host's matrices into lists of fixed-size id arrays and brings the sizes to the
 * engine's unit. A later renumbering moves ids and sizes together, so that they keep agreeing.
 */
#include "mesher/pipeline/mesh_input.hpp"

#include "containers/gridkit.hpp"

namespace vx7::korvex {
namespace {

template <std::size_t N>
std::vector<std::array<node_id, N>> columns_of(const dense2D<unsigned>& matrix) {
  std::vector<std::array<node_id, N>> columns(matrix.cols());
  for (std::size_t j = 0; j < columns.size(); ++j) columns[j] = column_of<N>(matrix, j);
  return columns;
}

}  // namespace

mesh_input::mesh_input(const mesher::data_type& data, const length_unit& unit)
    : node_count(static_cast<node_id>(data.pos.cols())),
      faces(columns_of<3>(data.connectB)),
      edges(columns_of<2>(data.connectE)),
      isolated_nodes(data.isolated_nodes.begin(), data.isolated_nodes.end()),
      repulsive_points(data.repulsive_points.begin(), data.repulsive_points.end()),
      background(columns_of<4>(data.background_mesh)),
      sizes(data.metrics.begin(), data.metrics.end()) {
  // Nodes beyond the host's last size get 0, which the conversion leaves at 0.
  sizes.resize(node_count);
  for (double& size : sizes) size = unit.to_engine(size);
}

// `new_order` must hold each id below `node_count` exactly once, or slots of `inverse` stay unset.
void mesh_input::renumber_data_nodes(node_list new_order) {
  node_list inverse(node_count);
  std::vector<double> ordered_sizes(node_count);
  for (node_id n = 0; n < node_count; ++n) {
    // For the order {2, 0, 1} the inverse is {1, 2, 0}: a face's id 2 becomes 0.
    inverse[new_order[n]] = n;
    ordered_sizes[n] = sizes[new_order[n]];
  }
  for (const std::span<node_id> ids : {flat_ids(faces), flat_ids(edges), flat_ids(background),
                                       std::span(isolated_nodes), std::span(repulsive_points)}) {
    gridkit::change_indices(ids, inverse);
  }
  sizes = std::move(ordered_sizes);
  // Replaces any earlier order without composing the two, so the ids must still be the host's on
  // entry.
  order = std::move(new_order);
}

}  // namespace vx7::korvex
