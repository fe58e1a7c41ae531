// Each means of recovering an edge is shown alone, where no later one can cover up for it.

#include "mesher/recovery/edge_recovery.hpp"

#include "delaunay/geometry/proximity.hpp"
#include "mesher/recovery/crossing_repair.hpp"
#include "mesher/recovery/edge_pipe.hpp"
#include "recovery_fixture.hpp"

namespace vx7::korvex::test {
namespace {

// The repair is handed no list of its own, so the search has to leave the crossing edges in the
// context first. An empty result is no verdict on the edge: the crossings were dealt with, and the
// callers look at the mesh to see how.
std::optional<recovery_result> repair(recovery_fixture& f, const edge2& missing, std::uint64_t nodes) {
  EXPECT_EQ(get_edge_crossing_edges(f.ctx, missing, test_tolerance, f.ctx.crossing), crossing_search::found);
  EXPECT_FALSE(f.ctx.crossing.empty());
  node_budget budget(nodes);
  return repair_edge_crossings(f.ctx, missing, test_tolerance, budget);
}

bool way_is_clear(recovery_fixture& f, const edge2& missing) {
  edge_list crossing;
  // A search that got lost may also leave an empty list, so emptiness alone does not count as
  // clear. The local list leaves the one in the context as it was.
  return get_edge_crossing_edges(f.ctx, missing, test_tolerance, crossing) != crossing_search::lost && crossing.empty();
}

/// Between two inner nodes of `tet_grid(6)`, and through no other.
constexpr edge2 long_edge{1 + 7 * 1 + 49 * 1, 5 + 7 * 4 + 49 * 3};

TEST(edge_recovery, removing_a_crossing_edge_takes_no_pattern_that_crosses_again) {
  // The two diagonals are equally good, so one of them is not the first choice.
  for (const edge2& missing : edge_list{{0, 2}, {1, 3}}) {
    // The axis crosses both diagonals at the origin. Its shell of four tets can be refilled around
    // either diagonal, and the one that is not wanted would cross the missing edge again. A budget
    // of 0 rules out a cut.
    recovery_fixture f(bipyramid(4));
    EXPECT_EQ(repair(f, missing, 0), std::nullopt);
    EXPECT_TRUE(f.ctx.has_edge(missing));
    EXPECT_EQ(f.faults(), "");
  }
}

TEST(edge_recovery, a_free_node_on_the_edge_is_moved_off_it) {
  // The free node sits at the origin, right on the edge 0-2. It must be moved, not removed, and
  // the edge itself is left for a later step.
  recovery_fixture f(bipyramid(4, vec3{}));
  EXPECT_EQ(repair(f, {0, 2}, 0), std::nullopt);
  EXPECT_TRUE(f.engine.in_mesh(inner_node(4)));
  EXPECT_TRUE(way_is_clear(f, {0, 2}));
  EXPECT_EQ(f.faults(), "");
}

TEST(edge_recovery, a_crossing_edge_with_too_large_a_shell_is_cut_if_the_budget_allows) {
  recovery_fixture f(bipyramid(8));
  // Eight tets stand around the axis that the edge 0-4 crosses. Without a node to spend, the edge
  // is put off and no node is added, so the second attempt starts with its one node still to
  // place.
  EXPECT_EQ(repair(f, {0, 4}, 0), recovery_result::postponed);
  EXPECT_TRUE(f.steiner_nodes.empty());

  EXPECT_EQ(repair(f, {0, 4}, 1), std::nullopt);
  EXPECT_EQ(f.steiner_nodes.size(), 1U);
  EXPECT_TRUE(way_is_clear(f, {0, 4}));
  EXPECT_EQ(f.faults(), "");
}

TEST(edge_recovery, flips_alone_empty_a_convex_pipe) {
  recovery_fixture f(bipyramid(12));
  edge_pipe pipe(f.ctx, {0, 5}, test_tolerance);
  ASSERT_EQ(pipe.get_edge_pipe(), crossing_search::found);
  // Node 5 is at 150 degrees, so the edge passes the faces between the axis and the nodes 1 to 4,
  // at 30, 60, 90 and 120 degrees. In general an edge from node 0 to node k crosses k - 1 faces as
  // long as it stays on one side of the axis.
  ASSERT_EQ(pipe.size(), 4U);
  pipe.flip_pipe_faces();
  EXPECT_TRUE(pipe.empty());
  EXPECT_TRUE(f.ctx.has_edge({0, 5}));
  EXPECT_EQ(f.faults(), "");
}

TEST(edge_recovery, merging_a_free_node_alone_empties_a_pipe_and_a_hard_node_stays) {
  for (const bool hard : {false, true}) {
    recovery_fixture f(bipyramid(6, vec3{0.1, 0.2, 0.1}));
    if (hard) f.harden_all_nodes();
    // The missing edge joins the poles and passes beside the inner node. Merging that node into
    // either pole collapses one half of the tets and stands the other half around the axis, which
    // makes the edge. A hard node may not be merged, so the pipe stays.
    edge_pipe pipe(f.ctx, poles(6), test_tolerance);
    ASSERT_EQ(pipe.get_edge_pipe(), crossing_search::found);
    pipe.remove_pipe_nodes();
    EXPECT_EQ(pipe.empty(), !hard);
    EXPECT_EQ(f.ctx.has_edge(poles(6)), !hard);
    EXPECT_EQ(f.faults(), "");
  }
}

TEST(edge_recovery, nodes_are_merged_in_the_middle_of_a_pipe_whose_front_is_hard) {
  recovery_fixture f(tet_grid(6, 0.15));
  // The ends of the edge are hardened so that no merge can take them out of the mesh. In grid
  // steps the edge runs (4, 3, 2).
  f.engine.hard.nodes.insert_list(long_edge);
  edge_pipe pipe(f.ctx, long_edge, test_tolerance);
  ASSERT_EQ(pipe.get_edge_pipe(), crossing_search::found);
  // The search has to come first, as it fills the pipe whose front face is hardened here. With
  // that face stuck, progress must come from further along.
  f.engine.hard.nodes.insert_list(f.engine.face_nodes(f.ctx.pipe_faces.front()));

  const std::size_t faces = pipe.size(), nodes = f.engine.nodes_in_mesh();
  pipe.remove_pipe_nodes();
  EXPECT_LT(pipe.size(), faces);
  // Each node that is merged away takes exactly one face out of the pipe.
  EXPECT_EQ(faces - pipe.size(), nodes - f.engine.nodes_in_mesh());
  EXPECT_EQ(f.faults(), "");

  // The pipe was kept in step with the mesh.
  const face_code_list kept = f.ctx.pipe_faces;
  // The search writes its result over the list in the context, hence the copy taken before it.
  pipe.get_edge_pipe();
  EXPECT_EQ(f.ctx.pipe_faces, kept);
}

TEST(edge_recovery, steiner_splits_empty_a_pipe_within_their_budget) {
  struct split_case {
    volume_mesh mesh;
    edge2 missing;
    node_budget budget;
    recovery_result result;
    std::size_t fewest_nodes, most_nodes;
  };
  // By the count of crossed faces, the edge 0-3 of the ring of 8 has two, which one node is enough
  // to clear, and the edge 0-2 has one. The bounds on nodes show that a refused split leaves none
  // behind.
  const split_case cases[] = {
      {bipyramid(8), {0, 3}, node_budget(1), recovery_result::recovered, 1, 1},
      {bipyramid(8), {0, 2}, node_budget(9), recovery_result::blocked, 0, 0},     // A single face is for a flip.
      {bipyramid(12), {0, 5}, node_budget(1), recovery_result::postponed, 0, 0},  // Too little for four faces.
      {tet_grid(6, 0.15), long_edge, node_budget::unlimited(), recovery_result::recovered, 2, 40},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE(&c - cases);
    recovery_fixture f(c.mesh);
    // With every node hard, the pipe cannot be emptied by merging nodes away, so success is due to
    // the splits.
    f.harden_all_nodes();
    edge_pipe pipe(f.ctx, c.missing, test_tolerance);
    ASSERT_EQ(pipe.get_edge_pipe(), crossing_search::found);
    node_budget budget = c.budget;
    EXPECT_EQ(pipe.split_missing_edge(budget), c.result);
    EXPECT_EQ(f.ctx.has_edge(c.missing), c.result == recovery_result::recovered);
    EXPECT_GE(f.steiner_nodes.size(), c.fewest_nodes);
    EXPECT_LE(f.steiner_nodes.size(), c.most_nodes);
    // A node that was tried and dropped must give its slot back, so the live points are the given
    // ones and the listed ones.
    EXPECT_EQ(f.engine.pos.live_count(), c.mesh.points.size() + f.steiner_nodes.size());
    EXPECT_EQ(f.faults(), "");
  }
}

TEST(edge_recovery, a_pass_counts_what_it_recovers_and_sets_aside_what_is_hopeless) {
  recovery_fixture f(bipyramid(8));
  missing_list<edge2> edges;
  // Present; in need of a Steiner node; crossing that one; at a node that is in no tet.
  edges.pending = {{0, 1}, {0, 4}, {2, 6}, {0, f.engine.add_node({5, 5, 5}, 0)}};
  // Copied before the pass, which empties the pending list.
  const edge_list hopeless{edges.pending[2], edges.pending[3]};
  f.engine.hard.add_hard_edges(edges.pending, twins::keep);

  // The edge 0-1 was there from the start and is not counted; 0-4 is the one recovered.
  EXPECT_EQ(recover_missing_edges(f.ctx, edges, node_budget(4)), 1U);
  EXPECT_TRUE(edges.pending.empty());
  EXPECT_EQ(edges.given_up, hopeless);
  EXPECT_TRUE(f.ctx.has_edge({0, 4}));
  // This edge was recovered, but 2-6 cannot be had because of it, so it is named as a party to the
  // collision.
  EXPECT_TRUE(f.engine.intersecting.edges.contains({0, 4}));
}

TEST(edge_recovery, a_pass_takes_back_the_steiner_nodes_of_a_settled_edge_only) {
  for (const recovery_result result : {recovery_result::postponed, recovery_result::recovered}) {
    recovery_fixture f(bipyramid(5, vec3{}));
    missing_list<edge2> edges;
    edges.pending = {{0, 2}};
    edges.run_pass(f.ctx, [&](const edge2&) {
      f.steiner_nodes.push_back(inner_node(5));
      return result;
    });
    // A postponed edge may still need its node on the next try, while a settled one has no more
    // use for it.
    const bool needed = result == recovery_result::postponed;
    EXPECT_EQ(f.engine.in_mesh(inner_node(5)), needed);
    EXPECT_EQ(f.steiner_nodes.empty(), !needed);
  }
}

TEST(edge_recovery, an_interrupted_pass_keeps_the_edges_that_it_did_not_reach) {
  mesher::settings_type settings;
  // Asks for a stop at the first call.
  settings.interrupt_callback = [](void*, double) { return true; };
  engine_fixture f(settings);
  node_list steiner_nodes;
  recovery_context ctx(f.engine, steiner_nodes);
  missing_list<edge2> edges;
  for (node_id n = 0; n < 600; ++n) edges.pending.push_back({n, n + 1});
  // The first 499 edges are dealt with and leave the list, and the remaining 101, from index 499
  // on, must stay in their order. The edges name nodes that no mesh has, which does not matter
  // since the step never looks at them.
  const edge_list rest(edges.pending.begin() + 499, edges.pending.end());
  edges.run_pass(ctx, [](const edge2&) { return recovery_result::present; });
  EXPECT_EQ(edges.pending, rest);
}

}  // namespace
}  // namespace vx7::korvex::test
