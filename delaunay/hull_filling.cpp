// The rest of the hull is filled with the tets of the Delaunay mesh of the hard nodes around it, grown face by face
// from the domain: beyond each face the node whose sphere with the face holds no node makes the next tet, and a face
// with no node beyond it lies on the hull. Where the domain's faces towards the rest are faces of that mesh, the rest
// is a union of its tets, and growing finds each of them once: they neither overlap nor leave a gap, and nothing needs
// to be checked against anything else. So the domain's tets that break this are taken back first, and every sign that
// the growth depends on is exact, with ties broken by the node ids.
//
// But for one: a tet so flat that doubles could see its volume as 0 or negative is of no use to the host, and so a node
// that makes such a tet with a face counts as lying on it. The hull is then covered to the rounding of its volume. The
// domain's tets are taken back only where a node is inside their sphere by more than rounding: on a lattice the exact
// mesh of the rounded nodes is slivers, where the cube's mesh, Delaunay to its tolerance, is not; where that covers the
// hull to the rounding of the coordinates, it is kept as it is. Elsewhere the growth may be at odds with the domain:
// its tets then do not close the hull, or fail its check, and the domain stays as it was.
//
// Hard edges and faces that only the dropped tets held, and the faces of the domain that are not Delaunay but whose
// tets hold such an entity, are in the way of that mesh. The tets that would cross them are left out, and the pockets
// that this leaves are filled with tets of the nodes around them, as far as such tets fit. Where the hull is left open,
// each new tet is checked against all others. An entity in the way that neither the domain nor the fill holds in the
// end is crossed after all, as the Delaunay mesh crosses it.
#include "delaunay/hull_filling.hpp"

#include <limits>

#include "delaunay/geometry/exact.hpp"
#include "delaunay/geometry/face_spheres.hpp"
#include "delaunay/geometry/separation.hpp"
#include "delaunay/mesh/topology.hpp"
#include "delaunay/search/box_tree.hpp"
#include "delaunay/tables/bit_set.hpp"
#include "delaunay/tables/graph.hpp"
#include "delaunay/tables/hash_set.hpp"

namespace vx7::korvex {
namespace {

/// How many tets the fill adds between two questions to the host.
constexpr std::size_t tets_between_polls = 10'000;

/// The tet beyond a face, as the tet behind it sees the face.
constexpr tetra tetra_beyond(const faceT3& f, node_id apex) { return cone(apex, {f[0], f[2], f[1]}); }

/// The points of some nodes, and where they are with respect to a face or a tet.
class node_places {
 public:
  explicit node_places(point_span pos) : pos_(pos) {}

  point_span pos() const { return pos_; }

  std::array<vec3, 4> corners(const tetra& t) const { return {pos_[t[0]], pos_[t[1]], pos_[t[2]], pos_[t[3]]}; }

  /// Whether the node lies beyond the face, on the side away from the tet that sees it so, and makes with it a tet that
  /// is not flat to rounding. A tet that is would not stay positive in the host's hands; a node that only such a tet
  /// would reach lies on the face as far as doubles tell.
  bool is_beyond(const faceT3& f, node_id q) const {
    return clear_orient_sign(pos_[q], pos_[f[0]], pos_[f[2]], pos_[f[1]]) > 0;
  }

  /// Whether the node is inside the sphere of the tet by more than rounding.
  bool clearly_in_sphere(const tetra& t, node_id q) const {
    return clear_in_sphere_sign(pos_[t[0]], pos_[t[1]], pos_[t[2]], pos_[t[3]], pos_[q]) > 0;
  }

  /// Whether the node is inside the sphere of the tet, ties broken by the ids.
  bool in_sphere(const tetra& t, node_id q) const {
    return perturbed_in_sphere_sign({pos_[t[0]], pos_[t[1]], pos_[t[2]], pos_[t[3]], pos_[q]},
                                    {t[0], t[1], t[2], t[3], q}) > 0;
  }

 private:
  point_span pos_;
};

/// The Delaunay mesh of some nodes, known only by the searches that find its tets.
class delaunay_apexes {
 public:
  /// `neighbours` lists nodes near each node, where the search for an apex starts.
  delaunay_apexes(point_span pos, const node_list& nodes, csr neighbours)
      : places_(pos), tree_(pos, nodes), neighbours_(std::move(neighbours)), hinted_(pos.size(), 0) {
    members_.insert_list(nodes);
  }

