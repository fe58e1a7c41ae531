/*
 * Checks two spatial search trees against brute force over the same points. ids_in_box and
 * least_sqr_distance scan the points to get the expected answer, and the tests hold the trees to
 * it. Where the order of a report is not itself under test, the report is sorted first, since the
 * expected lists ascend. The brute-force checks compare nearest answers by distance or position,
 * because ties and coincident points leave the id open.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "delaunay/search/kd_tree.hpp"
#include "delaunay/search/node_octree.hpp"
#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

constexpr box3 unit_cube{{0, 0, 0}, {1, 1, 1}};
constexpr auto any_node = [](node_id) { return true; };

/// Scattered points, a dense cluster, and a lattice with its ties, some of its points twice.
point_list awkward_points() {
  point_list points = random_points(300);
  for (const vec3& p : random_points(100, 2)) points.push_back(vec3{0.3, 0.3, 0.3} + p * 1e-6);
  for (const unsigned n : {4, 2}) {
    for (const vec3& p : lattice_points(n)) points.push_back(p);
  }
  return points;
}

node_list all_ids(std::size_t count) {
  node_list ids(count);
  std::iota(ids.begin(), ids.end(), 0U);
  return ids;
}

node_list sorted(node_list list) {
  std::sort(list.begin(), list.end());
  return list;
}

node_list ids_in_box(point_span pos, node_list ids, const box3& box) {
  std::erase_if(ids, [&](node_id n) { return !box.contains(pos[n]); });
  return ids;
}

double least_sqr_distance(point_span pos, const node_list& ids, const vec3& p, node_id except = no_id) {
  double least = max_double;
  for (const node_id n : ids) {
    // The order of the arguments matters: std::min(least, x) keeps `least` when x is NaN. Points
    // with a NaN or infinite coordinate therefore never count, and without a usable point the
    // result stays max_double, which stands for no_id in the comparison.
    if (n != except) least = std::min(least, sqr_distance(pos[n], p));
  }
  return least;
}

TEST(kd_tree, agrees_with_brute_force_also_among_points_that_are_not_numbers) {
  point_list pos = awkward_points();
  for (const bool spoiled : {false, true}) {
    // The second round spoils one coordinate of every even point. For n = 8 the index is 8 % 5 % 3
    // = 0, so x becomes NaN; for n = 14 it is 1, and as 14 divides by 7, y becomes infinite.
    for (std::size_t n = 0; spoiled && n < pos.size(); n += 2) pos[n][n % 5 % 3] = n % 7 ? std::nan("") : HUGE_VAL;
    const node_list ids = all_ids(pos.size());
    const kd_tree tree(pos, ids);
    for (const node_id n : ids) {
      const box3 box = box3::around(pos[n], 0.125 * (n % 3));
      node_list found;
      tree.collect_in_box(box, found);
      ASSERT_EQ(sorted(found), ids_in_box(pos, ids, box));

      const node_id other = tree.nearest_other(n);
      ASSERT_NE(other, n);
      ASSERT_EQ(other == no_id ? max_double : sqr_distance(pos[other], pos[n]),
                least_sqr_distance(pos, ids, pos[n], n));
    }
  }
}

// A search for the points in a ball, which it narrows as it finds them, as the search for the best of them does.
TEST(kd_tree, searches_every_box_that_may_hold_what_is_sought) {
  const point_list pos = awkward_points();
  const node_list ids = all_ids(pos.size());
  const kd_tree tree(pos, ids);
  for (const node_id n : ids) {
    const vec3 centre = pos[n] + vec3{0.01, -0.02, 0.03};
    // The squared radii run through 0, 0.04, 0.08 and 0.12. Odd n narrow the ball during the
    // search, even n keep it. The centre is only 0.0014 from point n in squared distance, so for
    // odd n at least one point lies inside.
    double sqr_radius = 0.04 * (n % 4);
    node_list inside;
    // Reads sqr_radius by reference, so a hit in `visit` tightens the test for the boxes still to
    // come. The <= matches the > in `visit`: a point exactly on the sphere counts as inside.
    const auto may_hold = [&](const box3& box) { return box.sqr_distance_to(centre) <= sqr_radius; };
    // The nearest point found so far bounds the rest of a search for the nearest.
    node_id nearest = no_id;
    const auto visit = [&](node_id m) {
      if (sqr_distance(pos[m], centre) > sqr_radius) return;
      inside.push_back(m);
      nearest = m;
      if (n % 2 == 1) sqr_radius = sqr_distance(pos[m], centre);
    };
    tree.search(pos[n], may_hold, visit);
    if (n % 2 == 1) {
      ASSERT_NE(nearest, no_id);
      ASSERT_EQ(sqr_distance(pos[nearest], centre), least_sqr_distance(pos, ids, centre));
    } else {
      node_list expected = ids;
      std::erase_if(expected, [&](node_id m) { return sqr_distance(pos[m], centre) > sqr_radius; });
      ASSERT_EQ(sorted(inside), expected);
    }
  }
}

TEST(kd_tree, reports_the_root_then_the_right_side_then_the_left_with_ties_by_id) {
  const point_list pos(7);
  node_list found;
  // All seven points coincide, so the ids decide. The middle id 3 is the root, the right side {4,
  // 5, 6} gives 5, 6, 4, and the left side {0, 1, 2} gives 1, 2, 0.
  kd_tree(pos, {4, 0, 6, 2, 5, 1, 3}).collect_in_box(unit_cube, found);
  EXPECT_EQ(found, (node_list{3, 5, 6, 4, 1, 2, 0}));
  EXPECT_EQ(kd_tree(pos, {2}).nearest_other(2), no_id);
  EXPECT_EQ(kd_tree(pos, {}).nearest_other(2), no_id);
}

TEST(node_octree, agrees_with_brute_force_while_nodes_come_and_go) {
  point_array pos;
  pos.assign(awkward_points());
  node_octree tree(pos);
  dice draw(3);
  node_list stored;
  for (const unsigned kept_one_in : {1, 2, 40, 1}) {
    // Each round turns the stored set into the multiples of kept_one_in by removing what drops out
    // and inserting what is absent. From 2 to 40, node 42 leaves and node 80 stays. The binary
    // search below needs `stored` in ascending order.
    for (const node_id n : stored) ASSERT_TRUE(n % kept_one_in == 0 || tree.remove(n));
    for (node_id n = 0; n < pos.size(); n += kept_one_in) {
      ASSERT_TRUE(std::binary_search(stored.begin(), stored.end(), n) || tree.insert(n));
    }
    stored = all_ids(pos.size());
    std::erase_if(stored, [&](node_id n) { return n % kept_one_in != 0; });
    ASSERT_EQ(tree.size(), stored.size());

    unsigned inexact = 0;
    for (unsigned i = 0; i < 200; ++i) {
      const box3 box = box3::around(pos[draw.below(pos.size())], 0.125 * (i % 4));
      node_list found;
      // Returning false after noting a node keeps the search going, so it reports the whole box.
      tree.any_in_box(box, [&](node_id n) { return found.push_back(n), false; });
      ASSERT_EQ(sorted(found), ids_in_box(pos, stored, box));

      const vec3 p = draw.point();
      const node_id wanted = stored[draw.below(stored.size())];
      ASSERT_EQ(tree.find_near(p, [&](node_id n) { return n == wanted; }), wanted);
      ASSERT_EQ(pos[tree.find_near(pos[wanted], any_node)], pos[wanted]);
      inexact += sqr_distance(pos[tree.find_nearest(p, any_node)], p) != least_sqr_distance(pos, stored, p);
    }
    EXPECT_LE(inexact, 10U) << "a nearer node may hide beside the first answer, but seldom";
  }
}

TEST(node_octree, refuses_points_outside_its_box_and_the_eighth_at_one_place) {
  point_array pos;
  pos.assign(8, {1, 1, 1});
  pos.push_back({1, std::nextafter(1.0, 2.0), 1});
  pos.push_back({0, std::nan(""), 0});
  node_octree tree(pos);
  EXPECT_EQ(tree.find_nearest({0, 0, 0}, any_node), no_id);
  // Nodes 0 to 6 fit at the corner of the box, node 7 is one too many there, node 8 lies one
  // double above 1, and node 9 has a NaN coordinate.
  for (node_id n = 0; n < pos.size(); ++n) EXPECT_EQ(tree.insert(n), n < 7);
  EXPECT_EQ(tree.find_nearest({0, 0, 0}, any_node), 0U);
  EXPECT_EQ(tree.find_nearest(pos[8], any_node), no_id);
  for (node_id n = 0; n < pos.size(); ++n) EXPECT_EQ(tree.remove(n), n < 7);
  EXPECT_TRUE(tree.empty());
}

}  // namespace
}  // namespace vx7::korvex::test
