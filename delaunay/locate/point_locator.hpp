#pragma once

#include <bit>

#include "delaunay/mesh/mesh_store.hpp"
#include "delaunay/tables/random.hpp"

namespace vx7::korvex {

/// A set of sides of a tet, side k as bit k.
using side_set = unsigned;

/// In place of a set of sides, for a tet whose volume is not positive and finite.
inline constexpr side_set invalid_tetra = 16;

/// The sides of `t` beyond which `p` lies by more than the fraction `eps` of the tet's height.
side_set sides_passed(point_span pos, const vec3& p, const tetra& t, double eps);

inline bool tetra_holds_point(point_span pos, const vec3& p, const tetra& t, double eps) {
  return sides_passed(pos, p, t, eps) == 0;
}

/// The first of some sides, counting from the one after `start`.
constexpr unsigned walk_exit_face(side_set sides, unsigned start) {
  const unsigned first = (start + 1) % 4;
  return (first + std::countr_zero((sides | sides << 4) >> first)) % 4;
}

/// The position in `block` of the first tet that holds `p`, or `no_id`.
std::uint32_t find_tetra_brute_force(point_span pos, std::span<const tetra> block, const vec3& p, double eps);

/// Finds the tet of a mesh that holds a point, by a walk from a node nearby. The walks leave each tet by a side drawn
/// at random, so that they cannot circle for ever in a mesh that is not Delaunay.
class point_locator {
 public:
  point_locator(const point_array& points, const tet_mesh& tets) : pos(points), mesh(tets), octree(points) {}

  const point_array& pos;
  const tet_mesh& mesh;
  node_octree octree;  ///< The nodes from which walks may start; those not in the mesh are passed over.

  struct walk_result {
    tet_id tet;      ///< `no_id` when the point was not reached.
    bool left_mesh;  ///< The walk ran into the boundary, so that one from elsewhere may do better.
  };

  walk_result walk_to_point(const vec3& p, tet_id start, double eps, random_sides& sides) const;

  /// The same, with `beyond(t)` to tell which faces of a tet the point is beyond.
  template <class Beyond>
  walk_result walk(tet_id start, random_sides& sides, Beyond beyond) const;

  /// A node of the mesh near `p`, not always the nearest; `no_id` outside the octree's box.
  node_id nearest_node(const vec3& p) const;

  /// The tet that holds `p`, or `no_id`. The walk starts from `hint`, or when that is `no_id` from a node nearby.
  tet_id locate(const vec3& p, tet_id hint, double eps, random_sides& sides) const;

  /// The same for tets of the domain alone. When the first walk fails, those from around the nearest node are tried.
  tet_id locate_in_domain(const vec3& p, tet_id hint, double eps, random_sides& sides) const;

  /// Fetches into the cache what locating the first `prefetch_batch` of these nodes will read. It changes no result.
  void warm_up(std::span<const node_id> nodes) const;

  /// Gives the octree a new box and the nodes of the mesh.
  void rebuild(const box3& box);

 private:
  tet_id start_tet(const vec3& p, tet_id hint) const { return hint != no_id ? hint : mesh.tet_of(nearest_node(p)); }
};

template <class Beyond>
point_locator::walk_result point_locator::walk(tet_id start, random_sides& sides, Beyond beyond) const {
  tet_id t = start;
  for (std::size_t steps = 0; t != no_id; ++steps) {
    if (steps == mesh.tets.size()) return {no_id, false};
    const unsigned first = sides.draw();
    const side_set passed = beyond(t);
    if (passed == 0) return {t, false};
    if (passed == invalid_tetra) return {no_id, false};

    // Where the first of them is on the boundary, another may lead on.
    const neighbor_set& around = mesh.neighbors[t];
    t = no_id;
    for (unsigned turn = 0; turn < 4 && t == no_id; ++turn) t = around[walk_exit_face(passed, first + turn)];
  }
  return {no_id, true};
}

}  // namespace vx7::korvex
