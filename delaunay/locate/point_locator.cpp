#include "delaunay/locate/point_locator.hpp"

#include "delaunay/mesh/topology.hpp"

namespace vx7::korvex {

int walk_exit_face(point_span pos, const vec3& p, const tetra& t, double eps, unsigned start) {
  const double volume = tetra_volume6(pos, t);
  if (!(volume > 0 && volume <= max_double)) return tetra_is_invalid;
  const std::array corners{pos[t[0]] - p, pos[t[1]] - p, pos[t[2]] - p, pos[t[3]] - p};
  for (unsigned turn = 1; turn <= 4; ++turn) {
    const unsigned side = (start + turn) % 4;
    const auto [a, b, c] = face_corners[side];
    if (det(corners[a], corners[b], corners[c]) > volume * eps) return static_cast<int>(side);
  }
  return point_is_inside;
}

std::uint32_t find_tetra_brute_force(point_span pos, std::span<const tetra> block, const vec3& p, double eps) {
  for (std::uint32_t i = 0; i < block.size(); ++i) {
    if (walk_exit_face(pos, p, block[i], eps, 0) == point_is_inside) return i;
  }
  return no_id;
}

point_locator::walk_result point_locator::walk_to_point(const vec3& p, tet_id start, double eps,
                                                        random_sides& sides) const {
  tet_id t = start;
  for (std::size_t steps = 0; t != no_id; ++steps) {
    if (steps == mesh.tets.size()) return {no_id, false};
    mesh.neighbors.prefetch(t);
    const unsigned first = sides.draw();
    const int side = walk_exit_face(pos, p, mesh.tets[t], eps, first);
    if (side == point_is_inside) return {t, false};
    if (side == tetra_is_invalid) return {no_id, false};

    // The point may lie beyond a second face too, one that has a neighbour.
    tet_id next = mesh.neighbors[t][side];
    for (unsigned turn = 1; turn < 4 && next == no_id; ++turn) {
      next = mesh.neighbors[t][walk_exit_face(pos, p, mesh.tets[t], eps, first + turn)];
    }
    t = next;
  }
  return {no_id, true};
}

node_id point_locator::nearest_node(const vec3& p) const {
  return octree.find_near(p, [&](node_id n) { return mesh.in_mesh(n); });
}

tet_id point_locator::locate(const vec3& p, tet_id hint, double eps, random_sides& sides) const {
  return walk_to_point(p, start_tet(p, hint), eps, sides).tet;
}

tet_id point_locator::locate_in_domain(const vec3& p, tet_id hint, double eps, random_sides& sides) const {
  const auto walk_from = [&](tet_id start) {
    const walk_result result = walk_to_point(p, start, eps, sides);
    return result.tet == no_id || mesh.in_domain(result.tet) ? result : walk_result{no_id, true};
  };

  walk_result result = walk_from(start_tet(p, hint));
  if (!result.left_mesh) return result.tet;
  const node_id nearest = octree.find_nearest(p, [&](node_id n) { return mesh.in_mesh(n); });
  tet_list ball;
  get_ball_hashed(mesh.tets, mesh.neighbors, nearest, mesh.tet_of(nearest), ball);
  for (auto t = ball.begin(); t != ball.end() && result.left_mesh; ++t) result = walk_from(*t);
  return result.tet;
}

void point_locator::rebuild(const box3& box) {
  octree.init_box(box);
  bit_set known;
  for (const node_id n : flat_ids(mesh.tets)) {
    if (known.insert(n)) octree.insert(n);
  }
}

}  // namespace vx7::korvex
