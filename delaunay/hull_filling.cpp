// The rest of the hull is filled with the tets of the exact Delaunay mesh of the hard nodes around it, made by
// insertion as the kernel makes its own. Where the domain's faces towards the rest are faces of that mesh, the rest is
// a union of its tets: those that a flood from the domain's faces reaches without crossing one. They neither overlap
// the domain nor leave a gap. So the domain's tets that break this, which the tolerance of the cube's mesh leaves, are
// taken back into the rest first, and their nodes join its mesh, until none does; and so are those that hold a node
// that would be in no tet.
//
// But for slivers: the exact tet of four nodes on a plane to rounding is one that doubles may see as flat or inverted,
// of no use to the host, and is left out, unless a node has no other; the hull is then covered to the rounding of its
// volume. A long thin tet that doubles cannot measure whichever way is turned so that they see it positive. On a
// lattice the exact mesh of the rounded nodes is such slivers, where the cube's mesh, Delaunay to its tolerance, is
// not; where that covers the hull to the rounding of the coordinates, it is kept as it is.
#include "delaunay/hull_filling.hpp"

#include <cassert>
#include <limits>
#include <optional>

#include "delaunay/geometry/exact.hpp"
#include "delaunay/hull_surface.hpp"
#include "delaunay/mesh/exact_delaunay.hpp"
#include "delaunay/tables/bit_set.hpp"

namespace vx7::korvex {
namespace {

// Between two questions to the host, a few milliseconds of work: so many nodes enter the mesh of the rest, so many
// tets or faces are looked at, or so many tets are tried for a turn that doubles see positive, which may take exact
// arithmetic on a flat cloud.
constexpr std::uint32_t nodes_between_polls = 250;
constexpr std::uint32_t items_between_polls = 1 << 10;
constexpr std::uint32_t turns_between_polls = 1 << 7;

constexpr faceT3 reversed(const faceT3& f) { return {f[0], f[2], f[1]}; }

/// The twelve orders of a tet's corners that keep its orientation: corner k of the turned tet is corner `turn[k]` of
/// the tet. The first four put corner 0, 1, 2 and 3 last.
constexpr std::array<std::array<unsigned, 4>, 12> even_turns{{{3, 2, 1, 0},
                                                              {2, 3, 0, 1},
                                                              {1, 0, 3, 2},
                                                              {0, 1, 2, 3},
                                                              {1, 2, 0, 3},
                                                              {2, 0, 1, 3},
                                                              {0, 3, 1, 2},
                                                              {3, 1, 0, 2},
                                                              {3, 0, 2, 1},
                                                              {0, 2, 3, 1},
                                                              {2, 1, 3, 0},
                                                              {1, 3, 2, 0}}};

class hull_filler {
 public:
  hull_filler(mesh_store& store, const task_mgr& task)
      : store_(store),
        task_(task),
        rest_(store.pos),
        new_nodes_(task, nodes_between_polls),
        items_(task, items_between_polls),
        turns_(task, turns_between_polls) {}

  hull_fill fill(color_id color) {
    for (tet_id t = 0; t < store_.tet_slots() && !items_.stop(); ++t) {
      if (store_.colors[t] == outside_color) outside_.push_back(t);
    }
    refused_ = refused_nodes();
    if (task_.stopped()) return hull_fill::interrupted;
    if (outside_.empty() && refused_.empty()) return hull_fill::whole;
    // Where the domain is the hull to the rounding of the coordinates, as on a lattice turned in space, the exact tets
    // that make up for rounding are slivers that doubles cannot tell from flat ones; the domain is kept then. But a
    // cloud far from the origin, whose coordinates are as coarse as that rounding, takes tets that doubles do tell.
    const bool domain_is_hull = domain_is_the_hull();
    const bool finished = !task_.stopped() && mesh_the_rest() && take_back_inconsistent_tetras();
    if (!finished || !tiles_the_hull() || (domain_is_hull && !is_rest_steady())) {
      for (const tet_id t : taken_back_) store_.colors[t] = color;
      store_.remove_outside_tetras();
      if (task_.stopped()) return hull_fill::interrupted;
      return domain_is_hull ? hull_fill::whole : hull_fill::undone;
    }
    store_.remove_outside_tetras();
    return hand_over(color);
  }

