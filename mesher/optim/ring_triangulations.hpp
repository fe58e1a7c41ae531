// All the triangulations of the polygons of three to seven corners.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vx7::korvex {

inline constexpr std::size_t max_ring_size = 7;
inline constexpr std::size_t max_ring_triangles = 35;

/// Corners are positions in the ring, in increasing order.
using ring_triangle = std::array<std::uint8_t, 3>;
using ring_diagonal = std::array<std::uint8_t, 2>;

/// One triangulation of a ring of n corners. It uses the first n - 2 triangles and the first n - 3 diagonals.
struct ring_pattern {
  std::array<std::uint8_t, max_ring_size - 2> triangles;  ///< Indices into `ring_tables::triangles`.
  std::array<ring_diagonal, max_ring_size - 3> diagonals;
};

struct ring_tables {
  std::span<const ring_triangle> triangles;  ///< Every triple of corners, in lexicographic order.
  std::span<const ring_pattern> patterns;    ///< At most 42. Their order settles ties, so meshes depend on it.
};

/// Empty for a size that has no table.
ring_tables ring_triangulation_tables(std::size_t ring_size);

}  // namespace vx7::korvex
