// How the nodes, faces and edges of one tet are numbered.
#pragma once

#include <cassert>
#include <compare>

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex {

/// Face j is opposite node j. In this order its right-hand normal points into the tet, so that (node j, face j) is
/// the same tet with the same orientation.
inline constexpr std::array<std::array<unsigned, 3>, 4> face_corners{{{1, 2, 3}, {2, 0, 3}, {0, 1, 3}, {2, 1, 0}}};

inline constexpr std::array<std::array<unsigned, 2>, 6> edge_corners{{{1, 2}, {2, 0}, {0, 1}, {0, 3}, {1, 3}, {2, 3}}};

/// The two corners (k, l) that make (i, j, k, l) an even permutation. Crossing face l again and again turns around
/// edge (i, j) one way, crossing face k the other way.
constexpr std::array<unsigned, 2> other_corners(unsigned i, unsigned j) {
  constexpr unsigned shell_table[4][4] = {{0, 2, 3, 1}, {3, 0, 0, 2}, {1, 3, 0, 0}, {2, 0, 1, 0}};
  assert(i != j);
  return {shell_table[i][j], 6 - i - j - shell_table[i][j]};
}

constexpr faceT3 tetra_face_nodes(const tetra& t, unsigned side) {
  return {t[face_corners[side][0]], t[face_corners[side][1]], t[face_corners[side][2]]};
}

constexpr edge2 tetra_edge_nodes(const tetra& t, unsigned edge) {
  return {t[edge_corners[edge][0]], t[edge_corners[edge][1]]};
}

/// The tet that joins `apex` to a face; valid when the face's normal points towards the apex.
constexpr tetra cone(node_id apex, const faceT3& f) { return {apex, f[0], f[1], f[2]}; }

/// The place of `id` among the four nodes, or the four neighbours, of a tet. It must be there, and only once.
constexpr unsigned position_of(const std::array<std::uint32_t, 4>& ids, std::uint32_t id) {
  assert(holds(ids, id));
  return (ids[1] == id ? 1U : 0U) | (ids[2] == id ? 2U : 0U) | (ids[3] == id ? 3U : 0U);
}

/// Face `side` of a tet, the one opposite its node `side`. Its normal points into the tet.
struct face_code {
  std::uint64_t value = 0;

  constexpr face_code() = default;
  constexpr face_code(tet_id t, unsigned side) : value(std::uint64_t{t} * 4 + side) {}
  constexpr tet_id tet() const { return static_cast<tet_id>(value / 4); }
  constexpr unsigned side() const { return value % 4; }
  friend constexpr auto operator<=>(const face_code&, const face_code&) = default;
};

/// Edge `edge` of a tet, in the order of `edge_corners`.
struct edge_code {
  tet_id tet;
  unsigned edge;

  friend constexpr auto operator<=>(const edge_code&, const edge_code&) = default;
};

using face_code_list = std::vector<face_code>;

}  // namespace vx7::korvex