 private:
  /// The faces of the domain that have a tet of the rest across, as the domain sees them.
  face_code_list frontier() const {
    face_code_list faces;
    for (const tet_id u : outside_) {
      if (items_.stop()) break;
      for (unsigned side = 0; side < 4; ++side) {
        const tet_id t = store_.neighbors[u][side];
        if (t != no_id && store_.in_domain(t)) faces.push_back(store_.mirror({u, side}));
      }
    }
    return faces;
  }

  /// The hard nodes that the insertion left out, but for those at the very place of a node of the mesh.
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

  /// Whether the domain, as the cube's mesh made it, holds every hard node of the rest, and its faces towards the rest
  /// close a surface dented nowhere by more than rounding the coordinates to doubles could do. It is then the hull to
  /// rounding, as on a lattice turned in space, whose nodes are on common planes and spheres only to rounding: the
  /// exact hull differs from it by slivers of that size.
  bool domain_is_the_hull() const {
    if (!refused_.empty()) return false;
    // Most domains that are not the hull show a dent at one of their first faces.
    for (const face_code f : frontier()) {
      if (items_.stop()) return false;
      const faceT3 nodes = store_.face_nodes(f);
      for (unsigned k = 0; k < 3; ++k) {
        const edge2 e{nodes[k], nodes[(k + 1) % 3]};
        const surface_face turned{{e[0], e[1], nodes[(k + 2) % 3]}, store_.apex(f)};
        const node_id twin_far = far_corner(store_.face_nodes(twin_across(f, e)), e);
        if (dents(store_.pos, e, turned, twin_far, flatness::rounding)) return false;
      }
    }
    bit_set in_domain;
    for (tet_id t = 0; t < store_.tet_slots(); ++t) {
      if (items_.stop()) return false;
      if (store_.in_domain(t)) in_domain.insert_list(store_.tets[t]);
    }
    return std::ranges::all_of(outside_, [&](tet_id u) {
      return std::ranges::all_of(store_.tets[u],
                                 [&](node_id n) { return !store_.hard.has_node(n) || in_domain.contains(n); });
    });
  }

  /// The face of the domain towards the rest that meets one at an edge of it, found by turning about the edge through
  /// the tets of the rest.
  face_code twin_across(face_code f, const edge2& e) const {
    tet_id from = f.tet(), t = store_.across(f);
    while (!store_.in_domain(t)) {
      const tetra& corners = store_.tets[t];
      const auto [k, l] = other_corners(position_of(corners, e[0]), position_of(corners, e[1]));
      const tet_id next = store_.neighbors[t][k] == from ? store_.neighbors[t][l] : store_.neighbors[t][k];
      from = std::exchange(t, next);
    }
    return {t, position_of(store_.neighbors[t], from)};
  }

  /// Adds a node to the mesh of the rest; false when the host asks to stop.
  bool add_to_rest(node_id n, node_id near) {
    rest_.insert(n, near);
    rest_nodes_.push_back(n);
    return !new_nodes_.stop();
  }

  /// The mesh of the hard nodes of the tets outside the domain, and of those that the insertion left out. False when
  /// the host stopped it.
  bool mesh_the_rest() {
    node_list nodes = refused_;
    store_.marks.mark_only(refused_);
    for (const tet_id u : outside_) {
      if (items_.stop()) return false;
      for (const node_id n : store_.tets[u]) {
        if (store_.hard.has_node(n) && store_.marks.visit(n)) nodes.push_back(n);
      }
    }
    rest_.reserve(nodes.size());
    node_id previous = no_id;
    for (const node_id n : insertion_order(store_.pos, std::move(nodes), [&] { return task_.check_interrupt(); })) {
      if (!add_to_rest(n, previous)) return false;
      previous = n;
    }
    return true;
  }

