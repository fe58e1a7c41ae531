/*
 * Runs flips of flat tets and insertions of nodes on meshes of two to five tets, where it can be
 * told by hand which operation is possible. A list of tet ids goes in, the engine behind the
 * fixture's context is changed, and the list is read again for ids that were rewritten. Refusals
 * come before the success in a test, because they must leave the mesh as it was for the next call.
 */
#include "mesher/optim/flips.hpp"
#include "mesher/optim/insertions.hpp"
#include "optim_fixture.hpp"

namespace vx7::korvex::test {
namespace {

/// Tet 0 has its apex `height` above the face that it shares with tet 1. The apexes are the ends of `axis`.
volume_mesh capped_tet(double height) { return {spindle(3, height, -1.4).points, {{2, 3, 4, 0}, {1, 2, 3, 4}}}; }

TEST(flip_flat_tets, flips_a_cap_unless_something_forbids_it) {
  optim_fixture f(capped_tet(0.05));
  // The flip would replace both tets by three around the axis, through their shared face 2, 3, 4.
  // A gain is a ratio of qualities, so 1 means that nothing changed.
  tet_list tets{0};
  const flip_pass pass{1.01, 1.01};
  EXPECT_EQ(flip_flat_tets(f.ctx, tets, {1.01, 1.01, true}), 1) << "the new edge would be clamped";
  EXPECT_EQ(flip_flat_tets(f.ctx, tets, {100, 1.01}), 1);
  EXPECT_EQ(flip_flat_tets(f.ctx, tets, {1.01, 100}), 1);
  f.ctx.excluded_tets.insert(1);
  EXPECT_EQ(flip_flat_tets(f.ctx, tets, pass), 1);
  f.ctx.excluded_tets.clear();
  f.engine.hard.record_face({2, 3, 4});
  EXPECT_EQ(flip_flat_tets(f.ctx, tets, pass), 1);
  f.engine.hard.erase_face({2, 3, 4});
  ASSERT_FALSE(f.has_edge(axis));

  const double gain = flip_flat_tets(f.ctx, tets, pass);
  EXPECT_GT(gain, 5);
  // The flip rewrites the whole mesh, so its gain is also the ratio of the mesh's worst qualities.
  EXPECT_DOUBLE_EQ(gain, f.engine.min_quality() / f.first_min_quality);
  EXPECT_TRUE(tets.empty());
  EXPECT_EQ(f.faults(), "");
}

TEST(flip_flat_tets, leaves_a_tet_that_is_not_flat_even_when_any_loss_is_allowed) {
  optim_fixture f(capped_tet(1.4));
  tet_list tets{0, 1};
  flip_flat_tets(f.ctx, tets, {0, 0});
  EXPECT_FALSE(f.has_edge(axis));

  tet_block block(1);
  std::vector<double> qualities(1);
  // Only the face opposite node 0 has a tet on both sides. Success appends three tets to the entry
  // already there, 1 + 3 = 4, so the refusal before it has left nothing behind.
  const face_code face(0, position_of(f.engine.tets[0], 0));
  EXPECT_FALSE(try_flip_2_3(f.engine, face, 0.9, block, qualities));
  EXPECT_TRUE(try_flip_2_3(f.engine, face, 0.1, block, qualities));
  EXPECT_EQ(block.size(), 4U);
  EXPECT_EQ(qualities.size(), 4U);
}

TEST(insert_on_tet_edges, splits_the_only_edge_that_is_not_hard) {
  // All edges but the axis lie on the hull. The tips at 1.2 and -1.2 put its middle exactly at the
  // origin, and the split rewrites all five tets.
  optim_fixture f(spindle(5, 1.2, -1.2));
  tet_list tets = f.live_tets();
  node_budget budget(0);
  node_list added;
  insert_on_tet_edges(f.ctx, tets, false, budget, added);
  EXPECT_TRUE(added.empty());

  budget = node_budget(9);
  insert_on_tet_edges(f.ctx, tets, false, budget, added);
  ASSERT_EQ(added.size(), 1U);
  EXPECT_EQ(f.engine.sized_node(added[0]).point, vec3{});
  EXPECT_EQ(budget.left(), 8U);
  EXPECT_TRUE(tets.empty());
  EXPECT_GT(f.engine.min_quality(), 1.1 * f.first_min_quality);
  EXPECT_EQ(f.faults(), "");
}

TEST(insert_in_neighbor_tets, swallows_a_cap_from_a_good_neighbour_but_never_an_excluded_one) {
  for (const bool cap_excluded : {false, true}) {
    optim_fixture f(capped_tet(0.05), 2);
    const tetra cap = f.engine.tets[0];
    if (cap_excluded) f.ctx.excluded_tets.insert(0);
    tet_list tets{0};
    node_budget budget = node_budget::unlimited();
    node_list added;
    insert_in_neighbor_tets(f.ctx, tets, 0.9999999, budget, added);
    EXPECT_TRUE(added.empty());

    // The node goes in either way; the exclusion only decides whether the cap is replaced along
    // with its neighbour.
    insert_in_neighbor_tets(f.ctx, tets, 0.05, budget, added);
    ASSERT_EQ(added.size(), 1U);
    EXPECT_EQ(f.engine.sizes[added[0]], 2);
    EXPECT_EQ(f.engine.tets[0] == cap, cap_excluded);
    EXPECT_EQ(f.engine.min_quality() > 4 * f.first_min_quality, !cap_excluded);
    EXPECT_EQ(f.faults(), "");
  }
}

}  // namespace
}  // namespace vx7::korvex::test