  /// The node beyond the face whose sphere with the face holds no node beyond it; `no_id` when none is beyond. The
  /// search starts from the `hints` and the neighbours of the face's corners.
  node_id apex_beyond(const faceT3& f, std::span<const node_id> hints = {}) const {
    const point_span pos = places_.pos();
    const face_spheres spheres(pos[f[0]], pos[f[1]], pos[f[2]]);
    node_id best = no_id;
    interval best_offset{max_double, max_double};
    const auto rank = [&](const oriented_box& box) {
      const double least = spheres.least_offset(box, best_offset.high);
      return least > best_offset.high ? max_double : least;
    };
    const auto visit = [&](node_id q) {
      if (q == no_id || holds(f, q) || q == best || !places_.is_beyond(f, q)) return false;
      const interval offset = spheres.offset(pos[q]);
      if (best != no_id) {
        // A node beyond is inside the spheres whose offset is above its own.
        if (offset.low > best_offset.high) return false;
        if (!(offset.high < best_offset.low) && !places_.in_sphere(tetra_beyond(f, best), q)) return false;
      }
      best = q;
      best_offset = offset;
      return true;
    };
    // The apex is mostly a neighbour of a corner, and a small sphere to start with leaves most of the tree out.
    const std::uint32_t stamp = ++hint_stamp_;
    const auto offer = [&](node_id q) {
      if (q != no_id && std::exchange(hinted_[q], stamp) != stamp) visit(q);
    };
    for (const node_id q : hints) offer(q);
    for (const node_id n : f) {
      if (n >= neighbours_.rows()) continue;
      for (const node_id q : neighbours_[n]) {
        if (members_.contains(q)) offer(q);
      }
    }
    tree_.search_from(best != no_id ? best : f[0], rank, visit);
    return best;
  }

  node_list nearest(node_id n, std::size_t count) const { return tree_.nearest(places_.pos()[n], count); }

  /// Whether the sphere of the tet beyond the face with this apex holds a node on or behind the face. Those beyond it
  /// are outside, since the apex is the one that `apex_beyond` finds.
  bool holds_node_behind(const faceT3& f, node_id apex) const {
    const point_span pos = places_.pos();
    const face_spheres spheres(pos[f[0]], pos[f[1]], pos[f[2]]);
    const interval offset = spheres.offset(pos[apex]);
    const tetra t = tetra_beyond(f, apex);
    bool found = false;
    const auto rank = [&](const oriented_box& box) {
      return !found && spheres.may_hold_behind(box, offset) ? 0.0 : max_double;
    };
    const auto visit = [&](node_id q) {
      found = found || (!holds(t, q) && !places_.is_beyond(f, q) && places_.clearly_in_sphere(t, q));
      return found;
    };
    tree_.search_from(apex, rank, visit);
    return found;
  }

 private:
  node_places places_;
  box_tree tree_;
  csr neighbours_;
  bit_set members_;
  // The last search that offered each node as a hint, so that none is offered twice.
  mutable std::vector<std::uint32_t> hinted_;
  mutable std::uint32_t hint_stamp_ = 0;
};

/// A face of the boundary of the domain towards the rest of the hull, or of a tet that the fill adds.
struct open_face {
  faceT3 nodes;                   ///< As its tet sees them: the normal points into that tet.
  face_code in_mesh{};            ///< For a face of the domain.
  std::uint32_t new_tet = no_id;  ///< Otherwise the new tet that has it.
  node_id apex = no_id;           ///< Of the Delaunay tet beyond, once it is known.
  bool open = true;               ///< Until a tet is found beyond it, or it is found to lie on the hull.
  bool known = false;             ///< Whether `apex` has been looked for.
  bool on_hull = false;           ///< No node is beyond it.

  void close_on_hull() {
    open = false;
    on_hull = true;
  }
};

/// A hard edge or face that no tet of the domain has, or the tet of the domain behind a face that is not one of the
/// Delaunay mesh: no new tet may cross it. The face alone would not do: a tet of the Delaunay mesh may lie in its plane
/// and across it, and the next one then in the domain.
struct obstacle {
  std::array<vec3, 4> corners;
  std::size_t count;  ///< Of the corners: 2 for an edge, 4 for a tet.
  box3 box;
  faceT3 nodes;      ///< Of a hard entity; the third is `no_id` for an edge.
  bool kept = true;  ///< Whether the domain holds it: else it stands in the way only while the fill may yet make it.

  bool is_crossed_by(const std::array<vec3, 4>& tet, const box3& tet_box) const {
    return box.overlaps(tet_box) && tetra_meets(tet, std::span(corners).first(count));
  }
};

box3 box_of(std::span<const vec3> points) {
  box3 box;
  for (const vec3& p : points) box.widen(p);
  return box;
}

class hull_filler {
 public:
  hull_filler(mesh_store& store, const task_mgr& task)
      : store_(store), task_(task), places_(store.pos), last_tets_(store.node_slots(), {no_id, no_id, no_id}) {}

