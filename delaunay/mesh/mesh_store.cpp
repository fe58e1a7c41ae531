/*
 * Keeps the parallel arrays of the tet mesh in step while tets and nodes are added, removed and
 * renumbered. A new id either extends the arrays or overwrites the entries of a freed slot.
 * Changes to single tets stamp their corner nodes with a rising count, and changes to the whole
 * mesh stamp every node. Compaction yields a map from old ids to new, through which the ids held
 * in other arrays must then pass.
 */
#include "delaunay/mesh/mesh_store.hpp"

#include <cmath>

#include "containers/gridkit.hpp"

namespace vx7::korvex {

// The last tet in the domain that has a node wins. Nodes without such a tet keep their old entry,
// so clearing is left to `rebuild_node_tetras`.
void tet_mesh::update_node_tetras() {
  for (tet_id t = 0; t < tet_slots(); ++t) {
    sweep_step(t);
    if (!in_domain(t)) continue;
    for (const node_id n : tets[t]) node_tets[n] = t;
  }
}

node_id mesh_store::add_node(vec3 point, double size) {
  const node_id n = pos.add(point);
  if (n == node_tets.size()) {
    node_tets.push_back(no_id);
    sizes.push_back(size);
    free_nodes_.push_back(false);
    ball_changes_.push_back(++change_count_);
    marks.cover(pos.size());
  } else {
    sizes[n] = size;
    free_nodes_[n] = false;
    // Whatever was known of the node that had the id is not known of this one.
    ball_changes_[n] = ++change_count_;
  }
  return n;
}

void mesh_store::remove_node(node_id n) noexcept {
  // A second removal does nothing, so an id is not freed twice.
  if (free_nodes_[n]) return;
  free_nodes_[n] = true;
  pos.free(n);
  node_tets[n] = no_id;
  sizes[n] = 0;
}

// The tet starts with no neighbours and `node_tets` is not touched: linking it both ways is up to
// the caller.
tet_id mesh_store::new_tetra(const tetra& nodes, color_id color, double quality) {
  count_change(nodes);
  const tet_id t = tets.add(nodes);
  if (t == colors.size()) {
    neighbors.push_back(no_neighbors);
    colors.push_back(color);
    qualities.push_back(quality);
    stamps.push_back(pass);
    marks.cover(tets.size());
  } else {
    neighbors[t] = no_neighbors;
    colors[t] = color;
    qualities[t] = quality;
    stamps[t] = pass;
  }
  return t;
}

void mesh_store::remove_tetra(tet_id t) {
  if (is_deleted(t)) return;
  // The corners must be read before the slot is freed. Neighbours of the tet and `node_tets` may
  // still name it afterwards.
  count_change(tets[t]);
  tets.free(t);
  colors[t] = deleted_color;
  qualities[t] = 0;
  stamps[t] = deleted_stamp;
}

void mesh_store::clear_tetras() {
  tets.clear();
  neighbors.clear();
  colors.clear();
  qualities.clear();
  stamps.clear();
  node_tets.assign(pos.size(), no_id);
  count_change_everywhere();
}

void mesh_store::adopt_tetras() {
  marks.cover(tets.size());
  count_change_everywhere();
}

void mesh_store::update_node_tetras() {
  tet_mesh::update_node_tetras();
  count_change_everywhere();
}

void mesh_store::remove_outside_tetras() {
  const std::size_t before = tets.live_count();
  for (tet_id t = 0; t < tet_slots(); ++t) {
    sweep_step(t);
    if (colors[t] != outside_color) continue;
    for (const tet_id other : neighbors[t]) {
      // Only tets in the domain have their link cut, since outside neighbours go in this same
      // sweep.
      if (in_domain(other)) neighbors[other][position_of(neighbors[other], t)] = no_id;
    }
    remove_tetra(t);
  }
  if (tets.live_count() != before) rebuild_node_tetras();
}

// Works in slices of 65536 so that the callback runs in between: 150000 ids make two full slices
// and one of 18928.
void tet_mesh::change_indices(std::span<std::uint32_t> ids, std::span<const std::uint32_t> map) const {
  constexpr std::size_t slice = 1 << 16;
  for (std::size_t begin = 0; begin < ids.size(); begin += slice) {
    gridkit::change_indices(ids.subspan(begin, std::min(slice, ids.size() - begin)), map);
    call_back();
  }
}

void mesh_store::compact_tetras() {
  if (tets.free_ids().empty()) return;
  const tet_list map = tets.compact();
  call_back();
  neighbors.compact(map);
  call_back();
  colors.compact(map);
  qualities.compact(map);
  stamps.compact(map);
  call_back();
  // The rows have moved, but the ids inside them are still the old ones. `node_tets` goes by node,
  // so its entries are mapped but not moved.
  change_indices(flat_ids(neighbors), map);
  change_indices(node_tets, map);
  count_change_everywhere();
}

node_list mesh_store::compact_nodes() {
  node_list map = pos.compact();
  if (pos.size() == map.size()) return map;
  node_tets.compact(map);
  sizes.compact(map);
  ball_changes_.compact(map);
  // After compaction no free slot is left among the nodes.
  free_nodes_.assign(pos.size(), false);
  call_back();
  change_indices(flat_ids(tets), map);
  count_change_everywhere();
  return map;
}

bool mesh_store::reserve_tetras(std::size_t count) {
  return tets.try_reserve(count) && neighbors.try_reserve(count) && colors.try_reserve(count) &&
         qualities.try_reserve(count) && stamps.try_reserve(count) && marks.try_reserve(count);
}

bool mesh_store::reserve_nodes(std::size_t count) {
  return pos.try_reserve(count) && sizes.try_reserve(count) && node_tets.try_reserve(count) &&
         ball_changes_.try_reserve(count) && marks.try_reserve(count);
}

// Outside tets are entered first and those of the domain written over them. A node on both sides
// thus ends with a tet of the domain, one with only outside tets keeps one of these, and one
// without tets has `no_id`.
void mesh_store::rebuild_node_tetras() {
  node_tets.assign(pos.size(), no_id);
  for (tet_id t = 0; t < tet_slots(); ++t) {
    sweep_step(t);
    if (colors[t] != outside_color) continue;
    for (const node_id n : tets[t]) node_tets[n] = t;
  }
  update_node_tetras();
}

// Needs compacted tets, as the matcher takes every slot for a tet. On failure all links are
// dropped rather than left half matched.
bool mesh_store::rebuild_neighbors() {
  assert(tets.free_ids().empty());
  count_change_everywhere();
  if (build_neighbors(tets, neighbors)) return true;
  neighbors.assign(tets.size(), no_neighbors);
  return false;
}

void mesh_store::rebuild_node_tree(std::span<const node_id> points) {
  node_list kept(points.begin(), points.end());
  // Written as `!(size > 0)`, the test drops NaN sizes too, along with removed nodes, whose size
  // is 0. Places that are not finite must go before the box is taken.
  std::erase_if(kept, [&](node_id n) { return in_mesh(n) || !(sizes[n] > 0) || !is_finite(pos[n]); });
  marks.unique_by_stamp(kept);
  node_tree.init_box(nodes_bbox(pos, kept));
  for (const node_id n : kept) node_tree.insert(n);
}

// Measures outside tets as well, and returns 1 when there are none at all.
double mesh_store::compute_qualities() {
  count_change_everywhere();
  double lowest = 1;
  for (tet_id t = 0; t < tet_slots(); ++t) {
    sweep_step(t);
    if (t + prefetch_distance < tet_slots()) prefetch_corners(t + prefetch_distance);
    if (is_deleted(t)) continue;
    qualities[t] = tetra_shape_quality(pos, tets[t]);
    lowest = std::min(lowest, qualities[t]);
  }
  return lowest;
}

void mesh_store::set_qualities(std::span<const tet_id> list, std::span<const double> values) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    count_change(tets[list[i]]);
    qualities[list[i]] = values[i];
  }
}

