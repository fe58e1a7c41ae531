/*
 * Runs the whole boundary recovery on Delaunay meshes of given shapes, from valid input to random
 * tangles, and checks the mesh that it leaves behind. A recovery_run first triangulates the points
 * and the given edges; recover() then works on that engine in place, so missing() can be compared
 * before and after it. The outcome is read from the shared engine, which holds the mesh and the
 * set of colliding entities, from the list of Steiner nodes and from the error code. An empty
 * string from faults() means that the mesh is sound.
 */
#include <numeric>

#include "mesher/recovery/missing_entities.hpp"
#include "recovery_fixture.hpp"

namespace vx7::korvex::test {
namespace {

/// The Delaunay mesh of a shape, all of whose points are hard, and the recovery in it.
struct recovery_run : recovery_fixture {
  explicit recovery_run(surface given, edge_list given_edges = {})
      : shape(std::move(given)), edges(std::move(given_edges)), nodes(shape.points.size()) {
    // The list 0, 1, 2 and so on names every point, so a point that the mesh lacks counts as
    // missing even if no face or edge uses it.
    std::iota(nodes.begin(), nodes.end(), 0);
    triangulate(shape, edges);
  }

  void recover(node_budget budget = node_budget::unlimited()) {
    run_boundary_recovery(engine, {shape.faces, edges, nodes}, {.steiner_budget = budget, .optim_level = 3},
                          steiner_nodes);
  }
  missing_entities missing() { return list_missing_entities(engine, {shape.faces, edges, nodes}); }

