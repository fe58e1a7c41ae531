// The 2-3 flip: the face between two tets gives way to the edge between their apexes.
#pragma once

#include "delaunay/mesh/mesh_store.hpp"

namespace vx7::korvex {

/// The three tets that would replace the two at an inner face (a, b, c), from its apex p to the apex q behind it, and
/// their shape qualities. Tet i is the one at the edge opposite corner i of the face: (p, q, b, c), (p, q, c, a) and
/// (p, q, a, b). All three are valid just when pq crosses the face.
struct flip_2_3 {
  std::array<tetra, 3> tets;
  std::array<double, 3> qualities;
};

/// Whether the face may go, and what the flip is worth, is the caller's business.
flip_2_3 measure_flip_2_3(const mesh_store& store, face_code face);

}  // namespace vx7::korvex