  void take_back(tet_id t) {
    store_.colors[t] = outside_color;
    outside_.push_back(t);
    taken_back_.push_back(t);
  }

  /// A face of the domain, as the domain sees it, and the tet of the mesh of the rest that sees it the other way.
  struct front {
    face_code face;
    face_code back;  ///< The side by which that tet sees it; of tet `no_id` where the face lies on the hull.
  };

  /// The tet of the mesh of the rest in front of a face of the domain, where the face borders the rest as a union of
  /// those tets: the face is one of that mesh, or nothing is beyond it. The rest has every corner of the hull, since
  /// the tets just outside are the cube's.
  std::optional<front> front_of(face_code f) const {
    const faceT3 nodes = store_.face_nodes(f);
    // A Steiner node of the domain is none of the rest's.
    if (!std::ranges::all_of(nodes, [&](node_id n) { return rest_.contains(n); })) return std::nullopt;
    const tet_id t = rest_.tet_with_face(reversed(nodes));
    if (t == no_id) return rest_.is_on_hull(nodes) ? std::optional<front>({f, {no_id, 0}}) : std::nullopt;
    const tetra& corners = rest_.nodes(t);
    unsigned side = 0;
    while (holds(nodes, corners[side])) ++side;
    return front{f, {t, side}};
  }

  /// Takes back the tets of the domain that have a face towards the rest that does not border it as a union of tets of
  /// its mesh, and then those that hold a hard node that would be in no tet, until none does; each brings its nodes
  /// into that mesh. Leaves the faces between the two in `fronts_`, and the rest found. False when the host stopped it,
  /// or when a node would be in no tet all the same.
  bool take_back_inconsistent_tetras() {
    for (std::size_t brought = 0;;) {
      // In the order of the mesh of the rest, whose tets lie in memory in the order of its nodes in space.
      std::vector<std::pair<tet_id, face_code>> faces;
      for (const face_code f : frontier()) {
        if (items_.stop()) return false;
        // The search for a face of the mesh of the rest starts at its first node.
        const node_id n = store_.face_nodes(f)[0];
        faces.emplace_back(rest_.contains(n) ? rest_.tet_of(n) : no_id, f);
      }
      if (!interruptible_sort(faces, task_)) return false;
      fronts_.clear();
      for (const auto& [place, f] : faces) {
        if (items_.stop()) return false;
        if (!store_.in_domain(f.tet())) continue;
        if (const std::optional<front> in_front = front_of(f)) {
          fronts_.push_back(*in_front);
        } else {
          take_back(f.tet());
        }
      }
      if (brought == taken_back_.size()) {
        // A node that the insertion refused, or that its tolerance left beside a tet that holds it.
        find_the_rest();
        const node_list left_out = nodes_left_out();
        for (const node_id n : left_out) {
          for (const tet_id t : domain_tetras_holding(n)) take_back(t);
        }
        // One that no tet of the domain holds either would be in no tet.
        if (brought == taken_back_.size()) return left_out.empty() && !task_.stopped();
      }
      for (; brought < taken_back_.size(); ++brought) {
        const tetra& nodes = store_.tets[taken_back_[brought]];
        for (const node_id n : nodes) {
          if (store_.hard.has_node(n) && !rest_.contains(n) && !add_to_rest(n, nodes[0] == n ? nodes[1] : nodes[0])) {
            return false;
          }
        }
      }
    }
  }

