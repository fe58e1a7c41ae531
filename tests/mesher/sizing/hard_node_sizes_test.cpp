/*
 * Checks where the size of a node comes from: the hard faces and edges around it, a size given by
 * the host, or a background mesh. A background wins where it reaches, then a positive given size,
 * then the average over the hard elements. The first two tests go through hard_sizes, which uses a
 * fresh engine per call; the last one sets up its own engine, since the background must be
 * installed before the sizes are computed.
 */
#include "mesher/sizing/hard_node_sizes.hpp"

#include <gtest/gtest.h>

#include "mesher/sizing/background_mesh.hpp"
#include "support/engine_fixture.hpp"
#include "support/near.hpp"

namespace vx7::korvex::test {
namespace {

std::vector<double> hard_sizes(const point_list& points, const face_list& faces, const edge_list& edges,
                               const std::vector<double>& given = {}) {
  engine_fixture f;
  // The 99 must not survive: a node that touches no hard element ends with 0.
  for (const vec3& p : points) f.engine.add_node(p, 99);
  compute_hard_node_sizes(f.engine, faces, edges, given);
  return {f.engine.sizes.begin(), f.engine.sizes.end()};
}

TEST(hard_node_sizes, follow_the_hard_elements_unless_the_host_gives_one) {
  const point_list equilateral{{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(0.75), 0}, {-3, 0, 0}};
  const point_list aligned{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {103, 0, 0}};
  // In the flat face node 0 has sides of 1 and 3, hence 2. The aligned edges have lengths 1, 2 and
  // 100, so node 2 would average 51 but is held to 4 * 1.5 = 6, and node 3 to 4 * 6 = 24. An edge
  // from a node to itself counts for nothing. A given size escapes the factor of 4, as 50 beside 1
  // shows, and the list of given sizes may be shorter than that of the nodes.
  const struct {
    const char* name;
    point_list points;
    face_list faces;
    edge_list edges;
    std::vector<double> given, expected;
  } cases[] = {
      {"the edge of the regular tet", equilateral, {{0, 1, 2}}, {}, {}, {1, 1, 1, 0}},
      {"a face and an edge are averaged", equilateral, {{0, 1, 2}}, {{0, 3}, {1, 1}}, {}, {2, 1, 1, 3}},
      {"a flat face counts as its sides", aligned, {{0, 1, 2}}, {}, {}, {2, 1.5, 2.5, 0}},
      {"neighbours differ by 4 at most", aligned, {}, {{0, 1}, {1, 2}, {2, 3}}, {}, {1, 1.5, 6, 24}},
      {"only a positive size overrides", equilateral, {{0, 1, 2}}, {}, {-1, 50, NAN}, {1, 50, 1, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(all_near(hard_sizes(c.points, c.faces, c.edges, c.given), c.expected, 0.01)) << c.name;
  }
}

TEST(hard_node_sizes, a_needle_outweighs_a_good_triangle) {
  const point_list points{{0, 0, 0}, {1, 0, 0}, {0.5, 0.866, 0}, {-0.5, 0, 0}, {-0.5, 0.005, 0}};
  const double needle_alone = hard_sizes(points, {{0, 4, 3}}, {})[0];
  // The good triangle alone gives 1, so the next check only tells the two apart if the needle's
  // size is well below that.
  ASSERT_LT(needle_alone, 0.6);
  EXPECT_NEAR(hard_sizes(points, {{0, 1, 2}, {0, 4, 3}}, {})[0], needle_alone, 0.02);
}

TEST(hard_node_sizes, a_background_overrides_them_where_it_reaches) {
  engine_fixture f;
  delaunay_mgr& engine = f.engine;
  std::vector<double> given;
  const volume_mesh cube = tet_grid(1);
  for (const vec3& p : cube.points) {
    engine.add_node(p, 0);
    // The size is linear in x, so interpolation gives exactly 1 + 0.25 = 1.25 at the inner node,
    // and the 7 given for that node must lose.
    given.push_back(1 + p.x);
  }
  const node_id inside = engine.add_node({0.25, 0.5, 0.5}, 0), outside = engine.add_node({5, 0.5, 0.5}, 0);
  given.insert(given.end(), {7, 8});
  engine.hard.nodes.insert_list(node_list{inside, outside});
  // The cube's nodes were added first, so the ids in cube.tets are engine ids without a shift.
  ASSERT_EQ(setup_background_mesh(engine, cube.tets, std::vector<color_id>(6), box3::around({}, 9)),
            background_result::installed);

  compute_hard_node_sizes(engine, {}, {}, given);
  EXPECT_NEAR(engine.sizes[inside], 1.25, 1e-12);
  EXPECT_EQ(engine.sizes[outside], 8);

  node_list nodes{outside, 0, inside};
  background_node_sizes(engine, nodes);
  // Nodes that the background has sized leave the list. Node 0, a corner of the cube, counts as
  // reached.
  EXPECT_EQ(nodes, node_list{outside});
}

}  // namespace
}  // namespace vx7::korvex::test
