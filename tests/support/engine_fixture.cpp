/*
 * Fills an engine for tests that call its operations directly. `load` takes over finished tets and
 * derives their links, hard faces and locator, while `triangulate` has the engine build the tets
 * from the nodes. Neither translates ids, so the engine must be empty at the start for node 0 of
 * the input to become node 0 of the engine.
 */
#include "support/engine_fixture.hpp"

#include <stdexcept>

namespace vx7::korvex::test {
namespace {

constexpr double box_factor = 3;

node_list add_nodes(mesh_store& store, const point_list& points, double size) {
  node_list nodes;
  for (const vec3& p : points) nodes.push_back(store.add_node(p, size));
  return nodes;
}

}  // namespace

void engine_fixture::load(const volume_mesh& mesh, double size) {
  const node_list nodes = add_nodes(engine, mesh.points, size);
  // The quality is computed from the positions, so the nodes must be in place before the tets.
  for (const tetra& t : mesh.tets) engine.new_tetra(t, 0, tetra_shape_quality(engine.pos, t));
  engine.rebuild_node_tetras();
  if (!engine.rebuild_neighbors()) throw std::invalid_argument("the tets do not form a conforming mesh");
  engine.hard.add_hard_faces(boundary_faces(mesh.tets), twins::ignore);
  engine.insert_mode = insertion_mode::keep_faces;
  engine.bbox = nodes_bbox(engine.pos, nodes);
  // The size comes from the largest extent, so the locator gets a cube even if the domain is thin.
  // For an extent of 1 the value passed is 1.5.
  engine.locator.rebuild(box3::around(engine.bbox.centre(), box_factor / 2 * max_coordinate(engine.bbox.extents())));
}

void engine_fixture::triangulate(const surface& shape, const edge_list& edges) {
  data.pos = to_matrix(shape.points);
  data.connectB = to_matrix(shape.faces);
  data.connectE = to_matrix(edges);
  const node_list nodes = add_nodes(engine, shape.points, 0);
  engine.hard.nodes.insert_list(nodes);
  engine.hard.add_hard_edges(edges, twins::keep);
  engine.hard.add_hard_faces(shape.faces, twins::keep);
  node_list steiner_nodes;
  // The faces and edges registered above do not shape this mesh; the call gets just the nodes and
  // their box. The list of Steiner nodes is dropped on return.
  engine.triangulate_nodes(nodes, nodes_bbox(engine.pos, nodes), {box_factor, 0, false}, steiner_nodes,
                           engine.task.stage_subtask(stage::front));
}

tet_list engine_fixture::live_tets() const {
  tet_list list;
  // Slots of deleted tets remain in the count and have to be skipped.
  for (tet_id t = 0; t < engine.tet_slots(); ++t) {
    if (!engine.is_deleted(t)) list.push_back(t);
  }
  return list;
}

tet_block engine_fixture::live_block() const {
  tet_block block;
  // Follows the order of live_tets, so entry i of both lists is the same tet.
  for (const tet_id t : live_tets()) block.push_back(engine.tets[t]);
  return block;
}

}  // namespace vx7::korvex::test
