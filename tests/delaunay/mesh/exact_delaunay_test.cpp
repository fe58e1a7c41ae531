#include "delaunay/mesh/exact_delaunay.hpp"

#include <gtest/gtest.h>

#include <set>

#include "delaunay/geometry/exact.hpp"
#include "delaunay/geometry/quality.hpp"
#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

using tet_set = std::set<tetra>;

/// A mesh, what its making left over, and how often it asked the host.
struct made_mesh {
  mesh_store mesh;
  exact_delaunay_result result;
  std::size_t calls = 0;
};

/// The mesh of `nodes`, whose host stops it at its call number `patience`.
std::unique_ptr<made_mesh> mesh_of(const point_list& points, const node_list& nodes,
                                   std::size_t patience = std::numeric_limits<std::size_t>::max()) {
  auto made = std::make_unique<made_mesh>();
  for (const vec3& p : points) made->mesh.add_node(p, 0);
  made->result = build_exact_delaunay(made->mesh, nodes, 0, [&](std::size_t) { return made->calls++ >= patience; });
  return made;
}

node_list all_nodes(const point_list& points) {
  node_list nodes(points.size());
  for (node_id n = 0; n < nodes.size(); ++n) nodes[n] = n;
  return nodes;
}

tet_set tets_of(const tet_mesh& mesh) {
  tet_set tets;
  for (tet_id t = 0; t < mesh.tet_slots(); ++t) {
    if (!mesh.is_deleted(t)) tets.insert(sorted_nodes(mesh.tets[t]));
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

node_list nodes_in(const tet_mesh& mesh) {
  node_list nodes;
  for (node_id n = 0; n < mesh.node_tets.size(); ++n) {
    if (mesh.in_mesh(n)) nodes.push_back(n);
  }
  return nodes;
}

/// Tets that are exactly positive, and turned as doubles want them but for the slivers; neighbours that share their
/// face the other way round; the Delaunay condition across every inner face, and no node beyond a face of the hull:
/// enough for the whole mesh to be the Delaunay mesh of its nodes.
std::string check_mesh(const made_mesh& made, const point_list& p) {
  const mesh_store& mesh = made.mesh;
  const std::set<tet_id> slivers(made.result.slivers.begin(), made.result.slivers.end());
  const node_list nodes = nodes_in(mesh);
  for (tet_id t = 0; t < mesh.tet_slots(); ++t) {
    if (mesh.is_deleted(t)) continue;
    const tetra& c = mesh.tets[t];
    if (orient_sign(p[c[0]], p[c[1]], p[c[2]], p[c[3]]) <= 0) return "a tet that is not positive";
    const std::optional<corner_turn> turn = turn_for_doubles(p[c[0]], p[c[1]], p[c[2]], p[c[3]]);
    if (slivers.contains(t) != !turn) return "a sliver that is not listed, or one listed that is none";
    if (turn && !(tetra_volume6(p[c[0]], p[c[1]], p[c[2]], p[c[3]]) > 0)) return "a tet that doubles see flat";
    const unsigned steady = steady_last_corner(p[c[0]], p[c[1]], p[c[2]], p[c[3]]);
    if (steady != 4 && steady != 3) return "a tet that is not steady from its last corner";
    for (unsigned side = 0; side < 4; ++side) {
      const faceT3 f = tetra_face_nodes(c, side);
      const tet_id u = mesh.neighbors[t][side];
      if (u == no_id) {
        const auto beyond = [&](node_id n) { return orient_sign(p[n], p[f[0]], p[f[1]], p[f[2]]) < 0; };
        if (std::ranges::any_of(nodes, beyond)) return "a hull that is dented";
        continue;
      }
      if (mesh.is_deleted(u)) return "a free neighbour";
      unsigned back = 4;
      for (unsigned s = 0; s < 4; ++s) {
        if (compare_faces(tetra_face_nodes(mesh.tets[u], s), f) < 0) back = s;
      }
      if (back == 4 || mesh.neighbors[u][back] != t) return "neighbours that do not agree";
      const node_id apex = mesh.tets[u][back];
      if (perturbed_in_sphere_sign(corners_and(p, c, apex), {c[0], c[1], c[2], c[3], apex}) > 0) {
        return "a face that is not Delaunay";
      }
    }
    for (const node_id n : c) {
      if (!mesh.in_mesh(n)) return "a node that does not know its tets";
    }
    if (mesh.qualities[t] != tetra_shape_quality(p, c)) return "a tet whose quality is not its own";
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
  point_list turned_lattice = lattice_points(2);
  for (vec3& p : turned_lattice) p = rotated(p, {1, 2, 3}, 0.7) + vec3{0.3, -0.2, 0.7};
  return {
      {"random", random_points(13, 3)},
      {"a cube and its middle",
       [] {
         point_list p = lattice_points(1);
         p.push_back({0.5, 0.5, 0.5});
         return p;
       }()},
      {"a lattice", lattice_points(2)},
      {"a lattice turned in space", turned_lattice},
      {"coplanar and collinear nodes on the hull", square_pyramid},
      {"a turned plate of 1e-9", turned},
      {"a needle of 1e-7", needle},
  };
}

TEST(exact_delaunay, is_the_delaunay_mesh_of_its_nodes_with_ties_broken_by_their_ids) {
  for (const auto& [name, points] : small_clouds()) {
    SCOPED_TRACE(name);
    const auto made = mesh_of(points, all_nodes(points));
    EXPECT_EQ(check_mesh(*made, points), "");
    EXPECT_EQ(nodes_in(made->mesh), all_nodes(points));
    EXPECT_EQ(tets_of(made->mesh), brute_force_tets(points, all_nodes(points)));
    EXPECT_FALSE(made->result.stopped);
  }
}

TEST(exact_delaunay, is_the_same_mesh_whatever_the_order_of_the_nodes) {
  for (const auto& [name, points] : small_clouds()) {
    SCOPED_TRACE(name);
    node_list backwards = all_nodes(points);
    std::ranges::reverse(backwards);
    EXPECT_EQ(tets_of(mesh_of(points, backwards)->mesh), tets_of(mesh_of(points, all_nodes(points))->mesh));
  }
}

TEST(exact_delaunay, leaves_out_nodes_at_the_place_of_another_and_waits_for_a_node_off_the_plane) {
  const point_list points{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  node_list flat = all_nodes(points);
  flat.pop_back();
  EXPECT_TRUE(tets_of(mesh_of(points, flat)->mesh).empty());

  const auto made = mesh_of(points, all_nodes(points));
  EXPECT_EQ(check_mesh(*made, points), "");
  EXPECT_EQ(nodes_in(made->mesh), (node_list{0, 1, 3, 4, 5, 7}));
  node_list left_out = made->result.left_out;
  std::ranges::sort(left_out);
  EXPECT_EQ(left_out, (node_list{2, 6}));
  EXPECT_EQ(tets_of(made->mesh), brute_force_tets(points, {0, 1, 3, 4, 5, 7}));
}

// The order of insertion scales the box of the nodes to a grid. Nodes far closer than that, as they can be near the
// origin, are in one cell of it; these lie on a plane and make no tet.
TEST(exact_delaunay, orders_nodes_too_close_for_the_scale_of_its_grid) {
  point_list points;
  for (const double x : {0.0, 0x1p-1010, 0x1p-1009}) {
    for (const double z : {0.0, 0x1p-1010, 0x1p-1009}) points.push_back({x, 1, z});
  }
  const auto made = mesh_of(points, all_nodes(points));
  EXPECT_TRUE(tets_of(made->mesh).empty());
  EXPECT_FALSE(made->result.stopped);
}

// Stopped at any call, it leaves the Delaunay mesh of the nodes in so far, and inserts none after.
TEST(exact_delaunay, stops_with_the_mesh_of_the_nodes_in_so_far) {
  const point_list points = random_points(3000, 9);
  const std::size_t calls = mesh_of(points, all_nodes(points))->calls;
  ASSERT_GT(calls, 10U);
  for (const std::size_t patience : {calls / 4, calls / 2, 3 * calls / 4}) {
    SCOPED_TRACE(testing::Message() << "stopped at call " << patience << " of " << calls);
    const auto made = mesh_of(points, all_nodes(points), patience);
    EXPECT_TRUE(made->result.stopped);
    EXPECT_EQ(check_mesh(*made, points), "");
    EXPECT_LT(nodes_in(made->mesh).size(), points.size());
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
    const auto made = mesh_of(points, all_nodes(points));
    EXPECT_EQ(check_mesh(*made, points), "");
    EXPECT_EQ(nodes_in(made->mesh).size(), points.size());
  }
}

}  // namespace
}  // namespace vx7::korvex::test
