// A point set's mesh ends at the hull, and so an edge of the hull has no tets beyond it for a flip to use. On a flat
// side the shells of its edges are closed for the time by the cones from a node above it. The side is triangulated
// again first, in its plane, to hold the hard edges and faces on it, and the faces of that triangulation are then
// recovered as hard faces too: once they are all there, no tet of the node above reaches through the side.
#include "mesher/recovery/flat_sides.hpp"

#include <cmath>
#include <map>
#include <optional>

#include "delaunay/geometry/exact.hpp"
#include "delaunay/tables/scoped_value.hpp"
#include "mesher/recovery/missing_entities.hpp"

namespace vx7::korvex {
namespace {

/// The faces of the boundary of the mesh, each as its tet sees it, its normal inwards.
class boundary_faces {
 public:
  explicit boundary_faces(const delaunay_mgr& store) {
    for (tet_id t = 0; t < store.tet_slots(); ++t) {
      store.sweep_step(t);
      if (store.is_deleted(t) || !holds(store.neighbors[t], no_id)) continue;
      for (unsigned side = 0; side < 4; ++side) {
        if (store.neighbors[t][side] == no_id) add(store.face_nodes({t, side}), {t, side});
      }
    }
    std::ignore = interruptible_sort(by_edge_, store.task) && interruptible_sort(by_node_, store.task);
  }

  std::size_t size() const { return nodes_.size(); }
  const faceT3& nodes(std::uint32_t i) const { return nodes_[i]; }
  face_code code(std::uint32_t i) const { return codes_[i]; }

  /// The faces at the first of the given nodes whose planes hold them all.
  std::vector<std::uint32_t> faces_on_plane_of(point_span pos, std::span<const node_id> nodes) const {
    std::vector<std::uint32_t> faces;
    for (auto at = std::ranges::lower_bound(by_node_, std::pair(nodes[0], 0U));
         at != by_node_.end() && at->first == nodes[0]; ++at) {
      const faceT3& f = nodes_[at->second];
      if (std::ranges::all_of(nodes, [&](node_id n) { return is_on_plane(pos, f, n); })) faces.push_back(at->second);
    }
    return faces;
  }

  /// The other face at an edge of face `i`.
  std::uint32_t across(std::uint32_t i, const edge2& e) const {
    const edge2 key = sorted_edge(e);
    for (auto at = std::ranges::lower_bound(by_edge_, std::pair(key, 0U)); at != by_edge_.end() && at->first == key;
         ++at) {
      if (at->second != i) return at->second;
    }
    return no_id;
  }

  static bool is_on_plane(point_span pos, const faceT3& f, node_id n) {
    return orient_sign(pos[f[0]], pos[f[1]], pos[f[2]], pos[n]) == 0;
  }

 private:
  void add(const faceT3& f, face_code code) {
    const auto i = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(f);
    codes_.push_back(code);
    for (const edge2& e : face_edges(f)) by_edge_.emplace_back(sorted_edge(e), i);
    for (const node_id n : f) by_node_.emplace_back(n, i);
  }

  face_list nodes_;
  face_code_list codes_;
  std::vector<std::pair<edge2, std::uint32_t>> by_edge_;
  std::vector<std::pair<node_id, std::uint32_t>> by_node_;
};

/// A flat side of the boundary: its faces, the faces of the mesh that they are, and a point above it, outside the mesh,
/// from which orientations in its plane are told.
class flat_side {
 public:
  /// The faces reached from face `first` through their edges, on its plane.
  flat_side(const mesh_store& store, const boundary_faces& boundary, std::uint32_t first) : pos_(store.pos) {
    const faceT3 plane = boundary.nodes(first);
    std::vector<bool> taken(boundary.size(), false);
    std::vector<std::uint32_t> queue{first};
    taken[first] = true;
    while (!queue.empty()) {
      const std::uint32_t i = queue.back();
      queue.pop_back();
      faces_.push_back(boundary.nodes(i));
      codes_.push_back(boundary.code(i));
      for (const edge2& e : face_edges(boundary.nodes(i))) {
        const std::uint32_t j = boundary.across(i, e);
        if (j == no_id || taken[j] || !boundary_faces::is_on_plane(pos_, plane, far_corner(boundary.nodes(j), e))) {
          continue;
        }
        taken[j] = true;
        queue.push_back(j);
      }
    }
    above_ = point_above();
    target_ = faces_;
  }

  const vec3& above() const { return above_; }
  /// As the mesh has them now.
  std::span<const faceT3> faces() const { return faces_; }
  std::span<const face_code> codes() const { return codes_; }
  /// As the side is to be triangulated.
  std::span<const faceT3> target() const { return target_; }

  /// Whether no node of the mesh lies beyond the plane of the side, as none does beyond a side of the hull. A crack
  /// that slivers left out may leave inside has faces on the boundary too.
  bool bounds(const mesh_store& store) const {
    const faceT3& f = faces_[0];
    for (node_id n = 0; n < store.node_slots(); ++n) {
      store.sweep_step(n);
      if (store.in_mesh(n) && orient_sign(pos_[f[0]], pos_[f[1]], pos_[f[2]], pos_[n]) > 0) return false;
    }
    return true;
  }

