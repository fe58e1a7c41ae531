/*
 * Marks what the operators must leave alone, tries node insertions and carries out finished
 * changes. A trial works in the engine's one cavity and in `scratch.qualities`, so its result must
 * be used before the next trial overwrites it.
 */
#include "mesher/optim/optim_context.hpp"

#include "delaunay/tables/scoped_value.hpp"

namespace vx7::korvex {
namespace {

/// A cavity that grows beyond this is no local change any more.
constexpr std::size_t max_cavity_tets = 256;

}  // namespace

void optim_context::mark_excluded_tets() {
  excluded_tets.clear();
  for (tet_id t = 0; t < engine.tet_slots(); ++t) {
    if (engine.colors[t] == outside_color) excluded_tets.insert(t);
  }
}

void optim_context::mark_frozen_nodes() {
  mark_excluded_tets();
  // Starts afresh from the hard nodes, so nodes that a caller froze earlier are lost and have to
  // be added after this.
  frozen_nodes = engine.hard.nodes;
  for (const tet_id t : excluded_tets.to_list()) frozen_nodes.insert_list(engine.tets[t]);
}

std::optional<double> optim_context::evaluate_node_insertion(node_id node, std::span<const tet_id> seeds,
                                                             double floor) {
  // Hard faces alone would let the cavity out through a gap in the boundary.
  const scoped_value keep_out(engine.locked_tets, &excluded_tets);
  insertion_cavity& cavity = engine.cavity;
  cavity.tets.assign(seeds.begin(), seeds.end());
  engine.grow_cavity(node, default_sphere_tolerance, max_cavity_tets);
  if (!engine.correct_cavity(node)) return std::nullopt;
  if (!check_tetra_block_quality(engine.pos, cavity.star, floor, scratch.qualities)) return std::nullopt;
  return lowest_quality(scratch.qualities);
}

bool optim_context::commit(std::span<const tet_id> region, std::span<const tetra> block,
                           std::span<const double> qualities) {
  assert(!any_tetra_flagged(excluded_tets, region));
  if (!same_color_tetras(engine, region)) return false;
  // Copied out beforehand, because `topo` needs the nodes of the old tets once the replacement has
  // taken them from the mesh.
  gather_tetras(engine, region, replaced_);
  if (!engine.replace_tetras(region, block, qualities, written_)) return false;
  // Reached only after both refusals, so a refused change leaves the topological scores as they
  // were.
  topo.replace_topo_qualities(replaced_, block);
  return true;
}

}  // namespace vx7::korvex
