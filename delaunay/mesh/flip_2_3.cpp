/*
 * Works out a 2-3 flip without making it: the store is only read.
 */
#include "delaunay/mesh/flip_2_3.hpp"

namespace vx7::korvex {

flip_2_3 measure_flip_2_3(const mesh_store& store, face_code face) {
  const node_id p = store.apex(face), q = store.apex(store.mirror(face));
  const auto [a, b, c] = store.face_nodes(face);
  // The face's edges are taken in cyclic order, so the three tets turn alike.
  flip_2_3 flip{{{{p, q, b, c}, {p, q, c, a}, {p, q, a, b}}}, {}};
  for (unsigned i = 0; i < 3; ++i) flip.qualities[i] = tetra_shape_quality(store.pos, flip.tets[i]);
  return flip;
}

}  // namespace vx7::korvex
