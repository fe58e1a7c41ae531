// Inputs for tests, benchmarks and fuzzers. They need only header-only geometry and the public interface.
#pragma once

#include <random>
#include <vx7/korvex.hpp>

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex::test {

/// Seeded draws that are the same with every standard library.
class dice {
 public:
  explicit dice(std::uint32_t seed) : engine_(seed) {}

  /// In [0, n).
  std::uint32_t below(std::size_t n) { return static_cast<std::uint32_t>(engine_() % n); }
  /// In [lo, hi).
  double real(double lo = 0, double hi = 1) { return lo + (hi - lo) * (static_cast<double>(engine_()) * 0x1p-32); }
  /// In the cube [lo, hi)^3.
  vec3 point(double lo = 0, double hi = 1) { return {real(lo, hi), real(lo, hi), real(lo, hi)}; }
  /// On the unit sphere.
  vec3 direction();

 private:
  std::mt19937 engine_;
};

using point_list = std::vector<vec3>;

/// Uniform in the unit cube.
point_list random_points(std::size_t count, std::uint32_t seed = 1);
/// The (n + 1)^3 corners of n^3 cells that fill the unit cube; x runs fastest, then y.
point_list lattice_points(unsigned n);
/// Uniform on the unit sphere.
point_list sphere_points(std::size_t count, std::uint32_t seed = 1);

/// Triangles over points. The builders give closed surfaces whose right-hand normals point outwards.
struct surface {
  point_list points;
  face_list faces;
};

/// The unit cube, each side cut into n x n squares of two triangles: the boundary of `tet_grid(n)`.
surface cube_grid(unsigned n);
/// The unit sphere as 20 x 4^subdivisions triangles.
surface ball(unsigned subdivisions);
/// A prism of radius 1 between z = 0 and z = 1 whose top is turned by `angle`. For an angle in (0, pi - 2 pi / sides)
/// the diagonals of its walls fold inwards; with 3 sides it then cannot be meshed without a Steiner node.
surface twisted_prism(unsigned sides, double angle);
/// A cylinder of radius 1 from z = 0 to `height`, each cap a fan around its centre.
surface cylinder(unsigned sides, unsigned layers, double height);

/// A surface or a volume mesh with `map` applied to each point.
template <class Shape, class Map>
Shape transformed(Shape shape, Map map) {
  for (vec3& p : shape.points) p = map(p);
  return shape;
}

/// Scaled about the origin, then moved.
template <class Shape>
Shape placed(Shape shape, double scale, const vec3& offset = {}) {
  return transformed(std::move(shape), [&](const vec3& p) { return p * scale + offset; });
}

/// `p` to the precision of a float, as files in single precision have it.
inline vec3 rounded_to_float(const vec3& p) {
  return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

/// `p` turned about `axis`, which passes through the origin.
vec3 rotated(const vec3& p, const vec3& axis, double angle);

/// With every triangle turned over, as the wall of a void is.
surface flipped(surface shape);
/// With its nodes numbered in an order drawn from `seed`.
surface reordered(surface shape, std::uint32_t seed);
/// Both surfaces, the nodes of `second` numbered after those of `first`.
surface joined(surface first, const surface& second);
/// The same triangles with three nodes of their own each, as a file of loose triangles gives them.
surface unmerged(const surface& shape);

/// Positive when the normals point outwards.
double enclosed_volume(const surface& shape);

/// Valid tets over points.
struct volume_mesh {
  point_list points;
  tet_block tets;
};

/// The unit cube over `lattice_points(n)`, six tets to a cell. Inner nodes move on each axis by up to `jitter` times
/// the side of a cell; below 1/6 no tet can turn over.
volume_mesh tet_grid(unsigned n, double jitter = 0, std::uint32_t seed = 1);

/// The faces that only one tet has, with outward normals.
face_list boundary_faces(std::span<const tetra> tets);

dense2D<double> to_matrix(const point_list& points);

template <std::size_t N>
dense2D<unsigned> to_matrix(const std::vector<std::array<node_id, N>>& elements) {
  dense2D<unsigned> matrix;
  for (const auto& element : elements) matrix.push_back(element);
  return matrix;
}

point_list to_points(const dense2D<double>& pos);

/// The columns of a matrix with N rows.
template <std::size_t N>
std::vector<std::array<node_id, N>> to_elements(const dense2D<unsigned>& matrix) {
  std::vector<std::array<node_id, N>> elements(matrix.cols());
  for (std::size_t j = 0; j < elements.size(); ++j) std::copy_n(matrix.col(j), N, elements[j].begin());
  return elements;
}

/// The input of mode 0: the domain that a surface bounds.
mesher::data_type domain_data(const surface& shape);
/// The input of mode 1: a mesh to optimise.
mesher::data_type mesh_data(const volume_mesh& mesh);
/// The input of mode 2: every point an isolated node.
mesher::data_type hull_data(const point_list& points);

}  // namespace vx7::korvex::test