  /// The tets of the domain whose closure holds the point of node `n`, found by a walk through the cube's mesh from a
  /// node near it in the mesh of the rest.
  tet_list domain_tetras_holding(node_id n) {
    const point_span pos = store_.pos;
    const vec3& p = pos[n];
    const auto holds_point = [&](tet_id t) {
      const tetra& c = store_.tets[t];
      return orient_sign(p, pos[c[1]], pos[c[2]], pos[c[3]]) >= 0 &&
             orient_sign(pos[c[0]], p, pos[c[2]], pos[c[3]]) >= 0 &&
             orient_sign(pos[c[0]], pos[c[1]], p, pos[c[3]]) >= 0 &&
             orient_sign(pos[c[0]], pos[c[1]], pos[c[2]], p) >= 0;
    };
    if (!rest_.contains(n)) return {};
    tet_id t = no_id;
    for (const node_id m : rest_.nodes(rest_.tet_of(n))) {
      if (m != exact_delaunay::infinite && store_.in_mesh(m)) t = store_.tet_of(m);
    }
    if (t == no_id) return {};
    // A walk that takes the faces towards the point in a random order ends in any mesh.
    for (tet_id steps = 0; steps < store_.tet_slots() && !holds_point(t); ++steps) {
      const tetra& c = store_.tets[t];
      const unsigned first = sides_.draw();
      for (unsigned k = 0; k < 4; ++k) {
        const unsigned side = (first + k) % 4;
        tetra moved = c;
        moved[side] = n;
        const tet_id next = store_.neighbors[t][side];
        if (next != no_id && orient_sign(pos[moved[0]], pos[moved[1]], pos[moved[2]], pos[moved[3]]) < 0) {
          t = next;
          break;
        }
      }
    }
    if (!holds_point(t)) return {};
    tet_list found{t};
    store_.marks.next();
    store_.marks.mark(t);
    for (std::size_t i = 0; i < found.size(); ++i) {
      for (const tet_id next : store_.neighbors[found[i]]) {
        if (next != no_id && store_.marks.visit(next) && holds_point(next)) found.push_back(next);
      }
    }
    std::erase_if(found, [&](tet_id u) { return !store_.in_domain(u); });
    return found;
  }

  /// Marks the tets of the mesh of the rest that lie in the rest: those that a flood from the domain's faces reaches
  /// without crossing one of them. Without a domain, all are.
  void find_the_rest() {
    in_rest_.assign(rest_.tet_slots(), false);
    facing_domain_.assign(rest_.tet_slots(), 0);
    tet_list queue;
    for (const front& f : fronts_) {
      if (items_.stop()) return;
      if (f.back.tet() == no_id) continue;
      facing_domain_[f.back.tet()] |= std::uint8_t{1} << f.back.side();
      queue.push_back(f.back.tet());
    }
    if (fronts_.empty()) {
      for (tet_id t = 0; t < rest_.tet_slots(); ++t) queue.push_back(t);
    }
    while (!queue.empty() && !items_.stop()) {
      const tet_id t = queue.back();
      queue.pop_back();
      if (rest_.is_free(t) || !rest_.is_finite(t) || in_rest_[t]) continue;
      in_rest_[t] = true;
      for (unsigned side = 0; side < 4; ++side) {
        const tet_id u = rest_.neighbors(t)[side];
        if ((facing_domain_[t] >> side & 1) == 0 && !in_rest_[u]) queue.push_back(u);
      }
    }
  }

  /// Whether the tets of the rest and the domain tile the hull: behind each face of the domain that has a tet of the
  /// rest in front, there is none, and the faces of both on the hull close a convex surface. Every sign is exact.
  bool tiles_the_hull() const {
    std::vector<surface_face> surface;
    for (const front& f : fronts_) {
      if (items_.stop()) return false;
      if (f.back.tet() == no_id || !rest_.is_finite(f.back.tet())) {
        surface.push_back({store_.face_nodes(f.face), store_.apex(f.face)});
      } else if (in_rest_[rest_.neighbors(f.back.tet())[f.back.side()]]) {
        return false;
      }
    }
    for (tet_id t = 0; t < rest_.tet_slots(); ++t) {
      if (items_.stop()) return false;
      if (!in_rest_[t]) continue;
      const tetra& nodes = rest_.nodes(t);
      for (unsigned side = 0; side < 4; ++side) {
        if (facing_domain_[t] >> side & 1) continue;
        const tet_id u = rest_.neighbors(t)[side];
        if (rest_.is_finite(u)) {
          if (!in_rest_[u]) return false;
        } else {
          surface.push_back({tetra_face_nodes(nodes, side), nodes[side]});
        }
      }
    }
    return is_closed_and_convex(store_.pos, surface, flatness::exact, task_);
  }

