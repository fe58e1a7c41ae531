#pragma once

#include "delaunay/mesh/mesh_store.hpp"
#include "delaunay/tables/random.hpp"

namespace vx7::korvex {

/// What `walk_exit_face` answers in place of a side.
inline constexpr int point_is_inside = -1;
inline constexpr int tetra_is_invalid = -2;

/// The first side of `t`, counting from the one after `start`, beyond which `p` lies by more than the fraction `eps`
/// of the tet's height.
int walk_exit_face(point_span pos, const vec3& p, const tetra& t, double eps, unsigned start);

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

  /// A node of the mesh near `p`, not always the nearest; `no_id` outside the octree's box.
  node_id nearest_node(const vec3& p) const;

  /// The tet that holds `p`, or `no_id`. The walk starts from `hint`, or when that is `no_id` from a node nearby.
  tet_id locate(const vec3& p, tet_id hint, double eps, random_sides& sides) const;

  /// The same for tets of the domain alone. When the first walk fails, those from around the nearest node are tried.
  tet_id locate_in_domain(const vec3& p, tet_id hint, double eps, random_sides& sides) const;

  /// Gives the octree a new box and the nodes of the mesh.
  void rebuild(const box3& box);

 private:
  tet_id start_tet(const vec3& p, tet_id hint) const { return hint != no_id ? hint : mesh.tet_of(nearest_node(p)); }
};

}  // namespace vx7::korvex
