#include "delaunay/mesh/exact_delaunay.hpp"

#include <gtest/gtest.h>

#include <set>

#include "delaunay/geometry/exact.hpp"
#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

using tet_set = std::set<tetra>;

exact_delaunay mesh_of(const point_list& points, const node_list& order) {
  exact_delaunay mesh(points);
  for (const node_id n : order) mesh.insert(n);
  return mesh;
}

node_list all_nodes(const point_list& points) {
  node_list nodes(points.size());
  for (node_id n = 0; n < nodes.size(); ++n) nodes[n] = n;
  return nodes;
}

tet_set finite_tets(const exact_delaunay& mesh) {
  tet_set tets;
  for (tet_id t = 0; t < mesh.tet_slots(); ++t) {
    if (!mesh.is_free(t) && mesh.is_finite(t)) tets.insert(sorted_nodes(mesh.nodes(t)));
  }
  return tets;
}

std::array<vec3, 5> corners_and(const point_list& p, const tetra& t, node_id q) {
  return {p[t[0]], p[t[1]], p[t[2]], p[t[3]], p[q]};
}

/// The tets of four of the nodes whose sphere, each node lifted as the mesh lifts it, holds no other: the Delaunay
/// mesh by its definition.
tet_set brute_force_tets(const point_list& p, const node_list& nodes) {
  tet_set tets;
  const std::size_t n = nodes.size();
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      for (std::size_t c = b + 1; c < n; ++c) {
        for (std::size_t d = c + 1; d < n; ++d) {
          const tetra t{nodes[a], nodes[b], nodes[c], nodes[d]};
          if (orient_sign(p[t[0]], p[t[1]], p[t[2]], p[t[3]]) == 0) continue;
          const auto outside = [&](node_id q) {
            return holds(t, q) || perturbed_in_sphere_sign(corners_and(p, t, q), {t[0], t[1], t[2], t[3], q}) < 0;
          };
          if (std::ranges::all_of(nodes, outside)) tets.insert(sorted_nodes(t));
        }
      }
    }
  }
  return tets;
}

node_list nodes_in(const exact_delaunay& mesh, const point_list& points) {
  node_list nodes;
  for (node_id n = 0; n < points.size(); ++n) {
    if (mesh.contains(n)) nodes.push_back(n);
  }
  return nodes;
}

/// Neighbours that share their face the other way round, finite tets that are positive, and the Delaunay and hull
/// conditions across every face: enough for the whole mesh to be the Delaunay mesh of its nodes.
std::string check_mesh(const exact_delaunay& mesh, const point_list& p) {
  for (tet_id t = 0; t < mesh.tet_slots(); ++t) {
    if (mesh.is_free(t)) continue;
    const tetra& nodes = mesh.nodes(t);
    if (mesh.is_finite(t) && orient_sign(p[nodes[0]], p[nodes[1]], p[nodes[2]], p[nodes[3]]) <= 0) {
      return "a tet that is not positive";
    }
    for (unsigned side = 0; side < 4; ++side) {
      const tet_id u = mesh.neighbors(t)[side];
      if (u == no_id || mesh.is_free(u)) return "a missing neighbour";
      const faceT3 f = tetra_face_nodes(nodes, side);
      unsigned back = 4;
      for (unsigned s = 0; s < 4; ++s) {
        if (compare_faces(tetra_face_nodes(mesh.nodes(u), s), f) < 0) back = s;
      }
      if (back == 4 || mesh.neighbors(u)[back] != t) return "neighbours that do not agree";
      const node_id apex = mesh.nodes(u)[back];
      if (mesh.is_finite(t) && apex != exact_delaunay::infinite &&
          perturbed_in_sphere_sign(corners_and(p, nodes, apex), {nodes[0], nodes[1], nodes[2], nodes[3], apex}) > 0) {
        return "a face that is not Delaunay";
      }
      const unsigned at = mesh.is_finite(t) ? side : position_of(nodes, exact_delaunay::infinite);
      if (at != side && apex != exact_delaunay::infinite) {
        tetra beyond = nodes;
        beyond[at] = apex;
        if (orient_sign(p[beyond[0]], p[beyond[1]], p[beyond[2]], p[beyond[3]]) > 0) return "a hull that is dented";
      }
    }
  }
  return "";
}

struct cloud {
  const char* name;
  point_list points;
};