  // Declared before the node list, whose initialiser takes its length from this member. The
  // constructor's argument has been moved from by then and can no longer give it.
  surface shape;
  edge_list edges;
  node_list nodes;
};

// Each point is scaled towards the origin by its own factor, and the faces keep their node
// numbers. Two neighbours can differ twentyfold in their factors, 1 against 0.05, which makes long
// thin spikes.
surface spiky_ball(std::uint32_t seed) {
  dice d(seed);
  return transformed(ball(1), [&](const vec3& p) { return p * d.real(0.05, 1); });
}

TEST(boundary_recovery, recovers_valid_input_and_lists_just_the_nodes_that_it_keeps) {
  struct valid_case {
    const char* name;
    surface shape;
    edge_list edges;
    bool needs_nodes;
  };
  // The lattice has 5 nodes a side, so the wire from node 0 to node 4 + 15 + 25 = 44 takes the
  // steps (4, 3, 1). These have no common divisor, hence no lattice node lies on the wire in
  // between. The cloud lists the edge 0-1 twice, once reversed, and the last case repeats nodes
  // within a face or an edge; neither may count as a collision.
  const valid_case cases[] = {
      {"cospherical grid", cube_grid(3), {}, false},
      {"twisted triangle", twisted_prism(3, 0.5), {}, true},
      {"twisted polygon", twisted_prism(9, 1.9), {}, true},
      {"spikes", spiky_ball(1), {}, false},
      {"needle", cylinder(12, 1, 200), {}, false},
      {"wires in a cloud", {random_points(200), {}}, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {1, 0}}, false},
      {"wire through a lattice", {lattice_points(4), {}}, {{0, 4 + 5 * 3 + 25 * 1}}, false},
      {"faces that are edges", {random_points(60), {{0, 0, 1}, {2, 3, 2}, {4, 5, 5}, {6, 6, 6}}}, {{7, 7}}, false},
  };
  for (const valid_case& c : cases) {
    SCOPED_TRACE(c.name);
    recovery_run run(c.shape, c.edges);
    // If the Delaunay mesh already had every entity, the case would show nothing about the
    // recovery.
    ASSERT_FALSE(run.missing().empty());
    run.recover();
    EXPECT_TRUE(run.missing().empty());
    EXPECT_EQ(run.engine.intersecting.edge_count() + run.engine.intersecting.face_count(), 0U);
    EXPECT_EQ(run.faults(), "");
    EXPECT_EQ(run.engine.insert_mode, insertion_mode::free);
    // The given points keep their numbers and their exact coordinates; added nodes may only take
    // slots behind them.
    EXPECT_TRUE(std::equal(c.shape.points.begin(), c.shape.points.end(), run.engine.pos.begin()));

    node_list added;
    // All given points are hard, so a free node in the mesh must be an added one. The scan goes by
    // rising number, which means that the recovery has to return its list in that order, without
    // gaps or nodes that it dropped again.
    for (node_id n = 0; n < run.engine.node_slots(); ++n) {
      if (run.engine.in_mesh(n) && run.ctx.is_free_node(n)) added.push_back(n);
    }
    EXPECT_EQ(run.steiner_nodes, added);
    // An implication: the twisted shapes must get nodes, while the others may or may not.
    EXPECT_TRUE(!c.needs_nodes || !added.empty());
  }
}

TEST(boundary_recovery, names_the_entities_that_collide) {
  // A triangle, a point below it and one above it.
  const point_list points{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, -3}, {1, 1, 3}};
  // The extra points of a case follow the five common ones, so the first of them is node 5. With
  // the last position as node 5, the edge 2-5 runs from (0, 4, 0) to (2, -1, 0) and cuts the edge
  // 0-1 at (1.6, 0, 0).
  const vec3 in_face{1, 1.5, 0}, on_side{2, 0, 0}, twin{0, 0, 0}, beyond{2, -1, 0};
  struct collision_case {
    const char* name;
    point_list extra;
    face_list faces;
    edge_list edges;
    node_list culprit_nodes;
    edge_list culprit_edges;
  };
  const face_list triangle{{0, 1, 2}};
  // Nodes 5 and 6 are only 0.2 apart, on either side of the face 0-1-7, which their edge pierces
  // at (1, 1, 0).
  const point_list short_edge_and_corner{{1, 1, -0.1}, {1, 1, 0.1}, {1, 5, 0}};
  const collision_case cases[] = {
      {"edge meets a face that is there", {}, triangle, {{3, 4}}, {}, {{3, 4}}},
      {"face meets an edge that is there", short_edge_and_corner, {{0, 1, 7}}, {{5, 6}}, {}, {{5, 6}}},
      {"edges cross", {beyond}, {}, {{0, 1}, {2, 5}}, {}, {{0, 1}, {2, 5}}},
      {"node in a face", {in_face}, triangle, {}, {5}, {}},
      {"node on a side", {on_side}, triangle, {}, {5}, {{0, 1}}},
      {"twin nodes", {twin}, triangle, {{5, 4}}, {0, 5}, {{0, 1}, {0, 2}, {5, 4}}},
  };
  for (const collision_case& c : cases) {
    SCOPED_TRACE(c.name);
    recovery_run run(joined({points, c.faces}, {c.extra, {}}), c.edges);
    run.recover();
    const hard_entity_set& found = run.engine.intersecting;
    EXPECT_EQ(found.nodes.to_list(), c.culprit_nodes);
    // Equal sizes together with the lookups below make the two sets equal, whatever order the set
    // keeps. For the twins this also shows that the side 1-2, which touches neither of them, is
    // not blamed.
    EXPECT_EQ(found.edges.size(), c.culprit_edges.size());
    for (const edge2& e : c.culprit_edges) EXPECT_TRUE(found.edges.contains(e));
    // The cases have no list of guilty faces because each face that they give is expected to be
    // one.
    EXPECT_EQ(found.faces.size(), c.faces.size());
    for (const faceT3& f : c.faces) EXPECT_TRUE(found.faces.contains(f));
    // A collision in the input is reported through the set and is not an error of the run.
    EXPECT_EQ(run.data.error_code, 0);
    EXPECT_EQ(run.faults(), "");
  }
}

