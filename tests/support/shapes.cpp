/*
 * Makes the surfaces, point sets and tet meshes that tests feed to the mesher, and turns them into
 * its matrices. The solids are put together from triangles that wind counterclockwise seen from
 * outside, and a new piece must keep that winding. Nodes are known by their index in `points`, and
 * several functions compute such indices from the order in which points were added, so that order
 * must not change. Random shapes draw from a `dice` built from the caller's seed.
 */
#include "support/shapes.hpp"

#include <map>
#include <numbers>
#include <numeric>
#include <set>

#include "delaunay/geometry/primitives.hpp"
#include "delaunay/mesh/numbering.hpp"

namespace vx7::korvex::test {
namespace {

node_id add_point(surface& shape, const vec3& p) {
  shape.points.push_back(p);
  return static_cast<node_id>(shape.points.size() - 1);
}

/// Two triangles that share the diagonal ac.
void add_quad(surface& shape, node_id a, node_id b, node_id c, node_id d) {
  shape.faces.push_back({a, b, c});
  shape.faces.push_back({a, c, d});
}

void add_ring(surface& shape, unsigned sides, double angle, double z) {
  // The nodes run counterclockwise seen from above and get consecutive ids. `add_wall` relies on
  // both, and on the next ring having as many sides and following at once.
  for (unsigned i = 0; i < sides; ++i) {
    const double a = angle + 2 * std::numbers::pi * i / sides;
    add_point(shape, {std::cos(a), std::sin(a), z});
  }
}

/// The wall between the ring that starts at node `lower` and the next one.
void add_wall(surface& shape, node_id lower, unsigned sides) {
  for (unsigned i = 0; i < sides; ++i) {
    // The remainder closes the ring: with `lower` 0 and 3 sides, i = 2 gives the quad 2, 0, 3, 5.
    const node_id a = lower + i, b = lower + (i + 1) % sides;
    add_quad(shape, a, b, b + sides, a + sides);
  }
}

surface icosahedron() {
  constexpr double g = std::numbers::phi;
  // clang-format off
  const surface shape{
      {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
       {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}},
      {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
       {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
       {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}}};
  // clang-format on
  return transformed(shape, normalized);
}

void subdivide_on_sphere(surface& shape) {
  // Keyed by the sorted edge, so that the two faces at an edge, which run along it in opposite
  // directions, share one midpoint. With two, the surface would come apart there.
  std::map<edge2, node_id> midpoints;
  const auto midpoint = [&](node_id a, node_id b) {
    const auto [entry, fresh] = midpoints.try_emplace(sorted_edge({a, b}));
    if (fresh) entry->second = add_point(shape, normalized(shape.points[a] + shape.points[b]));
    return entry->second;
  };
  face_list finer;
  for (const auto& [a, b, c] : shape.faces) {
    const node_id ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
    // Three corner triangles and the middle one, each wound like the parent. They go to a new list
    // because the loop still reads the old one. The faces of a ball thus number 20, 80, 320.
    finer.insert(finer.end(), {{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}});
  }
  shape.faces = std::move(finer);
}

}  // namespace

vec3 dice::direction() {
  for (;;) {
    const vec3 p = point(-1, 1);
    // Points outside the ball are drawn again, or directions towards the corners of the cube would
    // be favoured; points near the centre are too short to normalise well.
    if (norm2(p) > 0.01 && norm2(p) < 1) return normalized(p);
  }
}

point_list random_points(std::size_t count, std::uint32_t seed) {
  dice draw(seed);
  point_list points(count);
  for (vec3& p : points) p = draw.point();
  return points;
}

point_list lattice_points(unsigned n) {
  point_list points;
  for (double z = 0; z <= n; ++z) {
    for (double y = 0; y <= n; ++y) {
      // x runs fastest, so the node at (x, y, z) has the id x + y(n + 1) + z(n + 1)^2, from which
      // `tet_grid` derives its strides.
      for (double x = 0; x <= n; ++x) points.push_back(vec3{x, y, z} / n);
    }
  }
  return points;
}

point_list sphere_points(std::size_t count, std::uint32_t seed) {
  dice draw(seed);
  point_list points(count);
  for (vec3& p : points) p = draw.direction();
  return points;
}

surface cube_grid(unsigned n) {
  surface shape;
  // Keyed by the whole-number coordinates before the division by n, so that sides of the cube
  // share the nodes on their common edges. For n = 2 this gives 26 nodes, not 54.
  std::map<std::array<double, 3>, node_id> ids;
  for (unsigned axis = 0; axis < 3; ++axis) {
    for (const unsigned level : {0U, n}) {
      const auto node = [&](unsigned u, unsigned v) {
        // Exchanging the two directions mirrors the quads of the lower side, so that they face
        // outwards like those of the upper one.
        if (level == 0) std::swap(u, v);
        vec3 p;
        p[axis] = level;
        p[(axis + 1) % 3] = u;
        p[(axis + 2) % 3] = v;
        const auto [entry, fresh] = ids.try_emplace({p.x, p.y, p.z});
        if (fresh) entry->second = add_point(shape, p / n);
        return entry->second;
      };
      for (unsigned u = 0; u < n; ++u) {
        for (unsigned v = 0; v < n; ++v) {
          const node_id a = node(u, v), b = node(u + 1, v), c = node(u + 1, v + 1), d = node(u, v + 1);
          add_quad(shape, a, b, c, d);
        }
      }
    }
  }
  return shape;
}

surface ball(unsigned subdivisions) {
  surface shape = icosahedron();
  for (unsigned i = 0; i < subdivisions; ++i) subdivide_on_sphere(shape);
  return shape;
}

surface twisted_prism(unsigned sides, double angle) {
  surface shape;
  add_ring(shape, sides, 0, 0);
  add_ring(shape, sides, angle, 1);
  add_wall(shape, 0, sides);
  // Both caps are fans from the first node of their ring, wound in opposite senses so that each
  // faces outwards. For 3 sides they are 0, 2, 1 and 3, 4, 5.
  for (node_id i = 1; i + 1 < sides; ++i) {
    shape.faces.push_back({0, i + 1, i});
    shape.faces.push_back({sides, sides + i, sides + i + 1});
  }
  return shape;
}

surface cylinder(unsigned sides, unsigned layers, double height) {
  surface shape;
  // One ring more than there are layers, and `layers` must not be 0, since the height is divided
  // by it.
  for (unsigned k = 0; k <= layers; ++k) add_ring(shape, sides, 0, height * k / layers);
  for (unsigned k = 0; k < layers; ++k) add_wall(shape, k * sides, sides);
  const node_id bottom = add_point(shape, {0, 0, 0}), top = add_point(shape, {0, 0, height});
  for (node_id i = 0; i < sides; ++i) {
    const node_id next = (i + 1) % sides;
    shape.faces.push_back({bottom, next, i});
    shape.faces.push_back({top, layers * sides + i, layers * sides + next});
  }
  return shape;
}

vec3 rotated(const vec3& p, const vec3& axis, double angle) {
  // Only the part of p across the axis turns; the part along it stays. The axis may have any
  // length but 0.
  const vec3 u = normalized(axis), along = u * dot(u, p);
  return along + (p - along) * std::cos(angle) + cross(u, p) * std::sin(angle);
}

surface flipped(surface shape) {
  for (faceT3& f : shape.faces) std::swap(f[1], f[2]);
  return shape;
}

surface reordered(surface shape, std::uint32_t seed) {
  std::vector<node_id> new_ids(shape.points.size());
  std::iota(new_ids.begin(), new_ids.end(), 0);
  dice draws(seed);
  // Shuffles by swapping each last open place with one drawn from the places up to it. `new_ids`
  // maps old ids to new ones, so points and faces must both go through it.
  for (std::size_t i = new_ids.size(); i > 1; --i) std::swap(new_ids[i - 1], new_ids[draws.below(i)]);
  point_list points(shape.points.size());
  for (node_id n = 0; n < points.size(); ++n) points[new_ids[n]] = shape.points[n];
  for (faceT3& f : shape.faces) {
    for (node_id& n : f) n = new_ids[n];
  }
  shape.points = std::move(points);
  return shape;
}

surface joined(surface first, const surface& second) {
  const auto offset = static_cast<node_id>(first.points.size());
  first.points.insert(first.points.end(), second.points.begin(), second.points.end());
  for (const auto& [a, b, c] : second.faces) first.faces.push_back({a + offset, b + offset, c + offset});
  return first;
}

surface unmerged(const surface& shape) {
  surface soup;
  for (const faceT3& f : shape.faces) {
    // No two faces share a node afterwards: the 20 faces of `ball(0)` get 60 points.
    const auto first = static_cast<node_id>(soup.points.size());
    for (const node_id n : f) soup.points.push_back(shape.points[n]);
    soup.faces.push_back({first, first + 1, first + 2});
  }
  return soup;
}

double enclosed_volume(const surface& shape) {
  const point_list& p = shape.points;
  double volume6 = 0;
  // Sums signed tets from each face to node 0. On a closed, evenly wound surface the parts outside
  // cancel, and `flipped` changes the sign of the result.
  for (const auto& [a, b, c] : shape.faces) volume6 += tetra_volume6(p[a], p[b], p[c], p[0]);
  return volume6 / 6;
}

volume_mesh tet_grid(unsigned n, double jitter, std::uint32_t seed) {
  volume_mesh mesh{lattice_points(n), {}};
  const node_id far_corner = 1 + (n + 1) + (n + 1) * (n + 1);
  for (node_id corner = 0; corner < mesh.points.size(); ++corner) {
    // Nodes on the upper sides start no cell. For n = 2, 8 of the 27 nodes do, which makes 48
    // tets.
    if (max_coordinate(mesh.points[corner]) == 1) continue;
    // One tet for each order in which a path along the edges of the cell can take the three axes.
    std::array<node_id, 3> strides{1, n + 1, (n + 1) * (n + 1)};
    // The strides must start in increasing order for the loop to reach all six orders. For n = 2,
    // the first path from corner 0 visits 0, 1, 4, 13.
    do {
      tetra t{corner, corner + strides[0], corner + strides[0] + strides[1], corner + far_corner};
      if (tetra_volume6(mesh.points, t) < 0) std::swap(t[1], t[2]);
      mesh.tets.push_back(t);
    } while (std::next_permutation(strides.begin(), strides.end()));
  }
  dice draw(seed);
  for (vec3& p : mesh.points) {
    // Only inner nodes move, so the cube keeps its shape. This comes after the tets are made,
    // since the cells are found by exact coordinates; `jitter` is in cell widths.
    if (min_coordinate(p) > 0 && max_coordinate(p) < 1) p += draw.point(-jitter, jitter) / n;
  }
  return mesh;
}

face_list boundary_faces(std::span<const tetra> tets) {
  std::set<faceT3> unpaired;
  for (const tetra& t : tets) {
    for (unsigned side = 0; side < 4; ++side) {
      const auto [a, b, c] = tetra_face_nodes(t, side);
      // The second tet at a face sees it in the reverse winding, so storing the reverse lets that
      // tet find and erase it. What remains belongs to one tet, wound opposite to
      // `tetra_face_nodes`.
      if (unpaired.erase(smallest_first({a, b, c})) == 0) unpaired.insert(smallest_first({a, c, b}));
    }
  }
  return {unpaired.begin(), unpaired.end()};
}

dense2D<double> to_matrix(const point_list& points) {
  dense2D<double> matrix;
  for (const vec3& p : points) matrix.push_back({p.x, p.y, p.z});
  return matrix;
}

point_list to_points(const dense2D<double>& pos) {
  point_list points(pos.cols());
  for (std::size_t j = 0; j < points.size(); ++j) points[j] = {pos(0, j), pos(1, j), pos(2, j)};
  return points;
}

mesher::data_type domain_data(const surface& shape) { return {to_matrix(shape.points), to_matrix(shape.faces)}; }

mesher::data_type mesh_data(const volume_mesh& mesh) {
  mesher::data_type data;
  data.pos = to_matrix(mesh.points);
  data.connectM = to_matrix(mesh.tets);
  return data;
}

mesher::data_type hull_data(const point_list& points) {
  mesher::data_type data;
  data.pos = to_matrix(points);
  data.isolated_nodes.resize(points.size());
  // Each point is named as an isolated node, since no face or edge refers to it.
  std::iota(data.isolated_nodes.begin(), data.isolated_nodes.end(), 0U);
  return data;
}

}  // namespace vx7::korvex::test
