// Each means of recovering a face is shown alone, where no later one can cover up for it.

#include "mesher/recovery/face_recovery.hpp"

#include "mesher/recovery/crossings.hpp"
#include "mesher/recovery/delaunay_th4_bdry.hpp"
#include "mesher/recovery/edge_removal.hpp"
#include "mesher/recovery/face_split.hpp"
#include "recovery_fixture.hpp"

namespace vx7::korvex::test {
namespace {

// The ring of a bipyramid over three nodes. The face lies in the plane z = 0, and the axis between
// the poles 3 and 4 pierces it.
constexpr faceT3 equator{0, 1, 2};

/// A bipyramid over `equator` around a free node, with tets outside each side of the face to close its shell.
volume_mesh padded_bipyramid(const vec3& centre) {
  volume_mesh mesh = bipyramid(3, centre);
  const auto [south, north] = poles(3);
  for (const edge2& side : face_edges(equator)) {
    const auto outer = static_cast<node_id>(mesh.points.size());
    // The sum of two unit vectors 120 degrees apart is again a unit vector. It points through the
    // middle of the side, which is 0.5 from the axis, so the new node lies 0.5 beyond it.
    mesh.points.push_back(mesh.points[side[0]] + mesh.points[side[1]]);
    mesh.tets.push_back({south, outer, side[0], side[1]});
    mesh.tets.push_back({outer, north, side[0], side[1]});
  }
  return mesh;
}

/// One pass over `equator`; whether it is pending afterwards.
bool resists_a_pass(recovery_fixture& f, node_budget budget) {
  missing_list<faceT3> faces;
  faces.pending = {equator};
  recover_missing_faces(f.ctx, faces, budget);
  return !faces.pending.empty();
}

recovery_result split_along_equator(recovery_fixture& f) {
  // The split gets its edges through the context. They must be searched for first and then
  // oriented by the plane, in this order, before the split is called.
  const face_plane plane(f.engine.pos, equator);
  EXPECT_EQ(get_face_crossing_edges(f.ctx, equator, test_tolerance, f.ctx.crossing), crossing_search::found);
  plane.orient_edge_pairs(f.ctx.crossing);
  return recover_face_by_split(f.ctx, plane, test_tolerance);
}

/// A mesh of random hard nodes that has the sides of `equator`.
void load_cloud(recovery_fixture& f, std::size_t points, std::uint32_t seed) {
  surface cloud{random_points(points, seed), {}};
  // The first three random points are overwritten, so that nodes 0 to 2 are the corners of the
  // face; the cloud needs at least three points.
  std::ranges::copy(point_list{{0, 0, 0.4}, {1, 0.1, 0.5}, {0.4, 1, 0.6}}, cloud.points.begin());
  const edge_list sides{{0, 1}, {1, 2}, {2, 0}};
  f.triangulate(cloud, sides);
  // Only the sides are asked for. The face itself stays out of the request, as making it is what
  // the tests are about.
  run_boundary_recovery(f.engine, {{}, sides, {}}, {.optim_level = 1}, f.steiner_nodes);
  // Hardening also covers nodes that this preparation added, so no later step can clear the face
  // by removing them. The list is then emptied so that a test sees just its own Steiner nodes.
  f.harden_all_nodes();
  f.steiner_nodes.clear();
}

TEST(face_recovery, the_search_finds_just_the_edges_that_pierce_a_face) {
  recovery_fixture f;
  load_cloud(f, 150, 1);
  edge_set expected;
  for (const tetra& t : f.live_block()) {
    for (unsigned k = 0; k < 6; ++k) {
      const edge2 e = tetra_edge_nodes(t, k);
      // A tet with a repeated node gets volume 0. An edge that ends in a corner of the face then
      // fails the strict comparisons below and does not count as piercing.
      const auto volume = [&](const tetra& nodes) { return is_proper(nodes) ? tetra_volume6(f.engine.pos, nodes) : 0; };
      const double turn = volume({e[0], e[1], 0, 1});
      // The edge pierces the face if its ends lie on opposite sides of the plane and the three
      // tets that it forms with the sides all turn the same way. For a pierced face this holds in
      // either direction of the edge.
      if (volume({e[0], 0, 1, 2}) * volume({e[1], 0, 1, 2}) < 0 && turn * volume({e[0], e[1], 1, 2}) > 0 &&
          turn * volume({e[0], e[1], 2, 0}) > 0) {
        // The same edge turns up in each tet of its shell, and the set keeps it once.
        expected.add(e);
      }
    }
  }
  edge_list found;
  ASSERT_EQ(get_face_crossing_edges(f.ctx, equator, 0, found), crossing_search::found);
  EXPECT_GT(found.size(), 10U);
  EXPECT_EQ(found.size(), expected.size());
  // Erasing succeeds once per edge, so a duplicate in the result fails here even when the sizes
  // agree.
  for (const edge2& e : found) EXPECT_TRUE(expected.erase(e));
}

TEST(face_recovery, removing_the_last_crossing_edge_makes_the_face) {
  recovery_fixture f(bipyramid(3));
  edge_list crossing{poles(3)};
  // The shell of the axis has three tets. Without the axis they become two, one at each pole, that
  // share the face.
  EXPECT_TRUE(recover_face_by_edge_removal(f.ctx, crossing, equator, test_tolerance, sweeps::one));
  EXPECT_TRUE(crossing.empty());
  EXPECT_EQ(get_face_crossing_edges(f.ctx, equator, 0, crossing), crossing_search::present);
  EXPECT_EQ(f.faults(), "");
}

TEST(face_recovery, removal_stops_at_an_edge_on_the_boundary_of_the_mesh) {
  recovery_fixture f(bipyramid(3));
  // The edge 0-3 joins a ring node to a pole on the outside of the mesh and has no closed shell.
  // It comes first, and the list is left whole although the axis behind it could be removed.
  edge_list crossing{{0, 3}, poles(3)};
  EXPECT_FALSE(recover_face_by_edge_removal(f.ctx, crossing, equator, test_tolerance, sweeps::while_useful));
  EXPECT_EQ(crossing, (edge_list{{0, 3}, poles(3)}));
}

TEST(face_recovery, a_free_node_in_the_face_is_moved_off_its_plane) {
  recovery_fixture f(padded_bipyramid({0.1, 0.1, 0}));
  EXPECT_EQ(split_along_equator(f), recovery_result::recovered);
  EXPECT_TRUE(f.engine.in_mesh(inner_node(3)));
  // The node keeps its place in the mesh and gives way by moving, so no edge has to pass through
  // the plane at it.
  EXPECT_GT(std::abs(f.engine.pos[inner_node(3)].z), 0.1);
  EXPECT_EQ(f.faults(), "");
}

TEST(face_recovery, a_free_end_of_a_crossing_edge_is_removed_before_anything_else) {
  // At z = 0.3 the inner node is above the face, so its edge to the south pole pierces it. With no
  // budget, success and the node's absence show that it was merged away.
  recovery_fixture f(padded_bipyramid({0.1, 0.1, 0.3}));
  EXPECT_FALSE(resists_a_pass(f, node_budget(0)));
  EXPECT_TRUE(f.ctx.has_face(equator));
  EXPECT_FALSE(f.engine.in_mesh(inner_node(3)));
  EXPECT_EQ(f.faults(), "");
}

TEST(face_recovery, steiner_nodes_free_faces_that_nothing_else_can) {
  // The larger clouds put dozens of edges through the face.
  for (const std::size_t points : {80U, 400U}) {
    unsigned freed = 0;
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
      recovery_fixture f;
      load_cloud(f, points, seed);
      bool resists = true;
      // Passes without a budget come first, to get what can be had without nodes. A face recovered
      // after them is thus owed to the Steiner nodes.
      for (int pass = 0; pass < 3; ++pass) resists = resists_a_pass(f, node_budget(0));
      EXPECT_TRUE(f.steiner_nodes.empty());
      for (int pass = 0; resists && pass < 10; ++pass) {
        resists = resists_a_pass(f, node_budget::unlimited());
        // The loop ends at the first success, so a seed adds at most 1.
        freed += !resists;
      }
      // A face that was given up might leave the pending list as well, so the mesh itself has the
      // last word.
      EXPECT_EQ(f.ctx.has_face(equator), !resists);
      EXPECT_EQ(f.faults(), "");
    }
    EXPECT_GE(freed, 2U) << points;
  }
}

}  // namespace
}  // namespace vx7::korvex::test