  hull_fill fill(color_id color) {
    for (tet_id t = 0; t < store_.tet_slots(); ++t) {
      if (store_.colors[t] == outside_color) outside_.push_back(t);
    }
    // What would make up for rounding there would be slivers.
    if (domain_is_the_hull()) {
      store_.remove_outside_tetras();
      return hull_fill::whole;
    }
    const std::optional<delaunay_apexes> apexes = take_back_inconsistent_tetras();
    if (apexes) {
      // A hard entity that only outside tets had, and that the fill could not make either, is lost whatever it does:
      // it then crosses it, as the Delaunay mesh does, rather than leave the hull open around it.
      const bool may_give_up = std::ranges::any_of(obstacles_, [](const obstacle& o) { return !o.kept; });
      const std::optional<growth> start = may_give_up ? std::optional(growth_so_far()) : std::nullopt;
      grow_and_fill_pockets(*apexes);
      if (start && std::ranges::any_of(faces_, &open_face::open) && give_up_lost_obstacles()) {
        restore(*start);
        grow_and_fill_pockets(*apexes);
      }
    }
    // Where the tets fail the check, or the host stopped the fill, the domain is left as the cube's mesh made it.
    const bool stopped = task_.stopped();
    const bool closed = std::ranges::none_of(faces_, &open_face::open);
    const bool sound =
        !stopped && !broken_ && all_clearly_positive() && (closed ? closes_the_hull() : overlaps_nothing());
    std::vector<double> qualities;
    if (sound) {
      for (const tetra& t : block_) qualities.push_back(tetra_shape_quality(store_.pos, t));
    } else {
      for (const tet_id t : taken_back_) store_.colors[t] = color;
    }
    store_.remove_outside_tetras();
    tet_list ids;
    if (!sound || !store_.attach_tetras(closed_in_mesh_, block_, qualities, color, ids)) {
      return stopped ? hull_fill::interrupted : hull_fill::undone;
    }
    // A node that the insertion took for one at the place of another, and that the fill meshed, collides no more.
    for (const node_id n : refused_) {
      if (store_.in_mesh(n)) store_.intersecting.nodes.erase(n);
    }
    return closed && every_node_meshed(nodes_) ? hull_fill::whole : hull_fill::left_open;
  }

 private:
  /// What the growth has made, to go back to.
  struct growth {
    std::vector<open_face> faces;
    spread_face_map face_index;
    std::vector<std::uint32_t> queue;
    face_code_list closed_in_mesh;
    tet_block block;
  };

  growth growth_so_far() const { return {faces_, face_index_, queue_, closed_in_mesh_, block_}; }

  void restore(const growth& g) {
    faces_ = g.faces;
    face_index_ = g.face_index;
    queue_ = g.queue;
    closed_in_mesh_ = g.closed_in_mesh;
    block_ = g.block;
    left_out_.clear();
    last_tets_.assign(last_tets_.size(), {no_id, no_id, no_id});
    broken_ = false;
  }

  void grow_and_fill_pockets(const delaunay_apexes& apexes) {
    grow(apexes);
    if (!task_.stopped() && !broken_) fill_pockets();
  }

  /// Drops the obstacles that the domain did not hold and the fill did not make. Returns whether there were any.
  bool give_up_lost_obstacles() {
    edge_set edges;
    face_set faces;
    for (const tetra& t : block_) {
      for (unsigned edge = 0; edge < 6; ++edge) edges.add(tetra_edge_nodes(t, edge));
      for (unsigned side = 0; side < 4; ++side) faces.add(tetra_face_nodes(t, side));
    }
    const auto lost = [&](const obstacle& o) {
      if (o.kept) return false;
      return o.count == 2 ? !edges.contains({o.nodes[0], o.nodes[1]}) : !faces.contains(o.nodes);
    };
    return std::erase_if(obstacles_, lost) > 0;
  }

  /// Whether a tet of the domain holds a hard edge or face, which taking it back could lose.
  bool holds_hard_entity(tet_id t) const {
    const tetra& nodes = store_.tets[t];
    for (unsigned side = 0; side < 4; ++side) {
      if (store_.hard.has_face(tetra_face_nodes(nodes, side))) return true;
    }
    for (unsigned edge = 0; edge < 6; ++edge) {
      if (store_.hard.has_edge(tetra_edge_nodes(nodes, edge))) return true;
    }
    return false;
  }

  /// The faces of the domain that have an outside tet across.
  face_code_list frontier() const {
    face_code_list faces;
    for (const tet_id u : outside_) {
      for (unsigned side = 0; side < 4; ++side) {
        const tet_id t = store_.neighbors[u][side];
        if (t != no_id && store_.in_domain(t)) faces.push_back(store_.mirror({u, side}));
      }
    }
    return faces;
  }

