/*
 * Checks the step from element lists to node adjacency and on to a node order, mostly on meshes
 * small enough to work out by hand. graph_of chains the two table builders, since the node graph
 * is made from the elements around each node.
 */
#include "delaunay/tables/graph.hpp"

#include <gtest/gtest.h>

#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

csr graph_of(const connectivity& elements) {
  csr node_elements, graph;
  get_node_elements(elements, node_elements);
  get_node_graph(elements, node_elements, graph);
  return graph;
}

TEST(graph, rows_follow_the_order_of_the_elements_and_pass_over_missing_nodes) {
  const node_list triangles{0, 1, 2, 2, 1, 3, 5, no_id, 3};
  csr node_elements;
  get_node_elements({triangles, 3}, node_elements);
  // Row r spans entries[offsets[r]] up to entries[offsets[r + 1]]. Node 3 has offsets 5 and 7,
  // hence triangles 1 and 2; node 4 is in no triangle and has an empty row.
  EXPECT_EQ(node_elements.offsets, (node_list{0, 1, 3, 5, 7, 7, 8}));
  EXPECT_EQ(node_elements.entries, (node_list{0, 0, 1, 0, 1, 1, 2, 2}));

  const csr graph = graph_of({triangles, 3});
  EXPECT_EQ(graph.offsets, (node_list{0, 2, 5, 8, 11, 11, 12}));
  EXPECT_EQ(graph.entries, (node_list{1, 2, 0, 2, 3, 0, 1, 3, 2, 1, 5, 3}));
  EXPECT_EQ(graph_of({{}, 3}).rows(), 0U);
}

TEST(graph, indices_are_compacted_whatever_the_map_held_before) {
  // Both outputs start with stale content, and the map is too short for id 7. New numbers follow
  // first appearance: 7 becomes 0, 3 becomes 1, 5 becomes 2.
  node_list ids{7, 3, 7, no_id, 5}, used{9}, map{0, 0, 0, 0, 2, 1};
  compact_indices(ids, used, map);
  EXPECT_EQ(ids, (node_list{0, 1, 0, no_id, 2}));
  EXPECT_EQ(used, (node_list{7, 3, 5}));
  EXPECT_EQ(node_list({map[7], map[3], map[5]}), (node_list{0, 1, 2}));
}

TEST(graph, each_component_is_numbered_from_an_end_and_lone_nodes_are_left_out) {
  // The path 8-2-6-1-7 with node 0 hanging from its middle, and the triangle 3-4-9.
  const node_list edges{8, 2, 2, 6, 6, 1, 1, 7, 6, 0, 3, 4, 4, 9, 9, 3};
  point_list pos(10);
  pos[9] = {5, 0, 0};
  // The result lists old ids in their new order. Node 5 has no edge and is absent, so nine of the
  // ten nodes remain.
  EXPECT_EQ(renumber_nodes(graph_of({edges, 2}), pos), (node_list{7, 1, 6, 0, 2, 8, 3, 9, 4}));
}

TEST(graph, consecutive_nodes_of_a_renumbered_surface_are_close) {
  const surface shape = ball(3);
  node_list order = renumber_nodes(graph_of({flat_ids(shape.faces), 3}), shape.points);
  double path = 0;
  for (std::size_t i = 1; i < order.size(); ++i) path += distance(shape.points[order[i - 1]], shape.points[order[i]]);
  const double edge = distance(shape.points[shape.faces[0][1]], shape.points[shape.faces[0][2]]);
  EXPECT_LT(path, 1.2 * edge * static_cast<double>(order.size()));

  // Sorting destroys the order, so it has to wait until the path is measured.
  std::sort(order.begin(), order.end());
  EXPECT_EQ(std::unique(order.begin(), order.end()), order.end());
  EXPECT_EQ(order.size(), shape.points.size());
}

}  // namespace
}  // namespace vx7::korvex::test
