/*
 * Checks the searches that gather the tets at a node, an edge or a face. On a grid, their answers
 * are held against a plain scan of the live tets or against the neighbour links, and whatever no
 * tet holds must come back empty, even when the list passed in was full. The last test looks at
 * how those links are built, where the way round of a shared face decides.
 */
#include "delaunay/mesh/topology.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/engine_fixture.hpp"

namespace vx7::korvex::test {
namespace {

class topology : public testing::Test, protected engine_fixture {
 protected:
  topology() { load(tet_grid(3, 0.15)); }

  tet_list tets_holding(std::initializer_list<node_id> nodes) const {
    tet_list list = live_tets();
    for (const node_id n : nodes) std::erase_if(list, [&](tet_id t) { return !holds(engine.tets[t], n); });
    return list;
  }

  static tet_list sorted(tet_list list) {
    std::sort(list.begin(), list.end());
    return list;
  }
};

TEST_F(topology, a_ball_is_all_tets_at_a_node_and_closed_off_the_boundary) {
  tet_list breadth, depth, hashed;
  for (node_id n = 0; n < engine.node_slots(); ++n) {
    const bool inner = !engine.hard.has_node(n);
    EXPECT_EQ(get_ball(engine, n, breadth), inner);
    EXPECT_EQ(get_ball_dfs(engine, n, depth), inner);
    EXPECT_EQ(get_ball_hashed(engine.tets, engine.neighbors, n, engine.tet_of(n), hashed), inner);
    EXPECT_EQ(sorted(breadth), tets_holding({n}));
    EXPECT_EQ(sorted(depth), tets_holding({n}));
    // Neither list is sorted here: the hashed search has to give the tets in the same order as
    // get_ball_dfs.
    EXPECT_EQ(hashed, depth);

    face_code_list faces;
    get_ball_faces(engine, n, depth, faces);
    for (const face_code f : faces) EXPECT_GT(tetra_volume6(engine.pos, cone(n, engine.face_nodes(f))), 0);
  }
  EXPECT_FALSE(get_ball(engine, engine.add_node({}, 0), breadth));
  EXPECT_TRUE(breadth.empty());
}

TEST_F(topology, a_shell_turns_around_its_edge_from_any_of_its_tets) {
  edge_shell shell;
  for (const tet_id start : live_tets()) {
    for (unsigned edge = 0; edge < 6; ++edge) {
      const auto [a, b] = engine.edge_nodes({start, edge});
      get_shell(engine, {a, b}, shell, start);
      ASSERT_EQ(sorted(shell.tets), tets_holding({a, b}));
      ASSERT_EQ(shell.tets[0], start);
      ASSERT_EQ(shell.closed, !engine.hard.has_edge({a, b}));
      // A tet of the shell lies between two successive ring nodes, so three tets that close around
      // an edge have 3 ring nodes, and three in an open fan have 4.
      ASSERT_EQ(shell.ring.size(), shell.tets.size() + (shell.closed ? 0 : 1));
      ASSERT_EQ(std::set(shell.ring.begin(), shell.ring.end()).size(), shell.ring.size());
      for (std::size_t i = 0; shell.closed && i < shell.tets.size(); ++i) {
        const tetra expected{a, b, shell.ring[(i + 1) % shell.ring.size()], shell.ring[i]};
        ASSERT_NEAR(tetra_volume6(engine.pos, expected), tetra_volume6(engine.pos, engine.tets[shell.tets[i]]), 1e-15);
      }
    }
  }
}

TEST_F(topology, a_face_is_found_with_the_tets_on_both_sides) {
  for (const tet_id t : live_tets()) {
    for (unsigned side = 0; side < 4; ++side) {
      const face_code f(t, side);
      const faceT3 nodes = engine.face_nodes(f);
      const face_tets holders = find_face_tets(engine, nodes);
      // On the hull, across gives no_id, so the second holder has to be no_id too. Comparing sets
      // leaves the order of the two free.
      ASSERT_EQ(std::set(holders.tets.begin(), holders.tets.end()), (std::set{t, engine.across(f)}));
      const tet_id found = find_tetra_with_face(engine, nodes);
      ASSERT_TRUE(found == t || (found != no_id && found == engine.across(f)));
    }
  }
}

TEST_F(topology, what_is_not_in_the_mesh_has_no_tets) {
  const node_id loose = engine.add_node({}, 0);
  edge_shell shell;
  // Nodes 0 and 2 are two steps apart on a grid line, {1, 1} names one node twice, and the loose
  // node is tried at either end.
  for (const edge2& e : edge_list{{0, 2}, {0, loose}, {loose, 0}, {1, 1}}) {
    get_shell(engine, e, shell);
    EXPECT_TRUE(shell.tets.empty() && !shell.closed);
    EXPECT_EQ(find_face_tets(engine, {e[0], e[1], 5}).count, 0U);
    EXPECT_EQ(find_face_tets(engine, {5, e[0], e[1]}).count, 0U);
  }
}

TEST(build_neighbors, refuses_tets_on_one_side_of_a_face) {
  const auto conforming = [](const tet_block& tets) {
    std::vector<neighbor_set> neighbors(tets.size());
    return build_neighbors(tets, neighbors);
  };
  EXPECT_TRUE(conforming({{3, 0, 1, 2}, {4, 2, 1, 0}}));
  // 1-2-0 is the triangle 0-1-2 turned the same way, so both tets claim one side of it; 2-1-0 runs
  // the other way.
  EXPECT_FALSE(conforming({{3, 0, 1, 2}, {4, 1, 2, 0}}));
  EXPECT_FALSE(conforming({{3, 0, 1, 2}, {4, 2, 1, 0}, {5, 2, 1, 0}}));
}

}  // namespace
}  // namespace vx7::korvex::test