  /// The tets of the rest of the hull: the outside tets, and the domain's tets on the frontier, which may yet be taken
  /// back. Their hard nodes are those that the rest may be made of.
  tet_list tetras_of_the_rest(std::span<const face_code> faces) const {
    tet_list tets = outside_;
    for (const face_code f : faces) tets.push_back(f.tet());
    return tets;
  }

  /// Those of the tets, and those that the insertion refused but for a node at the very place of another.
  node_list hard_nodes_of(std::span<const tet_id> tets) {
    refused_ = refused_nodes();
    node_list nodes = refused_;
    for (const tet_id t : tets) {
      for (const node_id n : store_.tets[t]) {
        if (store_.hard.has_node(n)) nodes.push_back(n);
      }
    }
    store_.marks.unique_by_stamp(nodes);
    std::ranges::sort(nodes);
    return nodes;
  }

  node_list refused_nodes() const {
    const point_span pos = store_.pos;
    node_list refused, placed;
    for (const node_id n : store_.hard.nodes.to_list()) (store_.in_mesh(n) ? placed : refused).push_back(n);
    if (refused.empty()) return refused;
    const auto by_place = [&](node_id a, node_id b) {
      return std::tie(pos[a].x, pos[a].y, pos[a].z, a) < std::tie(pos[b].x, pos[b].y, pos[b].z, b);
    };
    std::ranges::sort(placed, by_place);
    std::erase_if(refused, [&](node_id n) {
      const auto at = std::ranges::lower_bound(placed, n, by_place);
      return (at != placed.end() && pos[*at] == pos[n]) || (at != placed.begin() && pos[*(at - 1)] == pos[n]);
    });
    return refused;
  }

  /// The nodes that share a tet with each node.
  csr neighbours_in(std::span<const tet_id> tets) const {
    node_list corners;
    for (const tet_id t : tets) corners.insert(corners.end(), store_.tets[t].begin(), store_.tets[t].end());
    const connectivity elements{corners, 4};
    csr node_tets, graph;
    get_node_elements(elements, node_tets);
    get_node_graph(elements, node_tets, graph);
    return graph;
  }

  /// Takes back the tets of the domain that have a face towards the rest of the hull that is not a face of the
  /// Delaunay mesh of the nodes of the rest, until none has. A tet that holds a hard edge or face stays, and its face
  /// waits for the pockets. Leaves the faces of the frontier in `faces_`, those on the hull closed, and returns the
  /// search of the Delaunay tets; none when nothing is left to fill.
  std::optional<delaunay_apexes> take_back_inconsistent_tetras() {
    for (;;) {
      const face_code_list faces = frontier();
      const tet_list rest = tetras_of_the_rest(faces);
      node_list nodes = hard_nodes_of(rest);
      if (nodes.size() < 4) return std::nullopt;
      delaunay_apexes apexes(store_.pos, nodes, neighbours_in(rest));
      faces_.clear();
      bool taken = false;
      for (const face_code f : faces) {
        if (store_.colors[f.tet()] == outside_color) continue;
        open_face face{store_.face_nodes(f), f};
        if (is_delaunay_face(apexes, face)) {
          faces_.push_back(face);
        } else if (holds_hard_entity(f.tet())) {
          faces_.push_back({.nodes = face.nodes, .in_mesh = f, .known = true});
        } else {
          store_.colors[f.tet()] = outside_color;
          outside_.push_back(f.tet());
          taken_back_.push_back(f.tet());
          taken = true;
        }
      }
      if (!taken) return finish_frontier(std::move(apexes), std::move(nodes));
    }
  }

  /// Whether the face, seen from the domain, is one of the Delaunay mesh; notes its apex beyond, or that it lies on the
  /// hull.
  bool is_delaunay_face(const delaunay_apexes& apexes, open_face& face) const {
    if (!store_.hard.all_nodes_hard(face.nodes)) return false;
    face.apex = apexes.apex_beyond(face.nodes);
    face.known = true;
    if (face.apex == no_id) face.close_on_hull();
    return face.on_hull || !apexes.holds_node_behind(face.nodes, face.apex);
  }

  /// Every face of the frontier is known: a tet beyond a face on the hull, or one met the same way round, would
  /// overlap the domain.
  std::optional<delaunay_apexes> finish_frontier(delaunay_apexes apexes, node_list nodes) {
    for (std::uint32_t i = 0; i < faces_.size(); ++i) {
      face_index_.insert(faces_[i].nodes, i);
      if (faces_[i].apex != no_id) queue_.push_back(i);
    }
    find_obstacles();
    // Without a domain, the growth starts from a tet of its own. A Delaunay tet could lie in the domain just as well as
    // beside it, and so a domain whose faces towards the rest all wait leaves the rest to the pockets.
    nodes_ = std::move(nodes);
    if (faces_.empty() && !seed(apexes, nodes_)) return std::nullopt;
    return apexes;
  }

