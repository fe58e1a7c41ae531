/*
 * Checks the removal, split and collapse of single edges on small meshes whose outcome can be
 * predicted. edge_fixture::apply runs one pass over one edge and checks the mesh after it, so a
 * test only states whether a change was due and what it brought. Several tests first try an edge
 * with one obstacle at a time and end with a pass that succeeds, which shows that the obstacle
 * alone caused each refusal. The last test drives node_collapser directly.
 */
#include "mesher/optim/edge_operations.hpp"

#include "optim_fixture.hpp"

namespace vx7::korvex::test {
namespace {

constexpr edge_pass splits{.long_length = 1.5, .inserting = true, .quality_factor = 0.25, .gain_factor = 1.001};
constexpr edge_pass collapses{.short_length = 0.7, .quality_factor = 0.25, .gain_factor = 1.001};

constexpr edge_pass with(edge_pass pass, clamp_mode clamp) {
  pass.clamp = clamp;
  return pass;
}

struct edge_fixture : optim_fixture {
  using optim_fixture::optim_fixture;

  /// Whether a pass over that one edge changed the mesh. It must be sound either way.
  bool apply(const edge2& edge, const edge_pass& pass) {
    std::vector edges{code_of(edge)};
    const tet_block before = live_block();
    // Counts positions that no tet uses before the pass, so that only nodes left over by this pass
    // would show as a difference.
    const std::size_t strays = engine.pos.live_count() - engine.nodes_in_mesh();
    const edge_pass_result result = apply_edge_operations(ctx, edges, pass, budget, new_nodes);
    EXPECT_EQ(faults(), "");
    if (result.changes > 0) return true;
    EXPECT_EQ(live_block(), before);
    EXPECT_EQ(engine.pos.live_count() - engine.nodes_in_mesh(), strays) << "a trial node was left behind";
    EXPECT_EQ(result.best_gain, 1);
    return false;
  }