// The four corners share one new count: if it stood at 41, all of them now hold 42.
void mesh_store::count_change(const tetra& nodes) {
  ++change_count_;
  for (const node_id n : nodes) ball_changes_[n] = change_count_;
}

void mesh_store::count_change_everywhere() { ball_changes_.assign(ball_changes_.size(), ++change_count_); }

// Stops at the first tet that is not above the threshold, so `values` covers the whole list only
// on success. With threshold 0.2 and qualities 0.5, 0.1, 0.7 it holds 0.5 and 0.1. An empty list
// passes.
bool mesh_store::check_tetras_quality(std::span<const tet_id> list, double threshold,
                                      std::vector<double>& values) const {
  values.clear();
  return std::all_of(list.begin(), list.end(),
                     [&](tet_id t) { return values.emplace_back(tetra_shape_quality(pos, tets[t])) > threshold; });
}

// Reads the stored qualities, of the domain only; 0 means that it has no tet.
double mesh_store::min_quality() const {
  double lowest = max_double;
  for (tet_id t = 0; t < tet_slots(); ++t) {
    sweep_step(t);
    if (in_domain(t)) lowest = std::min(lowest, qualities[t]);
  }
  return lowest == max_double ? 0 : lowest;
}

double mesh_store::volume6() const {
  double sum = 0;
  for (tet_id t = 0; t < tet_slots(); ++t) {
    sweep_step(t);
    if (t + prefetch_distance < tet_slots()) prefetch_corners(t + prefetch_distance);
    if (!in_domain(t)) continue;
    const tetra& c = tets[t];
    double volume6 = tetra_volume6(pos, c);
    // Where products overflow, the volume is taken in a unit of the tet's own and brought back: an infinity of its
    // sign rather than NaN.
    if (!std::isfinite(volume6)) {
      const vec3 &p0 = pos[c[0]], &p1 = pos[c[1]], &p2 = pos[c[2]], &p3 = pos[c[3]];
      const int shift = unit_shift({p0 - p3, p1 - p3, p2 - p3});
      // Volume grows with the cube of length, hence three times the shift: with a shift of -400,
      // the result is scaled back by 2^1200.
      volume6 = std::ldexp(
          tetra_volume6(shifted(p0, shift), shifted(p1, shift), shifted(p2, shift), shifted(p3, shift)), -3 * shift);
    }
    sum += volume6;
  }
  return sum;
}

std::size_t mesh_store::domain_tet_count() const {
  return std::count_if(colors.begin(), colors.end(), [](color_id c) { return c < deleted_color; });
}

// Counts nodes by their entry in `node_tets`, so those that have only an outside tet there count
// too.
std::size_t mesh_store::nodes_in_mesh() const {
  return node_tets.size() - std::count(node_tets.begin(), node_tets.end(), no_id);
}

node_budget mesh_store::remaining_nodes(std::uint32_t limit) const { return node_budget(limit).minus(nodes_in_mesh()); }

}  // namespace vx7::korvex