  /// The hard nodes of the rest that are corners of no tet of the domain or of the rest, nor at the very place of one.
  node_list nodes_left_out() const {
    stamp_marker& corners = store_.marks;
    corners.next();
    for (tet_id t = 0; t < store_.tet_slots() && !items_.stop(); ++t) {
      if (!store_.in_domain(t)) continue;
      for (const node_id n : store_.tets[t]) corners.mark(n);
    }
    for (tet_id t = 0; t < rest_.tet_slots() && !items_.stop(); ++t) {
      if (!in_rest_[t]) continue;
      for (const node_id n : rest_.nodes(t)) corners.mark(n);
    }
    node_list left_out;
    for (const node_id n : rest_nodes_) {
      const node_id place = rest_.contains(n) ? n : rest_.twin_of(n);
      if (place == no_id || !corners.is_marked(place)) left_out.push_back(n);
    }
    return left_out;
  }

  /// Whether doubles tell every tet of the rest from a flat one, whatever order they take its volume in.
  bool is_rest_steady() const {
    const point_span pos = store_.pos;
    for (tet_id t = 0; t < rest_.tet_slots(); ++t) {
      if (turns_.stop()) return false;
      const tetra& c = rest_.nodes(t);
      if (in_rest_[t] && steady_last_corner(pos[c[0]], pos[c[1]], pos[c[2]], pos[c[3]]) == 4) return false;
    }
    return true;
  }

  /// A tet turned: corner k of the turned tet is corner `turn[k]` of the tet, and so is face k.
  struct turned_tetra {
    tetra nodes;
    std::array<unsigned, 4> turn;
  };

  /// `t` with its corners in the order `turn`.
  static turned_tetra turned(const tetra& t, const std::array<unsigned, 4>& turn) {
    return {{t[turn[0]], t[turn[1]], t[turn[2]], t[turn[3]]}, turn};
  }

  /// The first turn of a tet, positive in exact arithmetic, in which its volume in doubles, `tetra_volume6`, comes out
  /// positive; those with each corner last come first.
  std::optional<turned_tetra> first_positive_turn(const tetra& t) const {
    for (const auto& turn : even_turns) {
      const turned_tetra candidate = turned(t, turn);
      if (tetra_volume6(store_.pos, candidate.nodes) > 0) return candidate;
    }
    return std::nullopt;
  }

  /// The tet, positive in exact arithmetic, turned so that doubles see its volume positive: from a corner where no
  /// order of evaluation could make it otherwise, where there is one. A long thin tet may be far from flat and yet
  /// have no such corner; it takes its first positive turn. None for a sliver that rounding the coordinates could have
  /// made flat, whose volume some evaluations would see as 0 or negative.
  std::optional<turned_tetra> steady(const tetra& t) const {
    const point_span pos = store_.pos;
    const unsigned last = steady_last_corner(pos[t[0]], pos[t[1]], pos[t[2]], pos[t[3]]);
    if (last < 4) return turned(t, even_turns[last]);
    if (is_flat_to_rounding(pos, t)) return std::nullopt;
    return first_positive_turn(t);
  }

  /// The tets of the rest within so many steps across faces from `t`, but for those already taken.
  tet_list surroundings(tet_id t, unsigned steps, const std::vector<bool>& taken) const {
    tet_list tets{t};
    for (std::size_t begin = 0; steps-- > 0;) {
      const std::size_t end = tets.size();
      for (std::size_t i = begin; i < end; ++i) {
        for (const tet_id u : rest_.neighbors(tets[i])) {
          if (rest_.is_finite(u) && in_rest_[u] && !taken[u] && std::ranges::find(tets, u) == tets.end()) {
            tets.push_back(u);
          }
        }
      }
      begin = end;
    }
    return tets;
  }

