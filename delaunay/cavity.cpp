#include "delaunay/cavity.hpp"

#include "delaunay/geometry/filters.hpp"

namespace vx7::korvex {

bool insertion_cavity::make_cavity_star_shaped(insertion_mode mode) {
  store_.marks.mark_only(tets);
  if (mode != insertion_mode::free && !store_.hard.faces.empty()) cut_cavity_at_hard_faces();
  collect_boundary();
  drop_hidden_faces();

  // Removing tets never buries an edge, so one search that finds no hard edge inside is enough.
  bool edges_at_risk = mode == insertion_mode::keep_faces_and_edges && store_.hard.edge_count() > 0;
  while (!tets.empty()) {
    std::optional<edge2> buried = edges_at_risk ? cavity_deletes_hard_edge() : std::nullopt;
    if (!buried) {
      edges_at_risk = false;
      const topology found = check_cavity_topology();
      if (found.valid) return true;
      if (found.inner_node == no_id) break;
      buried = {found.inner_node, found.inner_node};
      store_.marks.mark_only(tets);
    }
    const tet_id victim = pick_tetra_with(*buried);
    if (victim == no_id) break;
    store_.marks.unmark(victim);
    rebuild_cavity_boundary();
  }
  tets.clear();
  faces.clear();
  star.clear();
  return false;
}

/// For a `quality` up to `doubtful_quality`.
inline bool insertion_cavity::is_above(const tetra& t, double quality) const {
  const point_span pos = store_.pos;
  return is_clearly_valid(pos[t[0]], pos[t[1]], pos[t[2]], pos[t[3]]) || tetra_shape_quality(pos, t) > quality;
}

double insertion_cavity::cone_quality(face_code f) const {
  return tetra_shape_quality(store_.pos, cone(node, store_.face_nodes(f)));
}

// The cavity has grown round a hard face and holds it from both sides. Only the side that the node is on can stay.
void insertion_cavity::cut_cavity_at_hard_faces() {
  dropped_.clear();
  for (const tet_id t : tets) {
    if (store_.hard.count_hard_nodes(store_.tets[t]) < 3) continue;
    for (unsigned side = 0; side < 4; ++side) {
      const face_code f(t, side);
      const tet_id other = store_.across(f);
      if (other > t || !contains(other) || !store_.hard.has_face(store_.face_nodes(f))) continue;
      const double here = cone_quality(f), there = here == 0 ? 0 : cone_quality(store_.mirror(f));
      const bool undecided = there == 0 || (here > 0 && there > 0);
      if (undecided || here <= quality_floor) dropped_.push_back(t);
      if (undecided || there <= quality_floor) dropped_.push_back(other);
    }
  }
  if (dropped_.empty()) return;
  for (const tet_id t : dropped_) store_.marks.unmark(t);
  std::erase_if(tets, [&](tet_id t) { return !contains(t); });
}

void insertion_cavity::collect_boundary() {
  // One face in three is on the surface, in no pattern: writing them all and counting those beats a branch.
  faces.resize(4 * tets.size());
  std::size_t count = 0;
  for (const tet_id t : tets) {
    for (unsigned side = 0; side < 4; ++side) {
      faces[count] = {t, side};
      count += !contains(store_.neighbors[t][side]);
    }
  }
  faces.resize(count);
  star.resize(count);
  for (std::size_t i = 0; i < count; ++i) star[i] = cone(node, store_.face_nodes(faces[i]));
}

void insertion_cavity::drop_hidden_faces() {
  bool any = false;
  doubtful_ = false;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (is_above(star[i], doubtful_quality)) continue;
    doubtful_ = true;
    if (is_above(star[i], quality_floor)) continue;
    store_.marks.unmark(faces[i].tet());
    any = true;
  }
  if (any) rebuild_cavity_boundary();
}

// Some tets were unmarked, which exposes faces of their neighbours. A neighbour whose face the node cannot see has to
// go as well, and so on.
void insertion_cavity::rebuild_cavity_boundary() {
  const auto expose_neighbors = [&](tet_id removed) {
    for (unsigned side = 0; side < 4; ++side) {
      if (!contains(store_.neighbors[removed][side])) continue;
      const face_code exposed = store_.mirror({removed, side});
      if (const tetra t = cone(node, store_.face_nodes(exposed)); is_above(t, quality_floor)) {
        faces.push_back(exposed);
        star.push_back(t);
      } else {
        dropped_.push_back(exposed.tet());
      }
    }
  };

  doubtful_ = true;
  dropped_.clear();
  for (const tet_id t : tets) {
    if (!contains(t)) expose_neighbors(t);
  }
  for (std::size_t i = 0; i < dropped_.size(); ++i) {
    if (!contains(dropped_[i])) continue;
    store_.marks.unmark(dropped_[i]);
    expose_neighbors(dropped_[i]);
  }

  std::erase_if(tets, [&](tet_id t) { return !contains(t); });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (!contains(faces[i].tet())) continue;
    faces[kept] = faces[i];
    star[kept++] = star[i];
  }
  faces.resize(kept);
  star.resize(kept);
}

