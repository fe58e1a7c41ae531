/*
 * Lists the input's faces, edges and nodes that the mesh lacks, and spreads recorded intersections
 * from nodes to hard edges, then from edges to hard faces.
 */
#include "mesher/recovery/missing_entities.hpp"

namespace vx7::korvex {

missing_entities list_missing_entities(mesh_store& store, const hard_input& input) {
  missing_entities missing;
  for (const faceT3& f : input.faces) {
    if (find_tetra_with_face(store, f) != no_id) continue;
    if (is_proper(f)) {
      missing.faces.pending.push_back(f);
    } else {
      missing.edges.pending.push_back(bare_edge(f));
    }
  }
  for (const edge2& e : input.edges) {
    if (find_tetra_with_edge(store, e) == no_id) missing.edges.pending.push_back(e);
  }

  const auto add_missing_nodes = [&](std::span<const node_id> nodes) {
    for (const node_id n : nodes) {
      if (!store.in_mesh(n) && store.marks.visit(n)) missing.nodes.push_back(n);
    }
  };
  // One round of marks spans the three calls below, so a node shared by several missing entities
  // is listed once.
  store.marks.next();
  add_missing_nodes(input.isolated_nodes);
  // Found entities are passed over, since their nodes are in the mesh.
  add_missing_nodes(flat_ids(missing.faces.pending));
  add_missing_nodes(flat_ids(missing.edges.pending));
  return missing;
}

void extend_intersecting_entities(mesh_store& store) {
  hard_entity_set& intersecting = store.intersecting;
  if (intersecting.nodes.empty() && intersecting.edges.empty()) return;
  store.hard.edges.for_each([&](const auto& edge) {
    if (intersecting.count_hard_nodes(edge.key) > 0) intersecting.record_edge(edge.key);
  });
  // Must follow the edge pass, whose records it reads: with node 1 recorded and (1, 2) a hard
  // edge, face (1, 2, 3) is added too.
  store.hard.faces.for_each([&](const auto& face) {
    const std::array<edge2, 3> sides = face_edges(face.key);
    if (std::any_of(sides.begin(), sides.end(), [&](const edge2& e) { return intersecting.edges.contains(e); })) {
      intersecting.record_face(face.key);
    }
  });
}

}  // namespace vx7::korvex
