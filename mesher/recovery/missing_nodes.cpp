/*
 * Gets hard nodes into the mesh by clearing space around them first. The mesh nodes nearest to
 * each missing one are collapsed into their neighbours, and those that belong to a hard entity
 * join the list of missing nodes. That list is then inserted in the order of the entity map, which
 * decides who keeps a contested place. Searches go through the octree, so it has to follow each
 * removal and insertion.
 */
#include "mesher/recovery/missing_nodes.hpp"

#include "delaunay/tables/scoped_value.hpp"
#include "mesher/recovery/steiner_removal.hpp"

namespace vx7::korvex {
namespace {

constexpr std::size_t all_neighbors = static_cast<std::size_t>(-1);

/// Orders nodes by right of way.
struct goes_first {
  const entity_map& entities;
  // `no_id` ranks after all entity numbers, so a node of no hard entity yields to each hard one.
  // Nodes of the same entity are ordered by id, which leaves no ties.
  bool operator()(node_id a, node_id b) const { return std::pair(entities[a], a) < std::pair(entities[b], b); }
};

template <class Accept>
node_id nearest_mesh_node(const delaunay_mgr& engine, node_id to, Accept accept) {
  // The octree can hold Steiner nodes that have left the mesh, hence the test.
  return engine.locator.octree.find_nearest(engine.pos[to], [&](node_id n) { return engine.in_mesh(n) && accept(n); });
}

/// For each missing node, the nearest node that must yield to it and the nearest other one.
node_list find_obstacles(const delaunay_mgr& engine, const node_list& missing, goes_first precedes) {
  node_list obstacles;
  for (const node_id m : missing) {
    const node_id weaker = nearest_mesh_node(engine, m, [&](node_id n) { return precedes(m, n); });
    // If no node has to yield, `weaker` is `no_id` and this is simply the nearest node.
    const node_id other = nearest_mesh_node(engine, m, [&](node_id n) { return n != weaker; });
    obstacles.insert(obstacles.end(), {weaker, other});
  }
  std::erase(obstacles, no_id);
  return obstacles;
}

/// Appends to `removed` those that could be taken out of the mesh.
void collapse_obstacles(recovery_context& ctx, node_list obstacles, node_list& removed) {
  random_shuffle(obstacles, ctx.random);
  const auto remove = [&](node_id n) {
    // Two missing nodes may share an obstacle, so it can be gone already.
    if (!ctx.engine.in_mesh(n)) return true;
    if (!collapse_node(ctx, n, all_neighbors, quality_floor)) return false;
    ctx.engine.locator.octree.remove(n);
    removed.push_back(n);
    return true;
  };
  // A collapse changes the balls around it and may free an obstacle that was stuck, so passes go
  // on until one settles nothing.
  while (settle_each(obstacles, remove) > 0) {
  }
}

void record_collisions(delaunay_mgr& engine, const node_list& missing) {
  engine.intersecting.nodes.clear();
  for (const node_id m : missing) {
    engine.intersecting.nodes.insert(m);
    const node_id nearest = nearest_mesh_node(engine, m, [](node_id) { return true; });
    // When the nearest node is not a hard one, only the missing node is recorded.
    if (engine.hard.has_node(nearest)) engine.intersecting.nodes.insert(nearest);
  }
}

}  // namespace

entity_map map_nodes_to_entities(const mesh_store& store, const hard_input& input) {
  entity_map entities(store.node_slots(), no_id);
  std::uint32_t next = 0;
  const auto add_entity = [&](std::span<const node_id> nodes) {
    // With 3 faces, a node of face 2 and edge 0 gets min(2, 3 + 0) = 2.
    for (const node_id n : nodes) entities[n] = std::min(entities[n], next);
    ++next;
  };
  for (const faceT3& f : input.faces) add_entity(f);
  for (const edge2& e : input.edges) add_entity(e);
  for (const node_id& n : input.isolated_nodes) add_entity({&n, 1});
  return entities;
}

bool is_hopeless_twin(const delaunay_mgr& engine, const hard_input& input, const entity_map& entities,
                      const bit_set& tried, node_id n) {
  const node_id twin = engine.find_twin(n);
  if (!engine.hard.has_node(twin)) return false;
  // Isolated nodes are numbered after all edges and faces. Of two nodes of no edge or face, either marks the place.
  const std::size_t first_isolated = input.faces.size() + input.edges.size();
  const bool both_isolated = entities[n] >= first_isolated && entities[twin] >= first_isolated;
  return both_isolated || tried.contains(n) || goes_first{entities}(twin, n);
}

bool insert_missing_nodes(recovery_context& ctx, node_list& missing, const entity_map& entities) {
  delaunay_mgr& engine = ctx.engine;
  const goes_first precedes{entities};
  // Steiner nodes move, so the octree may know them only for now.
  for (const node_id n : ctx.steiner_nodes) engine.locator.octree.insert(n);

  const std::size_t given = missing.size();
  collapse_obstacles(ctx, find_obstacles(engine, missing, precedes), missing);
  // Taken before the next step drops the displaced nodes that are not hard, since their removal
  // changed the mesh too.
  const bool collapsed = missing.size() > given;

  std::erase_if(missing, [&](node_id n) { return entities[n] == no_id; });
  std::sort(missing.begin(), missing.end(), precedes);
  const scoped_value mode(engine.insert_mode, insertion_mode::free);
  const std::size_t inserted =
      settle_each(missing, [&](node_id n) { return engine.insert_node(n, {.retry = true, .octree = true}); });

  record_collisions(engine, missing);
  for (const node_id n : ctx.steiner_nodes) engine.locator.octree.remove(n);
  return collapsed || inserted > 0;
}

}  // namespace vx7::korvex
