/*
 * Copies the listed tets, numbers their nodes compactly and derives the adjacency tables from the
 * result.
 */
#include "mesher/refine/pass_mesh.hpp"

#include "delaunay/mesh/topology.hpp"

namespace vx7::korvex {

void pass_mesh::build(const tet_mesh& mesh, std::span<const tet_id> list) {
  gather_tetras(mesh, list, tets);
  compact_indices(flat_ids(tets), nodes, local_index_);
  // By now `tets` holds local ids, which index both tables.
  const connectivity elements{flat_ids(tets), std::tuple_size_v<tetra>};
  get_node_elements(elements, node_tets);
  get_node_graph(elements, node_tets, graph);
}

}  // namespace vx7::korvex
