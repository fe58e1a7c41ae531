/*
 * Calls the operations that remove, move and insert free nodes one by one on small grids and
 * bipyramids. They share the context of the fixture, whose list of Steiner nodes has to keep step
 * with the mesh as nodes come and go. Hard nodes must stay where they are, and a node that leaves
 * the mesh must also give up its slot, which the counts of live points check.
 */
#include "mesher/recovery/node_moves.hpp"
#include "mesher/recovery/stirring.hpp"
#include "recovery_fixture.hpp"

namespace vx7::korvex::test {
namespace {

TEST(steiner_nodes, the_quick_removal_frees_free_nodes_and_forgets_those_that_are_gone) {
  recovery_fixture f(bipyramid(5, vec3{0.1, 0, 0.2}));
  const node_id centre = inner_node(5);
  node_list nodes{centre};
  EXPECT_EQ(remove_steiner_nodes(f.ctx, nodes, merge_targets::listed), 0U) << "no target is listed";

  nodes = {centre, 0, centre};
  // Both entries of the inner node count as dropped, though just one node goes. Node 0 is not free
  // and stays listed, and 5 ring nodes and 2 poles remain live.
  EXPECT_EQ(remove_steiner_nodes(f.ctx, nodes), 2U);
  EXPECT_EQ(nodes, node_list{0});
  EXPECT_EQ(f.engine.pos.live_count(), 7U);
  EXPECT_EQ(f.faults(), "");
}

TEST(steiner_nodes, the_thorough_removal_empties_a_convex_mesh_unless_its_level_is_zero) {
  recovery_fixture f(tet_grid(3, 0.15));
  for (node_id n = 0; n < f.engine.node_slots(); ++n) {
    if (f.ctx.is_free_node(n)) f.steiner_nodes.push_back(n);
  }
  optim_context optim(f.engine, f.ctx.task);
  EXPECT_EQ(remove_extra_nodes(f.ctx, optim, 0, 0), 0U);
  // A grid of 3 cells a side has 4 * 4 * 4 = 64 nodes, of which 2 * 2 * 2 = 8 are inside and free.
  // Taking them out leaves 56.
  EXPECT_EQ(remove_extra_nodes(f.ctx, optim, 0, 3), 8U);
  EXPECT_EQ(f.engine.nodes_in_mesh(), 56U);
  EXPECT_EQ(f.faults(), "");
}

TEST(steiner_nodes, a_node_is_relocated_only_when_it_is_free_and_its_worst_tet_gains) {
  const node_list centre{inner_node(4)};
  recovery_fixture off(bipyramid(4, vec3{0.3, 0.3, 0.3})), hard(bipyramid(4, vec3{0.3, 0.3, 0.3}));
  recovery_fixture ideal(bipyramid(4, vec3{}));
  hard.harden_all_nodes();
  EXPECT_EQ(relocate_nodes(hard.ctx, centre), 0U);
  EXPECT_EQ(relocate_nodes(ideal.ctx, centre), 0U);
  EXPECT_EQ(relocate_nodes(off.ctx, centre), 1U);
  EXPECT_LT(norm(off.engine.pos[centre[0]]), 0.1);
  EXPECT_EQ(off.faults(), "");
}

TEST(steiner_nodes, a_node_that_could_not_gain_is_tried_again_once_its_ball_has_changed) {
  recovery_fixture f(bipyramid(4, vec3{}));
  const node_list centre{inner_node(4)};
  EXPECT_EQ(relocate_nodes(f.ctx, centre), 0U);
  EXPECT_EQ(relocate_nodes(f.ctx, centre), 0U);
  // Lowering the north pole changes the tets around the inner node, so its earlier failure no
  // longer holds. The better place is now below the ring.
  ASSERT_TRUE(push_node(f.ctx, poles(4)[1], {0, 0, -1}, 0.5));
  EXPECT_EQ(relocate_nodes(f.ctx, centre), 1U);
  EXPECT_LT(f.engine.pos[centre[0]].z, 0);
}

TEST(steiner_nodes, a_zone_is_cleared_of_free_nodes_around_each_kind_of_entity) {
  const volume_mesh grid = tet_grid(10, 0.15);
  const auto at = [](node_id x, node_id y, node_id z) { return x + 11 * y + 121 * z; };
  const faceT3 face{at(1, 1, 1), at(3, 2, 1), at(1, 3, 2)};
  for (const std::string kind : {"face", "edge", "node"}) {
    recovery_fixture f(grid);
    // The corners are hardened so that clearing the zone cannot take the entity's own nodes.
    f.engine.hard.nodes.insert_list(face);
    missing_entities missing;
    if (kind == "face") missing.faces.pending = {face};
    if (kind == "edge") missing.edges.pending = {{face[0], face[1]}};
    if (kind == "node") missing.nodes = {f.engine.add_node({0.23, 0.21, 0.18}, 0)};
    f.steiner_nodes = {at(2, 2, 2), at(9, 9, 9)};

    optim_context optim(f.engine, f.ctx.task);
    optimize_recovery_zones(f.ctx, optim, missing, 1);
    // The listed node near the entity is gone and the one in the far corner is untouched, so the
    // clearing is local.
    EXPECT_EQ(f.steiner_nodes, node_list{at(9, 9, 9)}) << kind;
    EXPECT_EQ(f.faults(), "") << kind;
  }
}

TEST(steiner_nodes, random_nodes_are_listed_when_they_enter_the_mesh_and_freed_when_they_do_not) {
  const volume_mesh grid = tet_grid(3, 0.15);
  recovery_fixture f(grid);
  missing_entities missing;
  missing.faces.pending = {{0, 31, 61}, {3, 44, 50}};
  // Both edges are space diagonals of the grid, from corner to corner through its inside.
  missing.edges.pending = {{0, 63}, {3, 60}};
  insert_random_nodes(f.ctx, missing);

  // The nodes on the edges are inside; those thrown that far from them hardly can be.
  EXPECT_GE(f.steiner_nodes.size(), 2U);
  EXPECT_LT(f.steiner_nodes.size(), 8U);
  EXPECT_EQ(f.engine.nodes_in_mesh(), grid.points.size() + f.steiner_nodes.size());
  // A node that did not get into the mesh would show up here as a live point too many.
  EXPECT_EQ(f.engine.pos.live_count(), f.engine.nodes_in_mesh());
  EXPECT_EQ(f.faults(), "");
}

}  // namespace
}  // namespace vx7::korvex::test