  /// Whether the point above sees every face from outside, as it must to stand on them.
  bool is_above_all() const {
    return std::ranges::all_of(faces_, [&](const faceT3& f) { return orientation(f[0], f[1], f[2]) > 0; });
  }

  /// Flips edges of the target in the plane of the side until it has the edge, but no edge of `fixed`. False where
  /// that cannot be.
  bool insert_edge(const edge2& wanted, const edge_set& fixed) {
    for (std::size_t flips = 0; flips <= target_.size() * target_.size(); ++flips) {
      if (has_edge(wanted)) return true;
      if (!flip_one_crossing(wanted, fixed)) return false;
    }
    return false;
  }

 private:
  /// Positive for a face of the side, as its tet sees it.
  int orientation(node_id a, node_id b, node_id c) const { return orient_sign(pos_[a], pos_[b], pos_[c], above_); }

  bool crosses(const edge2& e, const edge2& f) const {
    return orientation(e[0], e[1], f[0]) * orientation(e[0], e[1], f[1]) < 0 &&
           orientation(f[0], f[1], e[0]) * orientation(f[0], f[1], e[1]) < 0;
  }

  bool has_edge(const edge2& e) const {
    return std::ranges::any_of(target_, [&](const faceT3& f) { return holds(f, e[0]) && holds(f, e[1]); });
  }

  /// Flips an edge that crosses `wanted`, where its two faces make a convex quadrilateral.
  bool flip_one_crossing(const edge2& wanted, const edge_set& fixed) {
    for (faceT3& f : target_) {
      for (const edge2& e : face_edges(f)) {
        if (fixed.contains(e) || !crosses(wanted, e)) continue;
        const auto g = std::ranges::find_if(target_, [&](const faceT3& h) {
          const auto sides = face_edges(h);
          return std::ranges::find(sides, reversed_edge(e)) != sides.end();
        });
        if (g == target_.end()) continue;
        // The faces (a, b, c) and (b, a, d) give way to (c, d, b) and (d, c, a).
        const node_id a = e[0], b = e[1], c = far_corner(f, e), d = far_corner(*g, e);
        if (orientation(c, d, b) <= 0 || orientation(d, c, a) <= 0) continue;
        f = {c, d, b};
        *g = {d, c, a};
        return true;
      }
    }
    return false;
  }

  /// Above the middle of the side, by a quarter of its width.
  vec3 point_above() const {
    box3 box;
    vec3 middle{};
    for (const faceT3& f : faces_) {
      for (const node_id n : f) box.widen(pos_[n]);
      middle = middle + (pos_[f[0]] + pos_[f[1]] + pos_[f[2]]) / 3;
    }
    middle = middle / static_cast<double>(faces_.size());
    // The normal is taken in a unit of a power of two near the width, which changes no digit: lengths held back near
    // the largest doubles by a much smaller one would make its products overflow.
    const double width = max_coordinate(box.extents());
    const int shift = -std::ilogb(width);
    const auto in_unit = [&](node_id n) { return shifted(pos_[n], shift); };
    const faceT3& f = faces_[0];
    const vec3 inwards = normalized(triangle_normal(in_unit(f[0]), in_unit(f[1]), in_unit(f[2])));
    return middle - inwards * (0.25 * width);
  }

