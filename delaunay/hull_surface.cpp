#include "delaunay/hull_surface.hpp"

#include <limits>

#include "delaunay/geometry/exact.hpp"

namespace vx7::korvex {

// A unit in the last place of a coordinate is at most epsilon times it, and moves the point off the plane by that much
// times the normal's share of the axis. Each of the four may have moved so, and the plane with three of them; eight
// such moves leave room for that tilt and for the rounding of the height itself.
int side_beyond_rounding(const vec3& a, const vec3& b, const vec3& c, const vec3& d) {
  constexpr double moves_allowed = 8 * std::numeric_limits<double>::epsilon();
  const vec3 normal = normalized(cross(b - a, c - a));
  const auto move = [&](const vec3& v) {
    return std::abs(normal.x * v.x) + std::abs(normal.y * v.y) + std::abs(normal.z * v.z);
  };
  const double height = dot(d - a, normal), rounding = moves_allowed * (move(a) + move(b) + move(c) + move(d));
  return std::abs(height) > rounding ? (height > 0 ? 1 : -1) : 0;
}

bool is_flat_to_rounding(point_span pos, const tetra& t) {
  unsigned largest = 0;
  double largest_area = -1;
  for (unsigned side = 0; side < 4; ++side) {
    const faceT3 f = tetra_face_nodes(t, side);
    const double area = norm2(cross(pos[f[1]] - pos[f[0]], pos[f[2]] - pos[f[0]]));
    if (area > largest_area) std::tie(largest, largest_area) = std::pair(side, area);
  }
  const faceT3 f = tetra_face_nodes(t, largest);
  return side_beyond_rounding(pos[f[0]], pos[f[1]], pos[f[2]], pos[t[largest]]) == 0;
}

bool dents(point_span pos, const edge2& e, const surface_face& face, node_id twin_far, flatness flat) {
  const vec3 &a = pos[e[0]], &b = pos[e[1]], &far = pos[face.nodes[2]], &other = pos[twin_far];
  const int side = flat == flatness::exact ? orient_sign(other, a, b, far) : side_beyond_rounding(a, b, far, other);
  if (side != 0) return side < 0;
  // On the plane, the far corners lie on one side of the edge where the faces fold, which the plane through the edge
  // and the corner of the tet behind tells exactly.
  const vec3& apex = pos[face.apex];
  return orient_sign(far, a, b, apex) == orient_sign(other, a, b, apex);
}

bool is_closed_and_convex(point_span pos, std::span<const surface_face> faces, flatness flat, const task_mgr& task) {
  struct side {
    edge2 nodes;  ///< In the order of its face.
    std::uint32_t face;
  };
  std::vector<side> sides;
  for (std::uint32_t i = 0; i < faces.size(); ++i) {
    const auto& [a, b, c] = faces[i].nodes;
    sides.insert(sides.end(), {{{a, b}, i}, {{b, c}, i}, {{c, a}, i}});
  }
  if (!interruptible_sort(sides, task, {}, &side::nodes)) return false;
  constexpr std::uint32_t sides_between_polls = 1 << 11;
  interrupt_poll poll(task, sides_between_polls);
  for (std::size_t i = 0; i < sides.size(); ++i) {
    if (poll.stop()) return false;
    const side& s = sides[i];
    if (i + 1 < sides.size() && sides[i + 1].nodes == s.nodes) return false;
    const auto twin = std::ranges::lower_bound(sides, reversed_edge(s.nodes), {}, &side::nodes);
    if (twin == sides.end() || twin->nodes != reversed_edge(s.nodes)) return false;
    // The face turned so that the edge comes first and its far corner last.
    surface_face face = faces[s.face];
    while (face.nodes[0] != s.nodes[0]) std::rotate(face.nodes.begin(), face.nodes.begin() + 1, face.nodes.end());
    if (dents(pos, s.nodes, face, far_corner(faces[twin->face].nodes, s.nodes), flat)) return false;
  }
  return !faces.empty();
}

}  // namespace vx7::korvex
