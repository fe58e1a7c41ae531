#pragma once

#include "mesher/recovery/delaunay_th4_bdry.hpp"
#include "mesher/recovery/recovery_context.hpp"

namespace vx7::korvex {

/// For each node, the first hard entity that has it, counting faces, then edges, then isolated nodes; `no_id` for a
/// node of none. Of two nodes that cannot both be in the mesh, that of the earlier entity has the right of way.
using entity_map = std::vector<std::uint32_t>;

entity_map map_nodes_to_entities(const mesh_store& store, const hard_input& input);

/// Whether a missing node can never get in: a hard node of the mesh is at its very position and stays there, because
/// it has the right of way, or because it would serve as well, or because `tried` holds the node, which has had its
/// chance to take its place.
bool is_hopeless_twin(const delaunay_mgr& engine, const hard_input& input, const entity_map& entities,
                      const bit_set& tried, node_id n);

/// Makes room for the hard nodes `missing` by taking out the nodes next to them, and then inserts all hard nodes that
/// are out, by right of way. Hard edges and faces may be lost in this. `entities` must cover all nodes.
///
/// The nodes that still fail stay in the list; they, and the hard nodes nearest to them, become the nodes of
/// `engine.intersecting`. Returns whether the mesh changed.
bool insert_missing_nodes(recovery_context& ctx, node_list& missing, const entity_map& entities);

}  // namespace vx7::korvex