  /// The first tet is one of the Delaunay mesh beyond a face of a node and two of its nearest, where nothing is in the
  /// way. The mesh of the cube may have no face of hard nodes: its tets along a needle have two corners each.
  bool seed(const delaunay_apexes& apexes, std::span<const node_id> nodes) {
    constexpr std::size_t tried_nodes = 32, near = 12;
    for (const node_id a : nodes.first(std::min(nodes.size(), tried_nodes))) {
      const node_list around = apexes.nearest(a, near + 1);
      for (std::size_t i = 0; i < around.size(); ++i) {
        for (std::size_t j = i + 1; j < around.size(); ++j) {
          if (around[i] == a || around[j] == a) continue;
          for (faceT3 f{a, around[i], around[j]}; const int turn : {0, 1}) {
            if (turn == 1) std::swap(f[1], f[2]);
            const node_id apex = apexes.apex_beyond(f);
            if (apex == no_id || apexes.holds_node_behind(f, apex)) continue;
            const tetra first = tetra_beyond(f, apex);
            if (is_blocked(places_.corners(first))) continue;
            add_tetra(first);
            return true;
          }
        }
      }
    }
    return false;
  }

  void add_obstacle(std::span<const node_id> nodes, bool kept) {
    obstacle o{{}, nodes.size(), {}, {no_id, no_id, no_id}, kept};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      o.corners[i] = store_.pos[nodes[i]];
      if (i < o.nodes.size()) o.nodes[i] = nodes[i];
    }
    o.box = box_of(std::span(o.corners).first(o.count));
    obstacles_.push_back(o);
  }

  /// The tets behind the faces of the frontier that wait, and the hard edges and faces that only outside tets have.
  /// Those that no tet has are reported missing, and the fill crosses them as the Delaunay mesh does.
  void find_obstacles() {
    for (const open_face& face : faces_) {
      if (face.open && face.known && face.apex == no_id) add_obstacle(store_.tets[face.in_mesh.tet()], true);
    }
    const hard_entity_set& hard = store_.hard;
    if (hard.edges.empty() && hard.faces.empty()) return;
    edge_set edges;
    face_set faces;
    edge_shell shell;
    for (const tet_id u : outside_) {
      const tetra& nodes = store_.tets[u];
      for (unsigned edge = 0; edge < 6; ++edge) {
        const edge2 e = tetra_edge_nodes(nodes, edge);
        if (!hard.has_edge(e) || !edges.add(e)) continue;
        get_shell(store_, e, shell, u);
        if (std::ranges::none_of(shell.tets, [&](tet_id t) { return store_.in_domain(t); })) add_obstacle(e, false);
      }
      for (unsigned side = 0; side < 4; ++side) {
        const faceT3 f = tetra_face_nodes(nodes, side);
        if (!hard.has_face(f) || !faces.add(f)) continue;
        const tet_id across = store_.neighbors[u][side];
        if (across == no_id || !store_.in_domain(across)) add_obstacle(f, false);
      }
    }
  }

  /// Whether the tet would cross something in the way.
  bool is_blocked(const std::array<vec3, 4>& corners) const {
    if (obstacles_.empty()) return false;
    const box3 box = box_of(corners);
    return std::ranges::any_of(obstacles_, [&](const obstacle& o) { return o.is_crossed_by(corners, box); });
  }

  /// Grows the fill from the open faces until every face has a tet on each side, lies on the hull, or has a tet beyond
  /// that would cross something in the way.
  void grow(const delaunay_apexes& apexes) {
    std::size_t polled = block_.size();
    // Tets that overlap would go on making more of their kind: there is no point in going on.
    for (std::size_t i = 0; i < queue_.size() && !broken_; ++i) {
      open_face& face = faces_[queue_[i]];
      if (!face.open) continue;
      if (!face.known) {
        face.apex = apexes.apex_beyond(face.nodes, nodes_of_new_tetras_at(face.nodes));
        face.known = true;
      }
      if (face.apex == no_id) {
        face.close_on_hull();
        continue;
      }
      const tetra t = tetra_beyond(face.nodes, face.apex);
      if (is_blocked(places_.corners(t))) {
        // Its nodes are around the pocket that it leaves, also where that reaches the hull.
        left_out_.insert(left_out_.end(), t.begin(), t.end());
        continue;
      }
      add_tetra(t);
      if (block_.size() >= polled + tets_between_polls) {
        polled = block_.size();
        if (task_.check_interrupt()) return;
      }
    }
  }

  /// The nodes of the last tets that were added at the corners of a face: the neighbours that the fill knows of.
  std::array<node_id, 36> nodes_of_new_tetras_at(const faceT3& f) const {
    std::array<node_id, 36> nodes;
    nodes.fill(no_id);
    auto out = nodes.begin();
    for (const node_id n : f) {
      for (const std::uint32_t k : last_tets_[n]) {
        if (k != no_id) out = std::ranges::copy(block_[k], out).out;
      }
    }
    return nodes;
  }

