// The Delaunay mesh of a point set, every sign of it exact.
#pragma once

#include <functional>

#include "delaunay/mesh/mesh_store.hpp"

namespace vx7::korvex {

/// What the mesh leaves to its caller.
struct exact_delaunay_result {
  node_list left_out;  ///< The nodes at the very place of a node of the mesh.
  /// Tets that rounding the coordinates of their corners could have made flat, four nodes on a plane or a line to
  /// rounding, and that doubles may see as flat or inverted however they are turned. They are left as they are.
  tet_list slivers;
  bool stopped = false;  ///< The host stopped the insertion: the mesh is that of the nodes in so far.
};

/// Puts into the store, which must have no tets, the Delaunay mesh of `nodes`, in `color` and measured: tets that tile
/// the convex hull of the nodes, with no tet across its faces. Every orientation and sphere test is exact, and ties on
/// a sphere are broken by the node ids as `perturbed_in_sphere_sign` breaks them, so that a set of nodes has one mesh,
/// however flat, thin or regular it is. Nodes that all lie on one plane make no tet.
///
/// Each tet is exactly positive, and turned as `turn_for_doubles` says, where it says.
///
/// `poll(inserted)` is called after every few hundred microseconds of work, with the number of nodes in so far; once
/// it returns true, no node is inserted any more.
exact_delaunay_result build_exact_delaunay(mesh_store& store, std::span<const node_id> nodes, color_id color,
                                           const std::function<bool(std::size_t)>& poll);

}  // namespace vx7::korvex