// Here and below the first face or tet is left out where it cannot matter: an edge of the surface is in two faces, a
// node of it in three, and whatever is buried is in several tets.
std::optional<edge2> insertion_cavity::cavity_deletes_hard_edge() {
  const hard_entity_set& hard = store_.hard;
  if (faces.size() + 4 > 4 * tets.size()) return std::nullopt;

  bool surface_listed = false;
  const auto is_on_surface = [&](const edge2& e) {
    if (!std::exchange(surface_listed, true)) list_surface_edges();
    return cavity_edges_.contains(sorted_edge(e));
  };
  for (const tet_id t : std::span(tets).subspan(1)) {
    const tetra& nodes = store_.tets[t];
    if (hard.count_hard_nodes(nodes) < 2) continue;
    for (unsigned i = 1; i < 4; ++i) {
      for (unsigned j = 0; j < i; ++j) {
        if (!contains(store_.neighbors[t][i]) || !contains(store_.neighbors[t][j])) continue;
        const auto [k, l] = other_corners(i, j);
        const edge2 e{nodes[k], nodes[l]};
        if (hard.has_edge(e) && !is_on_surface(e)) return e;
      }
    }
  }
  return std::nullopt;
}

// Euler's formula: a triangulated sphere has F = 2V - 4 faces and 3F / 2 edges. Leaves nodes in the marks.
insertion_cavity::topology insertion_cavity::check_cavity_topology() {
  const std::size_t tet_count = tets.size(), face_count = faces.size();
  if (4 * tet_count < face_count + 6) return {true};
  if (3 * tet_count + 1 < face_count || 2 * tet_count + 2 < face_count || face_count % 2 != 0) return {false};
  if (face_count == 0) return {false};

  store_.marks.next();
  std::size_t node_count = 0;
  for (const tetra& t : std::span(star).subspan(1)) {
    for (const node_id n : tetra_face_nodes(t, 0)) node_count += store_.marks.visit(n);
  }
  if (2 * node_count != face_count + 4) return {false};

  for (const tet_id t : std::span(tets).subspan(1)) {
    for (unsigned corner = 4; corner-- > 0;) {
      if (const node_id n = store_.tets[t][corner]; !store_.marks.is_marked(n)) return {false, n};
    }
  }
  // A surface pinched along an edge can only be seen whole from a point nearly in line with it.
  const auto is_doubtful = [&](const tetra& t) { return tetra_shape_quality(store_.pos, t) < doubtful_quality; };
  if (!doubtful_ || std::none_of(star.begin(), star.end(), is_doubtful)) return {true};
  list_surface_edges();
  return {2 * cavity_edges_.size() == 3 * face_count};
}

void insertion_cavity::list_surface_edges() {
  cavity_edges_.init(faces.size());
  for (std::size_t i = 1; i < faces.size(); ++i) {
    for (const edge2& e : face_edges(store_.face_nodes(faces[i]))) cavity_edges_.add(sorted_edge(e));
  }
}

// The tet that sticks out most, and among those the worst.
tet_id insertion_cavity::pick_tetra_with(const edge2& nodes) const {
  tet_id best = no_id;
  std::ptrdiff_t best_count = 0;
  double best_quality = 1;
  for (const tet_id t : tets) {
    if (!holds(store_.tets[t], nodes[0]) || !holds(store_.tets[t], nodes[1])) continue;
    const neighbor_set& around = store_.neighbors[t];
    const auto count = std::count_if(around.begin(), around.end(), [&](tet_id other) { return !contains(other); });
    double quality = tetra_shape_quality(store_.pos, store_.tets[t]);
    if (quality < quality_floor) quality = 0;
    if (count > best_count || (count == best_count && quality <= best_quality)) {
      best = t;
      best_count = count;
      best_quality = quality;
    }
  }
  return best;
}

}  // namespace vx7::korvex