  /// For each side of the tet, the open face that it turns the other way, or `no_id` for a face that is new. None when
  /// a side is a face that is closed, or that the tet would see the same way round as one that is open.
  std::optional<std::array<std::uint32_t, 4>> twins_of(const tetra& t) const {
    std::array<std::uint32_t, 4> twins{};
    for (unsigned side = 0; side < 4; ++side) {
      const faceT3 f = tetra_face_nodes(t, side);
      const auto* twin = face_index_.find(f);
      twins[side] = twin == nullptr ? no_id : twin->value;
      if (twin != nullptr && (!faces_[twin->value].open || compare_faces(faces_[twin->value].nodes, f) > 0)) {
        return std::nullopt;
      }
    }
    return twins;
  }

  /// Adds a tet, which closes the open faces that it turns the other way and opens its other faces.
  void add_tetra(const tetra& t) {
    const auto twins = twins_of(t);
    // A tet that meets a face again the same way round, or a third time, overlaps another, and so do others.
    if (!twins) {
      broken_ = true;
      return;
    }
    const auto k = static_cast<std::uint32_t>(block_.size());
    block_.push_back(t);
    for (const node_id n : t) {
      auto& last = last_tets_[n];
      last = {k, last[0], last[1]};
    }
    for (unsigned side = 0; side < 4; ++side) {
      const std::uint32_t twin = (*twins)[side];
      if (twin == no_id) {
        const faceT3 f = tetra_face_nodes(t, side);
        const auto index = static_cast<std::uint32_t>(faces_.size());
        faces_.push_back({f, {}, k});
        face_index_.insert(f, index);
        queue_.push_back(index);
        continue;
      }
      open_face& other = faces_[twin];
      if (other.new_tet == no_id) closed_in_mesh_.push_back(other.in_mesh);
      other.open = false;
    }
  }

  /// Fills what the tets in the way left open with tets of the nodes around, the most Delaunay of those that fit first,
  /// as far as any fit.
  void fill_pockets() {
    std::vector<std::uint32_t> open;
    for (std::uint32_t i = 0; i < faces_.size(); ++i) {
      if (faces_[i].open) open.push_back(i);
    }
    while (!broken_ && add_fitting_tetra(open)) {
    }
  }

  /// Adds the best tet that fits beyond the first open face that has one, and brings the list of open faces up to
  /// date. Each such tet changes the pockets, which are then looked at afresh.
  bool add_fitting_tetra(std::vector<std::uint32_t>& open) {
    const node_list around = nodes_of(open);
    for (const std::uint32_t i : open) {
      const node_id apex = best_fitting_apex(faces_[i].nodes, around, open);
      if (apex == no_id) continue;
      const auto before = static_cast<std::uint32_t>(faces_.size());
      add_tetra(tetra_beyond(faces_[i].nodes, apex));
      for (std::uint32_t j = before; j < faces_.size(); ++j) open.push_back(j);
      std::erase_if(open, [&](std::uint32_t j) { return !faces_[j].open; });
      return true;
    }
    return false;
  }

  /// The nodes of the faces that are still open, and of the Delaunay tets that were left out.
  node_list nodes_of(std::span<const std::uint32_t> open) {
    node_list nodes = left_out_;
    for (const std::uint32_t i : open) {
      if (faces_[i].open) nodes.insert(nodes.end(), faces_[i].nodes.begin(), faces_[i].nodes.end());
    }
    store_.marks.unique_by_stamp(nodes);
    return nodes;
  }

  /// Of the nodes around the pockets, the one beyond the face that makes with it a tet that fits, whose sphere holds
  /// none of the others that would fit.
  node_id best_fitting_apex(const faceT3& f, std::span<const node_id> around, std::span<const std::uint32_t> open) {
    // In the order of their spheres, as far as rounding tells it, so that the first to fit is mostly the one.
    const face_spheres spheres(store_.pos[f[0]], store_.pos[f[1]], store_.pos[f[2]]);
    std::vector<std::pair<interval, node_id>>& beyond = pocket_candidates_;
    beyond.clear();
    for (const node_id q : around) {
      if (!holds(f, q) && places_.is_beyond(f, q)) beyond.push_back({spheres.offset(store_.pos[q]), q});
    }
    std::ranges::sort(beyond, {}, [](const auto& c) { return std::pair(c.first.low, c.second); });
    node_id best = no_id;
    interval best_offset{max_double, max_double};
    for (const auto& [offset, q] : beyond) {
      if (offset.low > best_offset.high) break;
      if (best != no_id && !places_.in_sphere(tetra_beyond(f, best), q)) continue;
      if (!fits_in_pocket(tetra_beyond(f, q), around, open)) continue;
      best = q;
      best_offset = offset;
    }
    return best;
  }

