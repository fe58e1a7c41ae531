/*
 * Checks the numbers that steer the optimizer: the factor for the number of tets around nodes, the
 * metric length of edges, and the order in which bad tets and edges are taken up. Expected values
 * come from closed formulas or from a plain full sort. The topological score is stateful: it has
 * to be started, and it must follow each commit for later factors to be right.
 */
#include "mesher/optim/selection.hpp"
#include "mesher/sizing/background_mesh.hpp"
#include "optim_fixture.hpp"

namespace vx7::korvex::test {
namespace {

TEST(topo_score, weighs_count_crowding_and_hard_nodes) {
  // Twenty tets around the centre are ideal. A node in one of them makes that 22, and has only 4 itself.
  optim_fixture f(starred_icosahedron({}));
  const tet_list region{0};
  const tetra old = f.engine.tets[0];
  // The node gets a slot, but the four tets are never committed: the factor rates a replacement
  // that is only proposed.
  const node_id node = f.engine.add_node(point_from_barycentrics(f.engine.pos, old, {0.25, 0.25, 0.25}), 0);
  tet_block block;
  for (unsigned side = 0; side < 4; ++side) block.push_back(cone(node, tetra_face_nodes(old, side)));
  const auto factor = [&](double weight) {
    f.ctx.topo.start(weight, 0.3);
    // The new node is in no tet yet, so its score has to be set before a reference reads it.
    f.ctx.topo.reset_topo_quality(node);
    topo_reference reference(f.ctx.topo, region);
    EXPECT_GT(reference.upper_bound(block.size()), reference.topo_factor(block));
    return reference.topo_factor(block);
  };
  EXPECT_EQ(topo_reference(f.ctx.topo, region).topo_factor(block), 1) << "not started";

  const double count_factor = std::pow(0.9, 0.75);
  EXPECT_NEAR(factor(0), count_factor, 1e-12);

  // The solid angle at a corner of the icosahedron: five dihedral angles of pi - asin(2/3) less 3
  // pi, about 2.63. An ideal tet takes 4 pi / 20 = pi / 5 of it, so five tets give a ratio of
  // about 0.84.
  const double corner_angle = 2 * std::numbers::pi - 5 * std::asin(2.0 / 3);
  const auto corner_ratio = [&](int tets) { return corner_angle / (tets * std::numbers::pi / 5); };
  // The cut replaces one tet by three at each of its old corners: 20 becomes 22 at the centre, and
  // 5 becomes 7 on the hull. The new node has 4 of 20, hence 0.2, which is also the new worst
  // ratio. The mean falls from about 0.88 to 0.58.
  const double mean_before = (1 + 3 * corner_ratio(5)) / 4, mean_after = (20.0 / 22 + 0.2 + 3 * corner_ratio(7)) / 5;
  EXPECT_NEAR(factor(1), count_factor * (0.2 / corner_ratio(5)) * std::pow(mean_after / mean_before, 2.5), 1e-6);

  f.engine.hard.nodes.insert(node);
  EXPECT_NEAR(factor(0), count_factor * std::pow(0.3, 0.25), 1e-12);
}

TEST(topo_score, follows_the_changes_that_are_committed) {
  optim_fixture f(spindle(5, 1, -1));
  f.ctx.topo.start(1, 0.3);
  const tet_list shell = f.live_tets();
  const tet_block with_axis = f.live_block();
  pattern_mask tried = 0;
  ASSERT_TRUE(f.ctx.remesher.remove_edge_by_quality(axis, node_list{2, 3, 4, 5, 6}, tried));
  const double there = topo_reference(f.ctx.topo, shell).topo_factor(f.ctx.remesher.tets());
  // A factor near 1 would let the product below pass even if the commit had not updated the score.
  ASSERT_GT(std::abs(there - 1), 0.01);
  ASSERT_TRUE(f.ctx.commit(shell, f.ctx.remesher.tets(), f.ctx.remesher.qualities()));
  // Going back must undo the factor of going there, which needs counts that include the committed
  // tets.
  EXPECT_NEAR(there * topo_reference(f.ctx.topo, f.live_tets()).topo_factor(with_axis), 1, 1e-5);
}

TEST(score_rule, takes_lengths_and_sizes_from_the_background_when_asked_to) {
  const volume_mesh grid = tet_grid(2);
  optim_fixture f(grid);
  f.set_sizes([](const vec3& p) { return 0.1 + 0.3 * p.x; });
  ASSERT_EQ(setup_background_mesh(f.engine, grid.tets, std::vector<color_id>(grid.tets.size()), f.engine.bbox),
            background_result::installed);
  const edge2 e{f.engine.add_node({0.1, 0.2, 0.3}, 0.4), f.engine.add_node({0.9, 0.2, 0.3}, 0.4)};

  const score_rule own{f.engine, 0.6, false}, background{f.engine, 0.6, true};
  // The ends are 0.8 apart with sizes of 0.4, hence 2. The background instead integrates dx / (0.1
  // + 0.3 x) from 0.1 to 0.9, about 3.49, and has 0.25 in the middle.
  EXPECT_NEAR(own.metric_edge_length(e), 2, 1e-12);
  EXPECT_NEAR(own.edge_middle(e).size, 0.4, 1e-12);
  EXPECT_NEAR(background.metric_edge_length(e), std::log(0.37 / 0.13) / 0.3, 1e-5);
  EXPECT_NEAR(background.edge_middle(e).size, 0.25, 1e-12);

  f.engine.pos[e[1]].x = 1.3;
  // With one end outside the field, the sizes of the nodes count again: 1.2 / 0.4 = 3.
  EXPECT_NEAR(background.metric_edge_length(e), 3, 1e-12) << "an end has left the field";
}

TEST(select_worst_tets, agrees_with_a_full_sort) {
  optim_fixture f(tet_grid(5));
  dice draw(3);
  std::vector<std::pair<float, tet_id>> ranking;
  for (const tet_id t : f.live_tets()) {
    // Many ties in single precision, which double precision would settle otherwise.
    const double quality = f.engine.qualities[t] = (draw.below(40) - 9.5) / 32 + draw.real(0, 1e-11);
    if (t % 7 == 0) f.ctx.excluded_tets.insert(t);
    if (t % 7 != 0 && quality <= 0.5) ranking.emplace_back(static_cast<float>(quality), t);
  }
  // Both ids are multiples of 7 and so excluded. Only 749 is let back in, and its quality that is
  // not a number ranks as -1, below the least drawn value of about -0.3. Tet 700 must stay out.
  f.engine.qualities[700] = f.engine.qualities[749] = std::nan("");
  f.ctx.excluded_tets.erase(749);
  ranking.emplace_back(-1.0F, 749);
  std::sort(ranking.begin(), ranking.end());

  for (const std::size_t count : {0, 1, 30, 200, 10000}) {
    tet_list worst, expected;
    select_worst_tets(f.ctx, 0.5, count, worst);
    for (std::size_t i = 0; i < std::min(count, ranking.size()); ++i) expected.push_back(ranking[i].second);
    EXPECT_EQ(worst, expected) << count;
  }
}

TEST(collect_element_edges, lists_each_soft_edge_once_in_the_order_asked_for) {
  optim_fixture f(starred_icosahedron({}), 1);
  f.ctx.weight = 0.6;
  const auto [centre, a, b, c] = f.engine.tets[0];
  f.engine.sizes[a] = 1.2;
  f.engine.sizes[b] = 0.5;
  f.engine.sizes[c] = 5;
  // The order holds within each tet, not over the whole list: the other spokes have length 1 and
  // would otherwise come before the one to a, which is shorter. By the mean size of their ends,
  // the spokes to a, b and c measure about 0.9, 1.3 and 0.3.
  for (const auto& [order, expected] : {std::pair{edge_order::longest_first, node_list{b, a, c}},
                                        {edge_order::shortest_first, {c, a, b}},
                                        {edge_order::most_deviant_first, {c, b, a}}}) {
    std::vector<edge_code> edges;
    collect_element_edges(f.ctx, f.live_tets(), order, edges);
    // The twelve spokes, each shared by five tets; the edges of the hull are hard.
    ASSERT_EQ(edges.size(), 12U);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(sorted_edge(f.engine.edge_nodes(edges[i])), (edge2{expected[i], 12}));
  }
}

}  // namespace
}  // namespace vx7::korvex::test