// Node 0 of a ball, and a copy of it, which goes in last, in one of its faces. Of the faces that have node 0, the first
// gives its node the right of way over all the others.
TEST(boundary_recovery, lets_a_twin_take_the_place_of_the_other_only_by_right_of_way) {
  const surface shape = ball(1);
  std::vector<std::size_t> faces_at_0;
  for (std::size_t j = 0; j < shape.faces.size(); ++j) {
    if (holds(shape.faces[j], 0)) faces_at_0.push_back(j);
  }
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "in the first face" : "in a later face");
    surface given = shape;
    const node_id copy = static_cast<node_id>(given.points.size());
    given.points.push_back(given.points[0]);
    // The indices were gathered in rising order, so entry 0 is the first face at the node and
    // entry 1 a later one.
    const std::size_t unmerged = faces_at_0[first ? 0 : 1];
    std::replace(given.faces[unmerged].begin(), given.faces[unmerged].end(), node_id{0}, copy);
    recovery_run run(given);
    // Two nodes at one place cannot both be in the mesh. The copy went in last and was left out,
    // so it can only enter if node 0 makes way.
    ASSERT_TRUE(run.engine.in_mesh(0) && !run.engine.in_mesh(copy));

    run.recover();
    const node_id loser = first ? 0 : copy;
    EXPECT_FALSE(run.engine.in_mesh(loser));
    EXPECT_EQ(run.engine.intersecting.nodes.to_list(), (node_list{0, copy}));
    for (const faceT3& f : given.faces) {
      // The faces of the winner are all made and those of the loser are not, yet the set of
      // collisions names the faces of both.
      EXPECT_EQ(run.ctx.has_face(f), !holds(f, loser));
      EXPECT_EQ(run.engine.intersecting.faces.contains(f), holds(f, 0) || holds(f, copy));
    }
    EXPECT_EQ(run.faults(), "");
  }
}

TEST(boundary_recovery, inserts_a_hard_node_that_is_missing_and_mends_what_that_breaks) {
  recovery_run run(ball(1));
  ASSERT_TRUE(collapse_node(run.ctx, 7, 100, quality_floor));
  // The collapse is called directly here, so the octree entry of node 7 is taken out as a separate
  // step.
  run.engine.locator.octree.remove(7);
  run.recover();
  EXPECT_TRUE(run.missing().empty());
  EXPECT_TRUE(run.engine.intersecting.nodes.empty());
  EXPECT_EQ(run.faults(), "");
}

TEST(boundary_recovery, stops_with_an_error_when_the_steiner_nodes_use_up_the_budget) {
  recovery_run run({random_points(500), {}}, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}});
  run.recover(node_budget(1));
  // Five edges through a cloud of 500 points need more than one node. Running out of budget is an
  // error, but the mesh must still be sound.
  EXPECT_EQ(run.data.error_code, messages::limit_after_edges.code);
  EXPECT_EQ(run.faults(), "");
}

// Coincident, collinear and coplanar nodes and crossing entities abound on a coarse lattice. Shifted by a hair, they
// are neither degenerate nor usable, and the recovery has to give up.
TEST(boundary_recovery, ends_with_a_sound_mesh_on_any_tangle) {
  for (std::uint32_t seed = 0; seed < 80; ++seed) {
    SCOPED_TRACE(seed);
    dice d(seed);
    const double hair = seed % 2 == 0 ? 0 : 1e-11;
    constexpr std::size_t count = 12;
    surface tangle;
    edge_list edges;
    for (std::size_t i = 0; i < count; ++i) {
      // Twelve draws from 64 lattice points may repeat, which is how coincident nodes arise.
      const vec3 corner = lattice_points(3)[d.below(64)];
      tangle.points.push_back(corner + d.point(-hair, hair));
    }
    for (int i = 0; i < 3; ++i) {
      // The same node can be drawn twice for one face or edge. Braces evaluate the draws from left
      // to right, so a seed gives the same tangle each time.
      tangle.faces.push_back({d.below(count), d.below(count), d.below(count)});
      edges.push_back({d.below(count), d.below(count)});
    }
    recovery_run run(tangle, edges);
    run.recover();
    EXPECT_EQ(run.faults(), "");
    // Shifted tangles only have to end in a sound mesh. On the exact lattice each entity that is
    // still missing must also be explained by a collision, except an edge whose two ends are the
    // same node.
    if (hair > 0) continue;
    const missing_entities missing = run.missing();
    const hard_entity_set& culprits = run.engine.intersecting;
    for (const faceT3& f : missing.faces.pending) EXPECT_TRUE(culprits.faces.contains(f));
    for (const edge2& e : missing.edges.pending) EXPECT_TRUE(!is_proper(e) || culprits.edges.contains(e));
    EXPECT_TRUE(culprits.all_nodes_hard(missing.nodes));
  }
}

}  // namespace
}  // namespace vx7::korvex::test
