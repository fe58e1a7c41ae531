// The boundary recovery: makes the hard edges and faces appear in a Delaunay mesh of their nodes.
#pragma once

#include "delaunay/delaunay_mgr.hpp"

namespace vx7::korvex {

/// The hard entities as the host gave them. An edge or a face may repeat a node.
struct hard_input {
  std::span<const faceT3> faces;
  std::span<const edge2> edges;
  std::span<const node_id> isolated_nodes;
};

/// Changes the mesh of the enclosing cube, all uncoloured, until it holds the entities of `engine.hard`, which were
/// registered from `input`. No hard node moves and no hard entity is split. Those that collide with others go to
/// `engine.intersecting`; those that merely resist are left missing.
///
/// Where flips are not enough, Steiner nodes are added, and taken out again as far as possible. `steiner_nodes` lists
/// those in the mesh, before and after. Raises the nodes-limit error when `steiner_budget` does not suffice.
void run_boundary_recovery(delaunay_mgr& engine, const hard_input& input, node_budget steiner_budget,
                           unsigned optim_level, node_list& steiner_nodes);

}  // namespace vx7::korvex