  node_budget budget{5};
  node_list new_nodes;
};

TEST(edge_removal, improves_a_thin_shell_unless_something_forbids_it) {
  const edge_pass removals = edge_pass::removals(1.01);
  edge_fixture f(spindle(4, 2, -2));
  EXPECT_FALSE(f.apply({2, 3}, removals)) << "on the boundary";
  // The axis has four tets around it, so a limit of 3 refuses it by size. The next pass allows 4
  // but asks for a threefold gain, which this shell cannot give.
  EXPECT_FALSE(f.apply(axis, {.max_shell = 3}));
  EXPECT_FALSE(f.apply(axis, {.max_shell = 4, .gain_factor = 3}));
  EXPECT_FALSE(f.apply(axis, with(removals, clamp_mode::avoid)));
  f.ctx.excluded_tets.insert(2);
  EXPECT_FALSE(f.apply(axis, removals));
  f.ctx.excluded_tets.clear();
  f.engine.colors[2] = 1;
  EXPECT_FALSE(f.apply(axis, removals)) << "two colours";
  f.engine.colors[2] = 0;

  EXPECT_TRUE(f.apply(axis, removals));
  EXPECT_FALSE(f.has_edge(axis));
  EXPECT_GT(f.engine.min_quality(), 1.2 * f.first_min_quality);
  EXPECT_EQ(f.budget.left(), 5U);
}

TEST(edge_split, cuts_a_long_edge_at_its_metric_middle_for_one_node_of_the_budget) {
  edge_fixture f(spindle(5, 1.2, -1.2), 1.2);
  f.ctx.weight = 0.6;
  f.engine.sizes[0] = 1;
  f.engine.sizes[1] = 1.44;
  edge_pass tolerant = splits;
  // The edge measures between 1.5 and 2.1 in the metric, so this limit leaves it alone while the
  // usual one cuts it.
  tolerant.long_length = 2.1;
  EXPECT_FALSE(f.apply(axis, tolerant));
  f.budget = node_budget(0);
  EXPECT_FALSE(f.apply(axis, splits));

  f.budget = node_budget(1);
  ASSERT_TRUE(f.apply(axis, splits));
  ASSERT_EQ(f.new_nodes.size(), 1U);
  const node_id middle = f.new_nodes[0];
  // The size at the new node is the geometric mean of the ends, sqrt(1 * 1.44) = 1.2. The two
  // halves are equal in metric length, not in plain distance.
  EXPECT_NEAR(f.engine.sizes[middle], 1.2, 1e-12);
  EXPECT_NEAR(f.engine.edge_length_ratio(0, middle), f.engine.edge_length_ratio(middle, 1), 1e-6);
  EXPECT_GT(f.engine.min_quality(), 1.1 * f.first_min_quality);
  EXPECT_TRUE(f.budget.exhausted());
}

TEST(edge_split, is_forced_on_a_clamped_edge_even_for_the_worse) {
  edge_fixture f(spindle(5, 0.5, -0.5));
  EXPECT_FALSE(f.apply(axis, with(splits, clamp_mode::avoid)));
  // The forced split ignores the gain factor of 1.001 and goes ahead although the worst quality
  // drops.
  EXPECT_TRUE(f.apply(axis, with(splits, clamp_mode::split)));
  EXPECT_FALSE(f.has_edge(axis));
  EXPECT_LT(f.engine.min_quality(), f.first_min_quality);
}

/// Nodes 12 and 13 lie close together, on either side of the centre.
volume_mesh crowded_icosahedron() {
  const tetra first = starred_icosahedron({}).tets[0];
  // Node 12 moves to -0.1 times the centroid c of an outer face. Node 13 takes 0.82 of that and
  // 0.06 of each corner of the face, which gives -0.082 c + 0.18 c = 0.098 c.
  const vec3 away = triangle_centroid(ball(0).points, tetra_face_nodes(first, 0)) * -0.1;
  return with_node_in_tet(starred_icosahedron(away), 0, {0.82, 0.06, 0.06});
}
constexpr edge2 short_edge{12, 13};

TEST(edge_collapse, merges_both_ends_at_the_middle_and_gives_a_node_back) {
  edge_fixture f(crowded_icosahedron(), 1);
  f.ctx.weight = 0.6;
  edge_pass pass = collapses;
  pass.inserting = true;
  ASSERT_TRUE(f.apply(short_edge, pass));
  EXPECT_FALSE(f.engine.in_mesh(12) || f.engine.in_mesh(13));
  EXPECT_EQ(f.engine.domain_tet_count(), 20U);
  EXPECT_GT(f.engine.min_quality(), 0.95);
  // Two nodes go and one comes, so the budget rises from 5 to 6. The new node is not listed in
  // new_nodes.
  EXPECT_EQ(f.budget.left(), 6U);
  EXPECT_TRUE(f.new_nodes.empty());
}

TEST(edge_collapse, merges_the_free_end_into_a_neighbour_without_any_budget) {
  for (const node_id kept : short_edge) {
    edge_fixture f(crowded_icosahedron(), 1);
    f.ctx.weight = 0.6;
    f.budget = node_budget(0);
    // With both ends frozen neither can move, so nothing happens. Below, 12 + 13 - kept is the
    // other end, which is released and can then merge into `kept`.
    f.ctx.frozen_nodes.insert_list(short_edge);
    EXPECT_FALSE(f.apply(short_edge, collapses));

    f.ctx.frozen_nodes.erase(12 + 13 - kept);
    EXPECT_FALSE(f.apply(short_edge, with(collapses, clamp_mode::avoid)));
    EXPECT_FALSE(f.apply(short_edge, {.short_length = 0.1}));
    ASSERT_TRUE(f.apply(short_edge, collapses));
    EXPECT_TRUE(f.engine.in_mesh(kept));
    EXPECT_EQ(f.engine.nodes_in_mesh(), 13U);
    EXPECT_GT(f.engine.min_quality(), 2 * f.first_min_quality);
    // Unlike the merge at the middle, this one gives no node back to the budget, which stays at 0.
    EXPECT_TRUE(f.budget.exhausted());
  }
}

TEST(node_collapser, takes_the_nearest_target_that_works) {
  optim_fixture f(crowded_icosahedron());
  node_collapser collapser(f.engine);
  tet_list ball;
  node_list candidates;
  get_ball(f.engine, 12, ball);
  get_ball_nodes(f.engine, 12, ball, candidates);
  const auto target_is = [&](node_id n) {
    // The collapser holds the tets of its last successful choice. As all_of is also true for an
    // empty list, the check means something only after a selection has succeeded.
    return std::ranges::all_of(collapser.tets(), [&](const tetra& t) { return holds(t, n); });
  };
  // A limit of one candidate allows just the nearest, node 13. The next call may try them all, but
  // none reaches a quality of 0.99.
  ASSERT_TRUE(collapser.select_collapse_target(12, ball, candidates, 1, 0.1));
  EXPECT_TRUE(target_is(13));
  EXPECT_FALSE(collapser.select_collapse_target(12, ball, candidates, candidates.size(), 0.99));

  // The corners of the tet that node 13 cut cannot see past it.
  const faceT3 hidden = tetra_face_nodes(f.engine.tets[0], 0);
  EXPECT_FALSE(collapser.collapse_quality_plain(12, hidden[0], ball, quality_floor));
  // Without node 13 the search has to pass over the hidden corners and settle on a node farther
  // off whose tets are valid.
  std::erase(candidates, 13);
  ASSERT_TRUE(collapser.select_collapse_target(12, ball, candidates, candidates.size(), quality_floor));
  tet_list written;
  ASSERT_TRUE(f.engine.replace_tetras(ball, collapser.tets(), collapser.qualities(), written));
  EXPECT_EQ(f.faults(), "");
}

}  // namespace
}  // namespace vx7::korvex::test