  point_span pos_;
  face_list faces_;
  face_code_list codes_;
  vec3 above_;
  face_list target_;
};

/// The edges of the entities that lie on the plane of the side.
edge_list edges_on(const flat_side& side, const point_span pos, const missing_entities& missing) {
  const faceT3& plane = side.faces()[0];
  const auto on_plane = [&](std::span<const node_id> nodes) {
    return std::ranges::all_of(nodes, [&](node_id n) { return boundary_faces::is_on_plane(pos, plane, n); });
  };
  edge_list edges;
  for (const edge2& e : missing.edges.pending) {
    if (on_plane(e)) edges.push_back(e);
  }
  for (const faceT3& f : missing.faces.pending) {
    if (!on_plane(f)) continue;
    for (const edge2& e : face_edges(f)) edges.push_back(e);
  }
  return edges;
}

/// Puts the cones from a new node above the side on its faces. Returns that node.
node_id raise_cones(delaunay_mgr& engine, const flat_side& side) {
  const node_id apex = engine.add_node(side.above(), 0);
  tet_block cones;
  std::vector<neighbor_set> across(side.faces().size(), no_neighbors);
  std::vector<mesh_store::block_link> links;
  std::map<edge2, std::pair<tet_id, unsigned>> open;
  for (tet_id i = 0; i < side.faces().size(); ++i) {
    const faceT3& f = side.faces()[i];
    cones.push_back(cone(apex, {f[0], f[2], f[1]}));
    links.push_back({{i, 0}, side.codes()[i]});
    for (const edge2& e : face_edges(f)) {
      const unsigned at = position_of(cones[i], far_corner(f, e));
      const auto twin = open.find(sorted_edge(e));
      if (twin == open.end()) {
        open.emplace(sorted_edge(e), std::pair(i, at));
        continue;
      }
      const auto [j, back] = twin->second;
      across[i][at] = j;
      across[j][back] = i;
    }
  }
  std::vector<double> qualities;
  for (const tetra& t : cones) qualities.push_back(tetra_shape_quality(engine.pos, t));
  tet_list ids;
  const bool attached =
      engine.attach_tetras(cones, across, links, qualities, engine.colors[side.codes()[0].tet()], ids);
  assert(attached && "the cones stand on the side");
  if (attached) return apex;
  engine.remove_node(apex);
  return no_id;
}

/// Drops the tets above the side: those of the node above it, `apex`, and of the Steiner nodes that the recovery may
/// have put beside it, with that node. False when one of them reaches below the side.
bool lower_cones(delaunay_mgr& engine, const flat_side& side, node_id apex) {
  const point_span pos = engine.pos;
  const faceT3& plane = side.faces()[0];
  // Positive above the side, as the faces of the side see it.
  const auto height = [&](node_id n) { return orient_sign(pos[plane[0]], pos[plane[1]], pos[plane[2]], pos[n]); };
  bool only_above = true;
  for (tet_id t = 0; t < engine.tet_slots(); ++t) {
    engine.sweep_step(t);
    if (engine.is_deleted(t)) continue;
    const tetra& corners = engine.tets[t];
    if (std::ranges::none_of(corners, [&](node_id n) { return height(n) > 0; })) continue;
    only_above &= std::ranges::none_of(corners, [&](node_id n) { return height(n) < 0; });
    engine.colors[t] = outside_color;
  }
  engine.remove_outside_tetras();
  // Each of its tets had a corner above the side. A node of the host's may lie at its very place.
  engine.remove_node(apex);
  return only_above;
}

/// Makes the hard entities on one flat side. False when the hull is left open there.
bool recover_on_side(delaunay_mgr& engine, const hard_input& input, flat_side& side, const missing_entities& missing,
                     node_list& steiner_nodes) {
  if (!side.is_above_all()) return true;
  const edge_list wanted = edges_on(side, engine.pos, missing);
  edge_set fixed;
  for (const faceT3& f : side.faces()) {
    for (const edge2& e : face_edges(f)) {
      if (engine.hard.has_edge(e)) fixed.add(e);
    }
  }
  for (const edge2& e : wanted) {
    if (side.insert_edge(e, fixed)) fixed.add(e);
  }

  node_id apex = raise_cones(engine, side);
  if (apex == no_id) return true;
  // The new triangulation of the side is to be there at the end, as hard faces for the time.
  const hard_entity_set registered = engine.hard;
  face_list faces(input.faces.begin(), input.faces.end());
  faces.insert(faces.end(), side.target().begin(), side.target().end());
  engine.hard.add_hard_faces(side.target(), twins::ignore);
  {
    const scoped_value outer(engine.box_nodes, node_list{apex});
    run_boundary_recovery(engine, {faces, input.edges, input.isolated_nodes}, {.random_nodes = false}, steiner_nodes);
    // A compaction of the nodes renumbers it.
    apex = engine.box_nodes[0];
  }
  engine.hard = registered;
  return lower_cones(engine, side, apex);
}

}  // namespace

bool recover_in_hull(delaunay_mgr& engine, const hard_input& input, node_list& steiner_nodes) {
  run_boundary_recovery(engine, input, {.random_nodes = false}, steiner_nodes);
  bool whole = true, changed = false;
  face_list planes;  // Of the sides tried. A plane touches a convex hull in one side.
  for (bool found = true; found && !engine.task.stopped();) {
    found = false;
    const missing_entities missing = list_missing_entities(engine, input);
    if (missing.faces.pending.empty() && missing.edges.pending.empty()) break;
    const boundary_faces boundary(engine);
    const auto try_side = [&](std::span<const node_id> nodes) {
      if (found || !std::ranges::all_of(nodes, [&](node_id n) { return engine.in_mesh(n); })) return;
      for (const std::uint32_t first : boundary.faces_on_plane_of(engine.pos, nodes)) {
        const faceT3& face = boundary.nodes(first);
        const auto on_plane = [&](const faceT3& plane) {
          return std::ranges::all_of(face,
                                     [&](node_id n) { return boundary_faces::is_on_plane(engine.pos, plane, n); });
        };
        if (std::ranges::any_of(planes, on_plane)) continue;
        flat_side side(engine, boundary, first);
        if (!side.bounds(engine)) continue;
        planes.push_back(face);
        found = changed = true;
        whole &= recover_on_side(engine, input, side, missing, steiner_nodes);
        return;
      }
    };
    for (const edge2& e : missing.edges.pending) try_side(e);
    for (const faceT3& f : missing.faces.pending) try_side(f);
  }
  // What collides is known only from the host's entities.
  if (changed && !engine.task.stopped()) run_boundary_recovery(engine, input, {.random_nodes = false}, steiner_nodes);
  return whole;
}

}  // namespace vx7::korvex
