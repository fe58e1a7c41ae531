/*
 * Sorts the input nodes so that those on no hard entity come first and the boundary nodes follow
 * in graph order. Once the mesh is made, the engine's results go back through the same
 * permutation. `input.order[n]` is the host's id for node n, so the restoring step needs the order
 * that the renumbering left in `run.input`.
 */
#include "mesher/pipeline/node_reordering.hpp"

#include "containers/gridkit.hpp"
#include "delaunay/tables/graph.hpp"

namespace vx7::korvex {
namespace {

constexpr std::size_t largest_small_boundary = 16;

csr boundary_graph(const face_list& faces) {
  const connectivity triangles{flat_ids(faces), 3};
  csr node_faces, graph;
  get_node_elements(triangles, node_faces);
  get_node_graph(triangles, node_faces, graph);
  return graph;
}

/// The nodes of no hard entity, then those of the boundary graph, then the other hard nodes.
node_list compute_node_order(const run_context& run, const csr& graph) {
  const mesh_input& input = run.input;
  std::vector<vec3> points(graph.rows());
  for (std::size_t n = 0; n < points.size(); ++n) points[n] = run.unit.to_engine(point_of(run.data.pos, n));

  node_list hard_nodes;
  // The first list that names a node fixes its place, because an appended node is marked and then
  // passed over. With hard nodes 1 and 3 out of five, the order is 0, 2, 4 and then those two.
  stamp_marker numbered;
  numbered.cover(input.node_count);
  numbered.append_unmarked(renumber_nodes(graph, points), hard_nodes);
  numbered.append_unmarked(flat_ids(input.edges), hard_nodes);
  numbered.append_unmarked(input.isolated_nodes, hard_nodes);
  numbered.append_unmarked(flat_ids(input.faces), hard_nodes);

  node_list order;
  order.reserve(input.node_count);
  for (node_id n = 0; n < input.node_count; ++n) {
    if (!numbered.is_marked(n)) order.push_back(n);
  }
  order.insert(order.end(), hard_nodes.begin(), hard_nodes.end());
  return order;
}

// Item n moves to slot `order[n]`: with order 2, 0, 1 the items a, b, c become b, c, a. The copy
// keeps values from being overwritten before they are read. Items past the end of `order` stay
// where they are.
template <class Item>
void scatter(column_array<Item>& items, const node_list& order) {
  const std::vector<Item> before(items.begin(), items.begin() + order.size());
  for (std::size_t n = 0; n < order.size(); ++n) items[order[n]] = before[n];
}

}  // namespace

bool reorder_input_nodes(run_context& run) {
  if (run.input.faces.size() <= largest_small_boundary) return true;
  csr graph;
  return run.task().try_allocate(messages::no_memory_node_graph, [&] { graph = boundary_graph(run.input.faces); }) &&
         run.task().try_allocate(messages::no_memory_node_order,
                                 [&] { run.input.renumber_data_nodes(compute_node_order(run, graph)); });
}

bool restore_host_order(run_context& run) {
  return run.task().try_allocate(messages::no_memory_host_order, [&] {
    scatter(run.engine.sizes, run.input.order);
    scatter(run.engine.node_tets, run.input.order);
    gridkit::change_indices(flat_ids(run.engine.tets), run.input.order);
  });
}

}  // namespace vx7::korvex
