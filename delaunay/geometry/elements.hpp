// Ids, and the elements made of them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "delaunay/geometry/vec3.hpp"

namespace vx7::elfes {

using edge2 = std::array<std::uint32_t, 2>;
using faceT3 = std::array<std::uint32_t, 3>;

}  // namespace vx7::elfes

namespace vx7::korvex {

using node_id = std::uint32_t;
using tet_id = std::uint32_t;
inline constexpr std::uint32_t no_id = 0xFFFFFFFF;

using elfes::edge2;
using elfes::faceT3;
/// Valid when det(p0 - p3, p1 - p3, p2 - p3) > 0.
using tetra = std::array<node_id, 4>;

using node_list = std::vector<node_id>;
using tet_list = std::vector<tet_id>;
using edge_list = std::vector<edge2>;
using face_list = std::vector<faceT3>;
/// Tets given by their nodes, as opposed to the ids of a `tet_list`.
using tet_block = std::vector<tetra>;

/// Coordinates, indexed by node.
using point_span = std::span<const vec3>;

template <std::size_t N>
constexpr bool holds(const std::array<node_id, N>& element, node_id node) {
  bool found = false;
  for (const node_id n : element) found |= n == node;
  return found;
}

/// Whether the nodes are all different and all set.
template <std::size_t N>
constexpr bool is_proper(const std::array<node_id, N>& element) {
  for (std::size_t i = 0; i < N; ++i) {
    if (element[i] == no_id) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (element[i] == element[j]) return false;
    }
  }
  return true;
}

constexpr edge2 sorted_edge(const edge2& e) { return {std::min(e[0], e[1]), std::max(e[0], e[1])}; }
constexpr edge2 reversed_edge(const edge2& e) { return {e[1], e[0]}; }

/// The nodes of an element in increasing order, whatever its orientation: a key for the element itself.
template <std::size_t N>
constexpr std::array<node_id, N> sorted_nodes(std::array<node_id, N> element) {
  std::ranges::sort(element);
  return element;
}

/// The corner of a triangle that is not on one of its sides. Ids wrap round, so the sum less the two is the third.
constexpr node_id far_corner(const faceT3& f, const edge2& side) { return f[0] + f[1] + f[2] - side[0] - side[1]; }

/// The sides of a triangle; side k is opposite node k.
constexpr std::array<edge2, 3> face_edges(const faceT3& f) { return {{{f[1], f[2]}, {f[2], f[0]}, {f[0], f[1]}}}; }

/// The edge that a triangle with a repeated node amounts to.
constexpr edge2 bare_edge(const faceT3& f) { return {f[0], f[0] != f[1] ? f[1] : f[2]}; }

/// The same oriented triangle, starting at its smallest node.
constexpr faceT3 smallest_first(const faceT3& f) {
  if (f[0] <= f[1] && f[0] <= f[2]) return f;
  return f[1] <= f[2] ? faceT3{f[1], f[2], f[0]} : faceT3{f[2], f[0], f[1]};
}

/// +1 for the same triangle, -1 for the same triangle turned over, 0 for another one.
constexpr int compare_faces(const faceT3& first, const faceT3& second) {
  const faceT3 f = smallest_first(first), g = smallest_first(second);
  if (f[0] != g[0]) return 0;
  if (f[1] == g[1] && f[2] == g[2]) return 1;
  return f[1] == g[2] && f[2] == g[1] ? -1 : 0;
}

/// The ids of a contiguous range of elements as one flat list.
template <class Elements>
auto flat_ids(Elements&& elements) {
  using element = std::remove_cvref_t<decltype(*elements.data())>;
  constexpr std::size_t nodes = std::tuple_size_v<element>;
  static_assert(sizeof(element) == nodes * sizeof(node_id), "the ids of one element lie side by side, and no more");
  return std::span(elements.empty() ? nullptr : elements.data()->data(), elements.size() * nodes);
}

static_assert(sizeof(vec3) == 3 * sizeof(double) && std::is_standard_layout_v<vec3>,
              "a point is its three coordinates");
inline std::span<const double> flat_coordinates(point_span pos) {
  return {reinterpret_cast<const double*>(pos.data()), pos.size() * 3};
}

}  // namespace vx7::korvex
