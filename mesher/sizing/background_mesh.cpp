/*
 * Installs a set of tets with their colours as the engine's size field. The setup drops the old
 * background, checks the new tets, copies them in, freezes the nodes that may change and builds
 * the locator over the result. A failed check ends it with no background in place. The tets and
 * the node list are renumbered together, since the locator is filled from the list.
 */
#include "mesher/sizing/background_mesh.hpp"

#include "containers/gridkit.hpp"

namespace vx7::korvex {
namespace {

void drop_background(delaunay_mgr& engine) {
  engine.bg_size_locator.reset();
  engine.bg_mesh.tets.clear();
  engine.bg_mesh.neighbors.clear();
  engine.bg_mesh.colors.clear();
  engine.bg_mesh.node_tets.clear();
}

bool has_sound_geometry(point_span pos, std::span<const tetra> tets, const box3& extent) {
  if (!extent.is_bounded() || min_coordinate(extent.extents()) == 0) return false;
  return std::all_of(tets.begin(), tets.end(),
                     [&](const tetra& t) { return tetra_shape_quality(pos, t) >= quality_floor; });
}

/// Replaces the free nodes of the mesh by copies, in the background's tets and in `nodes`, the list of its nodes.
void freeze_free_nodes(delaunay_mgr& engine, node_list& nodes) {
  // Indexed by the old ids, so it needs no room for the copies that the loop adds.
  node_list frozen(engine.node_slots(), no_id);
  for (const node_id n : nodes) {
    const bool is_free = engine.in_mesh(n) && !engine.hard.has_node(n);
    frozen[n] = is_free ? engine.add_node(engine.pos[n], engine.sizes[n]) : n;
  }
  gridkit::change_indices(flat_ids(engine.bg_mesh.tets), frozen);
  gridkit::change_indices(nodes, frozen);
}

}  // namespace

background_result setup_background_mesh(delaunay_mgr& engine, std::span<const tetra> tets,
                                        std::span<const color_id> colors, const box3& box) {
  assert(tets.size() == colors.size());
  drop_background(engine);

  node_list nodes;
  get_tetras_nodes(engine, tets, nodes);
  const box3 extent = nodes_bbox(engine.pos, nodes);
  // Tested before the geometry, so tets beside the box yield unused even when one of them is flat.
  if (!box.overlaps(extent)) return background_result::unused;
  if (!has_sound_geometry(engine.pos, tets, extent)) return background_result::invalid;

  tet_mesh& background = engine.bg_mesh;
  background.neighbors.resize(tets.size());
  if (!build_neighbors(tets, background.neighbors)) {
    // The neighbours were already resized for the new tets, so they have to go again.
    drop_background(engine);
    return background_result::invalid;
  }
  background.tets.assign(tets);
  background.colors.assign(colors);
  // Rewrites the copied tets, so it follows their assignment; the ancestors and the octree take
  // the new ids, so it precedes both.
  freeze_free_nodes(engine, nodes);
  background.node_tets.assign(gridkit::get_ancestors(flat_ids(background.tets)));
  background.update_node_tetras();

  engine.bg_locator.octree.init_box(extent);
  for (const node_id n : nodes) engine.bg_locator.octree.insert(n);
  engine.bg_size_locator.emplace(engine.bg_locator, engine.sizes, /*own_mesh=*/false, &engine.own_size_locator);
  return background_result::installed;
}

}  // namespace vx7::korvex
