// The ways in which Steiner nodes cut tets up. Each appends to a block; whether the tets are valid is for the caller to
// find out.
#pragma once

#include "delaunay/mesh/topology.hpp"

namespace vx7::korvex {

/// Three tets, for a node `p` on a face.
inline void split_tet_by_face_point(const tet_mesh& mesh, face_code face, node_id p, tet_block& block) {
  for (unsigned side = 0; side < 4; ++side) {
    if (side != face.side()) block.push_back(cone(p, mesh.face_nodes({face.tet(), side})));
  }
}

/// Five tets, for a node `p` on the face `exit` and a node `q` on the face `entry` of the same tet.
inline void split_tet_by_segment(const tet_mesh& mesh, face_code exit, face_code entry, node_id p, node_id q,
                                 tet_block& block) {
  assert(exit.tet() == entry.tet() && exit != entry);
  for (unsigned side = 0; side < 4; ++side) {
    if (side != exit.side() && side != entry.side()) block.push_back(cone(p, mesh.face_nodes({exit.tet(), side})));
  }
  const faceT3 f = mesh.face_nodes(entry);
  for (unsigned k = 0; k < 3; ++k) block.push_back({p, q, f[k], f[(k + 1) % 3]});
}

/// Two tets for each of a closed shell, for a node `n` on its edge.
inline void split_edge_star(const edge2& edge, std::span<const node_id> ring, node_id n, tet_block& block) {
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const node_id from = ring[i], to = ring[(i + 1) % ring.size()];
    block.push_back({n, edge[0], from, to});
    block.push_back({edge[1], n, from, to});
  }
}

}  // namespace vx7::korvex
