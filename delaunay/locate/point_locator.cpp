/*
 * Finds the tet that holds a point by stepping from tet to tet through sides the point lies
 * beyond, until none is left. One side test drives the walks, the brute-force search and the cache
 * rehearsal. Walks start at a given tet or at one of a node found through the octree, so the
 * octree has to be filled by `rebuild` before searches without a hint.
 */
#include "delaunay/locate/point_locator.hpp"

#include "delaunay/mesh/topology.hpp"

namespace vx7::korvex {

side_set sides_passed(point_span pos, const vec3& p, const tetra& t, double eps) {
  const double volume = tetra_volume6(pos, t);
  // Negated so that a NaN volume, which fails every comparison, is turned away along with flat,
  // inverted and infinite ones.
  if (!(volume > 0 && volume <= max_double)) return invalid_tetra;

  // All four faces cost less than a branch that guesses which one will do.
  const vec3 a = pos[t[0]] - p, b = pos[t[1]] - p, c = pos[t[2]] - p, d = pos[t[3]] - p;
  // Each determinant is minus the point's barycentric weight times the volume. With `eps` 0.01, a
  // weight of -0.02 sets its bit and one of -0.005 does not.
  const double limit = volume * eps;
  return (det(b, c, d) > limit) | (det(c, a, d) > limit) << 1 | (det(a, b, d) > limit) << 2 |
         (det(c, b, a) > limit) << 3;
}

std::uint32_t find_tetra_brute_force(point_span pos, std::span<const tetra> block, const vec3& p, double eps) {
  for (std::uint32_t i = 0; i < block.size(); ++i) {
    if (tetra_holds_point(pos, p, block[i], eps)) return i;
  }
  return no_id;
}

point_locator::walk_result point_locator::walk_to_point(const vec3& p, tet_id start, double eps,
                                                        random_sides& sides) const {
  return walk(start, sides, [&](tet_id t) {
    for (const tet_id next : mesh.neighbors[t]) mesh.prefetch_tetra(next);
    return sides_passed(pos, p, mesh.tets[t], eps);
  });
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
    // Ending in a tet outside the domain counts as leaving the mesh, which lets the search go on
    // from the ball below.
    return result.tet == no_id || mesh.in_domain(result.tet) ? result : walk_result{no_id, true};
  };

  walk_result result = walk_from(start_tet(p, hint));
  // A walk that ran out of steps or met an invalid tet also ends here, with `no_id` and no second
  // try.
  if (!result.left_mesh) return result.tet;
  const node_id nearest = octree.find_nearest(p, [&](node_id n) { return mesh.in_mesh(n); });
  tet_list ball;
  get_ball_hashed(mesh.tets, mesh.neighbors, nearest, mesh.tet_of(nearest), ball);
  for (auto t = ball.begin(); t != ball.end() && result.left_mesh; ++t) result = walk_from(*t);
  return result.tet;
}

void point_locator::warm_up(std::span<const node_id> nodes) const {
  constexpr unsigned max_steps = 12;
  if (mesh.fits_in_cache()) return;

  struct rehearsal {
    vec3 goal;
    std::span<const node_id> leaf;
    tet_id tet;
  };
  std::array<rehearsal, prefetch_batch> storage;
  std::span<rehearsal> walks(storage.data(), std::min(nodes.size(), prefetch_batch));
  for (std::size_t i = 0; i < walks.size(); ++i) walks[i].goal = pos[nodes[i]];
  // Each loop runs over all the walks before the next one reads what it asked for, so that the
  // fetches overlap.
  for (rehearsal& w : walks) prefetch((w.leaf = octree.nodes_beside(w.goal)).data());
  for (const rehearsal& w : walks) {
    for (const node_id n : w.leaf) {
      pos.prefetch(n);
      mesh.node_tets.prefetch(n);
    }
  }
  for (rehearsal& w : walks) mesh.prefetch_tetra(w.tet = start_tet(w.goal, no_id));

  for (unsigned step = 0; step < max_steps; ++step) {
    walks = walks.first(std::remove_if(walks.begin(), walks.end(), [](const rehearsal& w) { return w.tet == no_id; }) -
                        walks.begin());
    for (const rehearsal& w : walks) {
      for (const node_id n : mesh.tets[w.tet]) pos.prefetch(n);
      for (const tet_id next : mesh.neighbors[w.tet]) mesh.prefetch_tetra(next);
    }
    for (rehearsal& w : walks) {
      // Without its mark an invalid tet has no sides passed, which ends its rehearsal.
      const side_set passed = sides_passed(pos, w.goal, mesh.tets[w.tet], base_tolerance) & ~invalid_tetra;
      // The step number stands in for a random draw, so no generator advances. With sides 0 and 2
      // passed, step 0 leaves by 2 and step 2 by 0.
      w.tet = passed == 0 ? no_id : mesh.neighbors[w.tet][walk_exit_face(passed, step)];
    }
  }
}

void point_locator::rebuild(const box3& box) {
  octree.init_box(box);
  bit_set known;
  for (tet_id t = 0; t < mesh.tet_slots(); ++t) {
    mesh.sweep_step(t);
    if (mesh.is_deleted(t)) continue;
    for (const node_id n : mesh.tets[t]) {
      // Tets share nodes, and each node may enter the octree only once.
      if (known.insert(n)) octree.insert(n);
    }
  }
}

}  // namespace vx7::korvex
