#include "mesher/refine/new_node_sizes.hpp"

#include <algorithm>
#include <cassert>
#include <vector>

#include "mesher/sizing/gradation.hpp"

namespace vx7::korvex {

void default_new_node_sizes(delaunay_mgr& engine, refine_context& context, const pass_mesh& around,
                            std::span<const node_id> new_nodes) {
  node_list& pending = context.pending_nodes;
  std::erase_if(pending, [&](node_id n) { return around.local_node(n) == no_id; });
  // The sort changes no size by itself: it hands the seeds to the gradation in the order of the pass's local ids, on
  // which the gradation's ties, and so the mesh, depend.
  std::sort(pending.begin(), pending.end(),
            [&](node_id a, node_id b) { return around.local_node(a) < around.local_node(b); });

  std::vector<pass_mesh::local_id> seeds;
  const auto give_target = [&](node_id n) {
    if (engine.has_background() && engine.size_locator().is_point_in_mesh(engine.pos[n])) return;
    assert(around.local_node(n) != no_id);
    engine.sizes[n] = context.target_metric;
    seeds.push_back(around.local_node(n));
  };
  for (const node_id n : new_nodes) give_target(n);
  for (const node_id n : pending) give_target(n);
  bound_size_gradation(engine, around.nodes, around.graph, seeds, context.max_gradation);
}

}  // namespace vx7::korvex