  /// A cone of a star, and the face of the union of its tets that it stands on.
  struct star_cone {
    turned_tetra tet;
    face_code base;  ///< A side of a tet of the mesh of the rest.
  };

  /// The sides of the tets that face the rest of their union.
  face_code_list surface_of(std::span<const tet_id> tets) const {
    face_code_list surface;
    for (const tet_id t : tets) {
      for (unsigned side = 0; side < 4; ++side) {
        if (std::ranges::find(tets, rest_.neighbors(t)[side]) == tets.end()) surface.push_back({t, side});
      }
    }
    return surface;
  }

  /// The cones from one node of the tets over the faces of their union, `surface`, that do not hold it, where each is
  /// steady: the union is then star-shaped from that node, and they tile it. None where a node lies inside the union,
  /// which no cone would have, and none once the host asks to stop.
  std::optional<std::vector<star_cone>> star_of(std::span<const tet_id> tets,
                                                std::span<const face_code> surface) const {
    node_list corners, on_surface;
    for (const tet_id t : tets) corners.insert(corners.end(), rest_.nodes(t).begin(), rest_.nodes(t).end());
    for (const face_code f : surface) {
      const faceT3 nodes = tetra_face_nodes(rest_.nodes(f.tet()), f.side());
      on_surface.insert(on_surface.end(), nodes.begin(), nodes.end());
    }
    for (node_list* list : {&corners, &on_surface}) {
      std::ranges::sort(*list);
      list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    if (corners != on_surface) return std::nullopt;
    for (const node_id apex : corners) {
      std::vector<star_cone> cones;
      const bool all_steady = std::ranges::all_of(surface, [&](face_code f) {
        const faceT3 base = tetra_face_nodes(rest_.nodes(f.tet()), f.side());
        if (holds(base, apex)) return true;
        const std::optional<turned_tetra> c = turns_.stop() ? std::nullopt : steady(cone(apex, base));
        if (c) cones.push_back({*c, f});
        return c.has_value();
      });
      if (all_steady) return cones;
      if (task_.stopped()) break;
    }
    return std::nullopt;
  }

  /// What the fill hands over: tets, the position of the tet across each of their faces, and the faces of the domain
  /// that they lie against.
  struct handed_block {
    tet_block tets;
    std::vector<neighbor_set> across;
    std::vector<mesh_store::block_link> links;
  };

  /// Where the sides of the tets of the mesh of the rest went in the block: those of a tet handed over whole, turned,
  /// to one tet of the block; the faces of the union of the tets of a star, to its cones.
  struct placement {
    std::vector<tet_id> whole;                             ///< For each tet of that mesh, or `no_id`.
    std::vector<std::pair<tet_id, turned_tetra>> turned;   ///< The tets handed over whole, and how.
    std::vector<std::pair<face_code, face_code>> in_star;  ///< By the side of the mesh, sorted.
  };

  /// The tets of the rest, each turned steady, and their links. Those that doubles could see flat however they are
  /// turned are slivers of four nodes on a plane to rounding, mostly of a volume within that of rounding; but where the
  /// hull is long and thin, one of them may hold more. Each is taken with the tets around it, and where one of their
  /// nodes sees all the faces of their union with steady tets, those take their place. What stays flat is left out.
  handed_block tetras_of_the_rest() const {
    constexpr unsigned widest_surroundings = 2;
    handed_block block;
    placement placed;
    placed.whole.assign(rest_.tet_slots(), no_id);
    const auto add = [&](const turned_tetra& t) {
      block.tets.push_back(t.nodes);
      block.across.push_back(no_neighbors);
      return static_cast<tet_id>(block.tets.size() - 1);
    };
    std::vector<bool> taken(rest_.tet_slots(), false);
    tet_list slivers;
    for (tet_id t = 0; t < rest_.tet_slots() && !turns_.stop(); ++t) {
      if (!in_rest_[t] || taken[t]) continue;
      if (const std::optional<turned_tetra> s = steady(rest_.nodes(t))) {
        placed.turned.emplace_back(t, *s);
        continue;
      }
      bool starred = false;
      for (unsigned steps = 1; steps <= widest_surroundings && !starred; ++steps) {
        const tet_list around = surroundings(t, steps, taken);
        const face_code_list surface = surface_of(around);
        if (const std::optional<std::vector<star_cone>> star = star_of(around, surface)) {
          for (const tet_id u : around) taken[u] = true;
          place_star(*star, surface, add, block, placed);
          starred = true;
        }
      }
      if (!starred) slivers.push_back(t);
    }
    // A star may have taken a tet that was to be handed over whole.
    std::erase_if(placed.turned, [&](const auto& entry) { return taken[entry.first]; });
    keep_slivers_that_hold_a_node(slivers, taken, block, placed);
    for (const auto& [t, s] : placed.turned) {
      if (items_.stop()) return block;
      placed.whole[t] = add(s);
    }
    if (interruptible_sort(placed.in_star, task_)) link_placed(placed, block);
    return block;
  }

  /// Hands over, after all, each sliver left out that holds a node that would be in no tet: a hard node sticking out of
  /// a face of the domain by no more than rounding has no other. It takes its first positive turn.
  void keep_slivers_that_hold_a_node(std::span<const tet_id> slivers, const std::vector<bool>& taken,
                                     const handed_block& block, placement& placed) const {
    if (slivers.empty()) return;
    stamp_marker& corners = store_.marks;
    corners.next();
    const auto mark = [&](const tetra& t) {
      for (const node_id n : t) corners.mark(n);
    };
    for (tet_id t = 0; t < store_.tet_slots(); ++t) {
      if (store_.in_domain(t)) mark(store_.tets[t]);
    }
    for (const tetra& t : block.tets) mark(t);
    for (const auto& entry : placed.turned) mark(entry.second.nodes);
    for (const tet_id t : slivers) {
      const tetra& nodes = rest_.nodes(t);
      if (taken[t] || std::ranges::all_of(nodes, [&](node_id n) { return corners.is_marked(n); })) continue;
      if (const std::optional<turned_tetra> turned = first_positive_turn(nodes)) {
        placed.turned.emplace_back(t, *turned);
        mark(nodes);
      }
    }
  }

  /// Adds the cones of a star, linked with each other, and notes the faces of the union that they lie on.
  template <class Add>
  void place_star(std::span<const star_cone> cones, std::span<const face_code> surface, Add&& add, handed_block& block,
                  placement& placed) const {
    // Each side of a cone is turned round on another cone, or lies on a face of the union.
    struct side {
      faceT3 nodes;
      face_code cone;  ///< `no_id` for a face of the union, which `face` then names.
      face_code face;
    };
    std::vector<side> sides;
    for (const face_code f : surface) {
      sides.push_back({sorted_nodes(tetra_face_nodes(rest_.nodes(f.tet()), f.side())), {no_id, 0}, f});
    }
    for (const star_cone& c : cones) {
      const tet_id at = add(c.tet);
      for (unsigned k = 0; k < 4; ++k) sides.push_back({sorted_nodes(tetra_face_nodes(c.tet.nodes, k)), {at, k}, {}});
    }
    std::ranges::sort(sides, {}, [](const side& s) { return std::pair(s.nodes, s.cone.tet()); });
    // A cone comes before the face of the union that it lies on.
    for (std::size_t i = 0; i + 1 < sides.size(); i += 2) {
      const side &a = sides[i], &b = sides[i + 1];
      assert(a.nodes == b.nodes && a.cone.tet() != no_id && "the cones tile the union of the tets");
      if (b.cone.tet() == no_id) {
        placed.in_star.emplace_back(b.face, a.cone);
      } else {
        block.across[a.cone.tet()][a.cone.side()] = b.cone.tet();
        block.across[b.cone.tet()][b.cone.side()] = a.cone.tet();
      }
    }
  }

  /// Links each side of a tet of the block that lies on a side of the mesh of the rest, seen from tet `t` of that
  /// mesh: to the tet of the block across, or to the face of the domain.
  void link_side(const placement& placed, const std::vector<std::pair<face_code, face_code>>& domain_faces,
                 face_code here, tet_id t, unsigned side, handed_block& block) const {
    using face_pair = std::pair<face_code, face_code>;
    const face_code seen(t, side);
    if (facing_domain_[t] >> side & 1) {
      const auto f = std::ranges::lower_bound(domain_faces, seen, {}, &face_pair::first);
      assert(f != domain_faces.end() && f->first == seen);
      block.links.push_back({here, f->second});
      return;
    }
    const tet_id u = rest_.neighbors(t)[side];
    if (!rest_.is_finite(u) || !in_rest_[u]) return;
    if (placed.whole[u] != no_id) {
      block.across[here.tet()][here.side()] = placed.whole[u];
      return;
    }
    // Of a star, or left out.
    const face_code back(u, position_of(rest_.neighbors(u), t));
    const auto there = std::ranges::lower_bound(placed.in_star, back, {}, &face_pair::first);
    if (there != placed.in_star.end() && there->first == back)
      block.across[here.tet()][here.side()] = there->second.tet();
  }

  void link_placed(const placement& placed, handed_block& block) const {
    std::vector<std::pair<face_code, face_code>> domain_faces;
    for (const front& f : fronts_) {
      if (items_.stop()) return;
      if (f.back.tet() != no_id && rest_.is_finite(f.back.tet())) domain_faces.emplace_back(f.back, f.face);
    }
    if (!interruptible_sort(domain_faces, task_)) return;
    for (const auto& [t, s] : placed.turned) {
      if (items_.stop()) return;
      for (unsigned side = 0; side < 4; ++side) {
        link_side(placed, domain_faces, {placed.whole[t], side}, t, s.turn[side], block);
      }
    }
    for (const auto& [seen, here] : placed.in_star) {
      if (items_.stop()) return;
      link_side(placed, domain_faces, here, seen.tet(), seen.side(), block);
    }
  }

  /// Puts the tets of the rest in place of those outside the domain, which are gone already. Should they fail to link,
  /// which the check before rules out, the domain stays without the tets that it gave back.
  hull_fill hand_over(color_id color) {
    const handed_block block = tetras_of_the_rest();
    std::vector<double> qualities;
    qualities.reserve(block.tets.size());
    for (const tetra& t : block.tets) {
      if (items_.stop()) return hull_fill::interrupted;
      qualities.push_back(tetra_shape_quality(store_.pos, t));
    }
    // What was stopped on the way is not all linked.
    if (task_.stopped()) return hull_fill::interrupted;
    std::ignore = store_.reserve_tetras(store_.tets.live_count() + block.tets.size());
    tet_list ids;
    const bool attached = store_.attach_tetras(block.tets, block.across, block.links, qualities, color, ids);
    assert(attached && "the tets of the rest meet each other and the domain face to face");
    if (!attached) return hull_fill::undone;
    // A node that the insertion took for one at the place of another, and that the rest holds, collides no more.
    for (const node_id n : refused_) {
      if (store_.in_mesh(n)) store_.intersecting.nodes.erase(n);
    }
    return hull_fill::whole;
  }

  mesh_store& store_;
  const task_mgr& task_;
  exact_delaunay rest_;
  tet_list outside_;
  tet_list taken_back_;  ///< Of the domain, in `outside_` too.
  node_list refused_;
  node_list rest_nodes_;  ///< The hard nodes that the rest is made of.
  interrupt_poll new_nodes_;
  mutable interrupt_poll items_;
  mutable interrupt_poll turns_;
  std::vector<front> fronts_;
  // For each tet of `rest_`: whether it is in the rest, and the bits of its sides that face the domain.
  std::vector<bool> in_rest_;
  std::vector<std::uint8_t> facing_domain_;
  random_sides sides_;
};

}  // namespace

hull_fill fill_hull(mesh_store& store, color_id color, const task_mgr& task) {
  return hull_filler(store, task).fill(color);
}

}  // namespace vx7::korvex