  /// Whether the tet lies within the pockets: it crosses nothing in the way and no open face, holds none of their
  /// nodes, and meets no face already closed.
  bool fits_in_pocket(const tetra& t, std::span<const node_id> around, std::span<const std::uint32_t> open) const {
    const std::array<vec3, 4> corners = places_.corners(t);
    if (!twins_of(t) || is_blocked(corners)) return false;
    const box3 box = box_of(corners);
    for (const node_id n : around) {
      const vec3& p = store_.pos[n];
      if (holds(t, n) || !box.contains(p)) continue;
      if (orient_sign(p, corners[1], corners[2], corners[3]) >= 0 &&
          orient_sign(corners[0], p, corners[2], corners[3]) >= 0 &&
          orient_sign(corners[0], corners[1], p, corners[3]) >= 0 &&
          orient_sign(corners[0], corners[1], corners[2], p) >= 0) {
        return false;
      }
    }
    return std::ranges::none_of(open, [&](std::uint32_t i) {
      const open_face& face = faces_[i];
      if (!face.open) return false;
      const std::array<vec3, 3> triangle{store_.pos[face.nodes[0]], store_.pos[face.nodes[1]],
                                         store_.pos[face.nodes[2]]};
      return box_of(triangle).overlaps(box) && tetra_meets(corners, triangle);
    });
  }

  /// Whether each node that the rest is made of is in a tet of the domain, which holds those of the fill once they are
  /// attached. One that lies on a face as far as doubles tell is in none where all of its tets would be flat to
  /// rounding.
  bool every_node_meshed(std::span<const node_id> nodes) const {
    bit_set meshed;
    for (tet_id t = 0; t < store_.tet_slots(); ++t) {
      if (store_.in_domain(t)) meshed.insert_list(store_.tets[t]);
    }
    return std::ranges::all_of(nodes, [&](node_id n) { return meshed.contains(n); });
  }

  /// Whether the hull is dented at the edge of two of its faces, each given by that edge, in the order of the face, and
  /// its far corner: the far corner of one lies beyond the other, or, where doubles cannot tell, they fold onto each
  /// other.
  bool is_dented(const edge2& e, node_id far, node_id twin_far) const {
    const point_span pos = store_.pos;
    const int sign = clear_orient_sign(pos[twin_far], pos[e[0]], pos[e[1]], pos[far]);
    if (sign != 0) return sign < 0;
    return dot(triangle_normal(pos[e[0]], pos[e[1]], pos[far]), triangle_normal(pos[e[1]], pos[e[0]], pos[twin_far])) <=
           0;
  }

  /// Whether every new tet is positive by more than rounding.
  bool all_clearly_positive() const {
    const point_span pos = store_.pos;
    return std::ranges::all_of(
        block_, [&](const tetra& t) { return clear_orient_sign(pos[t[0]], pos[t[1]], pos[t[2]], pos[t[3]]) > 0; });
  }

  /// Whether the faces on the hull close a surface that is nowhere dented. That is then the hull itself, covered once,
  /// and so the tets overlap nowhere.
  bool closes_the_hull() const {
    std::vector<faceT3> hull;
    for (const open_face& face : faces_) {
      if (face.on_hull) hull.push_back(face.nodes);
    }
    return is_closed_and_convex(
        hull, [&](const edge2& e, node_id far, node_id twin_far) { return is_dented(e, far, twin_far); });
  }

  /// Whether no new tet overlaps another, new or of the domain. Where the hull is left open, nothing else shows it:
  /// the tets around a pocket are checked against its faces as they are added, but a tet may meet a face that is
  /// closed only in its plane, and go on beyond it.
  bool overlaps_nothing() const {
    struct placed {
      std::array<vec3, 4> corners;
      box3 box;
      bool is_new;
    };
    std::vector<placed> tets;
    const auto place = [&](const tetra& t, bool is_new) {
      const std::array<vec3, 4> corners = places_.corners(t);
      tets.push_back({corners, box_of(corners), is_new});
    };
    for (tet_id t = 0; t < store_.tet_slots(); ++t) {
      if (store_.in_domain(t)) place(store_.tets[t], false);
    }
    for (const tetra& t : block_) place(t, true);
    // Swept along x: only the tets whose extents there overlap are compared.
    std::ranges::sort(tets, {}, [](const placed& t) { return t.box.min.x; });
    for (std::size_t i = 0; i < tets.size(); ++i) {
      for (std::size_t j = i + 1; j < tets.size() && tets[j].box.min.x <= tets[i].box.max.x; ++j) {
        if ((tets[i].is_new || tets[j].is_new) && tets[i].box.overlaps(tets[j].box) &&
            tetra_meets(tets[i].corners, tets[j].corners)) {
          return false;
        }
      }
    }
    return true;
  }