std::vector<cloud> small_clouds() {
  point_list turned = random_points(12, 4);
  for (vec3& p : turned) p = rotated({p.x, p.y, p.z * 1e-9}, {1, 2, 3}, 0.7);
  point_list needle = random_points(11, 5);
  for (vec3& p : needle) p = {p.x, p.y * 1e-7, p.z * 1e-7};
  point_list square_pyramid{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}, {0.25, 0, 0}, {0.5, 0.5, 1}};
  return {
      {"random", random_points(13, 3)},
      {"a cube and its middle",
       [] {
         point_list p = lattice_points(1);
         p.push_back({0.5, 0.5, 0.5});
         return p;
       }()},
      {"a lattice", lattice_points(2)},
      {"coplanar and collinear nodes on the hull", square_pyramid},
      {"a turned plate of 1e-9", turned},
      {"a needle of 1e-7", needle},
  };
}

TEST(exact_delaunay, is_the_delaunay_mesh_of_its_nodes_with_ties_broken_by_their_ids) {
  for (const auto& [name, points] : small_clouds()) {
    SCOPED_TRACE(name);
    const exact_delaunay mesh = mesh_of(points, insertion_order(points, all_nodes(points)));
    EXPECT_EQ(check_mesh(mesh, points), "");
    const node_list meshed = nodes_in(mesh, points);
    EXPECT_EQ(meshed.size(), points.size());
    EXPECT_EQ(finite_tets(mesh), brute_force_tets(points, meshed));
  }
}

TEST(exact_delaunay, is_the_same_mesh_whatever_the_order_of_insertion) {
  for (const auto& [name, points] : small_clouds()) {
    SCOPED_TRACE(name);
    const tet_set in_order = finite_tets(mesh_of(points, all_nodes(points)));
    node_list backwards = all_nodes(points);
    std::ranges::reverse(backwards);
    EXPECT_EQ(finite_tets(mesh_of(points, backwards)), in_order);
  }
}

TEST(exact_delaunay, leaves_out_nodes_at_the_place_of_another_and_waits_for_a_node_off_the_plane) {
  const point_list points{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  exact_delaunay mesh(points);
  for (node_id n = 0; n + 1 < points.size(); ++n) mesh.insert(n);
  EXPECT_TRUE(finite_tets(mesh).empty());
  mesh.insert(7);
  EXPECT_EQ(check_mesh(mesh, points), "");
  EXPECT_EQ(nodes_in(mesh, points), (node_list{0, 1, 3, 4, 5, 7}));
  EXPECT_EQ(finite_tets(mesh), brute_force_tets(points, {0, 1, 3, 4, 5, 7}));
}

TEST(exact_delaunay, finds_a_face_from_either_side_and_nothing_else) {
  const point_list points = random_points(12, 8);
  const exact_delaunay mesh = mesh_of(points, insertion_order(points, all_nodes(points)));
  std::set<std::array<node_id, 3>> faces;
  for (tet_id t = 0; t < mesh.tet_slots(); ++t) {
    if (mesh.is_free(t) || !mesh.is_finite(t)) continue;
    for (unsigned side = 0; side < 4; ++side) {
      const faceT3 f = tetra_face_nodes(mesh.nodes(t), side);
      EXPECT_EQ(mesh.tet_with_face(f), t);
      EXPECT_EQ(mesh.tet_with_face({f[0], f[2], f[1]}), mesh.neighbors(t)[side]);
      faces.insert(sorted_nodes(f));
    }
  }
  for (node_id a = 0; a < points.size(); ++a) {
    for (node_id b = a + 1; b < points.size(); ++b) {
      for (node_id c = b + 1; c < points.size(); ++c) {
        EXPECT_EQ(mesh.tet_with_face({a, b, c}) != no_id, faces.contains({a, b, c}));
      }
    }
  }
}

// Large flat, thin and regular clouds, turned in space, where rounding decides every other sign.
TEST(exact_delaunay, meshes_large_degenerate_clouds) {
  const auto turned = [](point_list points, const vec3& scale) {
    for (vec3& p : points) p = rotated({p.x * scale.x, p.y * scale.y, p.z * scale.z}, {3, 1, 2}, 0.9);
    return points;
  };
  const cloud clouds[] = {
      {"a plate of 1e-12", turned(random_points(3000, 1), {1, 1, 1e-12})},
      {"a needle of 1e-9", turned(random_points(2000, 2), {1, 1e-9, 1e-9})},
      {"a lattice", turned(lattice_points(9), {1, 1, 1})},
      {"a lattice along the axes", lattice_points(8)},
  };
  for (const auto& [name, points] : clouds) {
    SCOPED_TRACE(name);
    const exact_delaunay mesh = mesh_of(points, insertion_order(points, all_nodes(points)));
    EXPECT_EQ(check_mesh(mesh, points), "");
    EXPECT_EQ(nodes_in(mesh, points).size(), points.size());
  }
}

}  // namespace
}  // namespace vx7::korvex::test
