#include "mesher/pipeline/missing_sizes.hpp"

#include "containers/gridkit.hpp"
#include "delaunay/search/kd_tree.hpp"
#include "mesher/pipeline/delaunay_th4.hpp"
#include "mesher/sizing/hard_node_sizes.hpp"

namespace vx7::korvex {
namespace {

/// The sized nodes that share a tet with one of `nodes`.
node_list find_size_sources(mesh_store& store, const node_list& nodes) {
  bit_set sources;
  tet_list ball;
  for (const node_id n : nodes) {
    get_ball_dfs(store, n, ball);
    for (const tet_id t : ball) {
      for (const node_id other : store.tets[t]) {
        if (store.sizes[other] > 0) sources.insert(other);
      }
    }
  }
  return sources.to_list();
}

/// A point set made of the sources alone, with their sizes: its node i is `sources[i]`.
mesher::data_type make_source_set(const mesh_store& store, const node_list& sources) {
  mesher::data_type data;
  for (node_id i = 0; i < sources.size(); ++i) {
    const auto [p, size] = store.sized_node(sources[i]);
    if (!data.pos.push_back({p.x, p.y, p.z}) || !data.metrics.push_back(size) || !data.isolated_nodes.push_back(i)) {
      throw std::bad_alloc();
    }
  }
  return data;
}

/// Meshes the sources in a run of their own, and interpolates in that mesh the sizes of the nodes that lie in it.
void interpolate_metrics(mesh_store& store, const node_list& sources, const node_list& nodes) {
  mesher::data_type data = make_source_set(store, sources);
  run_context nested({.basic_mode = hull_mode, .optim_level = 6}, data);
  mesh_hull(nested, hull_extent::within_box);
  if (data.error_code == codes::out_of_memory) throw std::bad_alloc();
  if (data.error_raised()) return;

  // The nested run may measure in a unit of its own, and the store is its host.
  delaunay_mgr& hull = nested.engine;
  const length_unit& unit = nested.unit;
  hull.locator.rebuild(nested.hard_box);
  for (const node_id n : nodes) {
    const vec3 p = unit.to_engine(store.pos[n]);
    const tet_id t = hull.locator.locate_in_domain(p, no_id, base_tolerance, hull.walk_bits);
    if (t == no_id) continue;
    const tetra_weights w = tetra_barycentrics(hull.pos, hull.tets[t], p);
    store.sizes[n] = unit.to_host(interpolate_in_tet(hull.sizes, hull.tets[t], w).value_or(0));
  }
}

/// False when there is no sized node to take sizes from.
bool compute_default_metrics(mesh_store& store, const node_list& nodes) {
  const node_list sources = find_size_sources(store, nodes);
  if (sources.empty()) return false;
  if (sources.size() > 3) interpolate_metrics(store, sources, nodes);

  const kd_tree tree(store.pos, sources);
  for (const node_id n : nodes) {
    if (store.sizes[n] > 0) continue;
    if (const node_id nearest = tree.nearest_other(n); nearest != no_id) store.sizes[n] = store.sizes[nearest];
  }
  return true;
}

void bound_gradation(delaunay_mgr& engine, const node_list& nodes) {
  bit_set movable;
  movable.insert_list(nodes);
  tet_block touched;
  for (tet_id t = 0; t < engine.tet_slots(); ++t) {
    const tetra& corners = engine.tets[t];
    if (engine.in_domain(t) &&
        std::any_of(corners.begin(), corners.end(), [&](node_id n) { return movable.contains(n); })) {
      touched.push_back(corners);
    }
  }
  gridkit::bound_metric_gradations(flat_coordinates(engine.pos), flat_ids(touched), gridkit::element_type::tetrahedron4,
                                   nodes, engine.settings.max_gradation, engine.sizes);
}

}  // namespace

void compute_missing_metrics(delaunay_mgr& engine) {
  node_list nodes;
  for (node_id n = 0; n < engine.node_slots(); ++n) {
    if (!(engine.sizes[n] > 0)) nodes.push_back(n);
  }
  keep_inner_nodes(engine, nodes);
  if (nodes.empty() || engine.task.stopped()) return;
  if (engine.has_background()) background_node_sizes(engine, nodes);
  if (nodes.empty()) return;

  if (const double target = engine.settings.target_metric; is_positive_finite(target)) {
    for (const node_id n : nodes) engine.sizes[n] = target;
  } else if (!compute_default_metrics(engine, nodes)) {
    return;
  }
  bound_gradation(engine, nodes);
}

}  // namespace vx7::korvex