  /// Whether the domain, as the cube's mesh made it, holds every node, and its faces towards the rest close a surface
  /// dented nowhere by more than rounding the coordinates to doubles could do. It is then the hull to rounding, as on a
  /// lattice turned in space, whose nodes are on common planes and spheres only to rounding: the exact hull differs
  /// from it by slivers of that size, and the fill, grown from faces Delaunay only to rounding, would not fit it.
  bool domain_is_the_hull() {
    const face_code_list frontier_faces = frontier();
    std::vector<faceT3> faces;
    for (const face_code f : frontier_faces) faces.push_back(store_.face_nodes(f));
    const auto dented = [&](const edge2& e, node_id far, node_id twin_far) {
      return is_dented_beyond_rounding(e, far, twin_far);
    };
    return !faces.empty() && is_closed_and_convex(faces, dented) &&
           every_node_meshed(hard_nodes_of(tetras_of_the_rest(frontier_faces)));
  }

  /// Whether a surface is dented at the edge of two of its faces, given as for `is_dented`, by more than rounding the
  /// coordinates of the four nodes to doubles could do, or folds there.
  bool is_dented_beyond_rounding(const edge2& e, node_id far, node_id twin_far) const {
    // A unit in the last place of a coordinate is at most epsilon times it, and moves the point off the plane by that
    // much times the normal's share of the axis. Each of the four nodes may have moved so, and the plane with three
    // of them; eight such moves leave room for that tilt and for the rounding of the height itself.
    constexpr double moves_allowed = 8 * std::numeric_limits<double>::epsilon();
    const point_span pos = store_.pos;
    const vec3 &a = pos[e[0]], &b = pos[e[1]], &p = pos[far], &q = pos[twin_far];
    // The normal of the other face points into its tet, and so to the far corner where the surface is convex.
    const vec3 normal = normalized(triangle_normal(b, a, q));
    const auto move = [&](const vec3& v) {
      return std::abs(normal.x * v.x) + std::abs(normal.y * v.y) + std::abs(normal.z * v.z);
    };
    const double height = dot(p - a, normal), rounding = moves_allowed * (move(a) + move(b) + move(p) + move(q));
    if (std::abs(height) > rounding) return height < 0;
    return dot(triangle_normal(a, b, p), normal) <= 0;
  }

  /// Whether the faces, each as its tet sees it, make a closed surface with one face each way round an edge, dented at
  /// none: a convex one. `dented` is asked with an edge, in the order of one face, its far corner and that of the
  /// other.
  bool is_closed_and_convex(std::span<const faceT3> faces, const auto& dented) const {
    struct side {
      edge2 nodes;  ///< In the order of its face.
      node_id opposite;
    };
    std::vector<side> sides;
    for (const auto& [a, b, c] : faces) sides.insert(sides.end(), {{{a, b}, c}, {{b, c}, a}, {{c, a}, b}});
    std::ranges::sort(sides, {}, &side::nodes);
    for (std::size_t i = 0; i < sides.size(); ++i) {
      const side& s = sides[i];
      if (i + 1 < sides.size() && sides[i + 1].nodes == s.nodes) return false;
      const auto twin = std::ranges::lower_bound(sides, reversed_edge(s.nodes), {}, &side::nodes);
      if (twin == sides.end() || twin->nodes != reversed_edge(s.nodes)) return false;
      if (dented(s.nodes, s.opposite, twin->opposite)) return false;
    }
    return true;
  }

  mesh_store& store_;
  const task_mgr& task_;
  node_places places_;

  tet_list outside_;
  tet_list taken_back_;  ///< Of the domain, in `outside_` too.
  node_list nodes_;      ///< The hard nodes that the rest is made of.
  node_list refused_;    ///< Hard nodes that the insertion left out, but for those at the very place of another.
  std::vector<open_face> faces_;
  spread_face_map face_index_;  ///< Positions in `faces_`, by their nodes.
  std::vector<std::uint32_t> queue_;
  face_code_list closed_in_mesh_;
  std::vector<obstacle> obstacles_;
  tet_block block_;
  node_list left_out_;
  std::vector<std::pair<interval, node_id>> pocket_candidates_;  ///< Scratch of `best_fitting_apex`.
  std::vector<std::array<std::uint32_t, 3>> last_tets_;          ///< For each node, the last new tets at it.
  bool broken_ = false;
};

}  // namespace

hull_fill fill_hull(mesh_store& store, color_id color, const task_mgr& task) {
  return hull_filler(store, task).fill(color);
}

}  // namespace vx7::korvex
