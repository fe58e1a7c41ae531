// The domain grows, face by face, by the tet that the Delaunay mesh of the hard nodes has beyond each face of its
// boundary, until every face it has left lies on the hull. The tets outside the domain tile the rest of the enclosing
// cube, and so they tell what a new tet would overlap: the domain, other new tets, hard entities and nodes.
#include "delaunay/hull_filling.hpp"

#include <optional>

#include "delaunay/geometry/proximity.hpp"
#include "delaunay/geometry/quality.hpp"
#include "delaunay/locate/point_locator.hpp"
#include "delaunay/mesh/topology.hpp"
#include "delaunay/search/kd_tree.hpp"

namespace vx7::korvex {
namespace {

/// How many nodes a face tries, in the order of their spheres, before it waits for its surroundings to change.
constexpr std::size_t tries_per_face = 4;

/// The spheres through the nodes of a face have their centres on the line across it through the centre of its circle.
/// Of the nodes beyond the face, the one whose sphere has its centre furthest back holds no other inside it.
class face_spheres {
 public:
  face_spheres(point_span pos, const faceT3& f)
      : circle_(triangle_circumcenter(pos[f[0]], pos[f[1]], pos[f[2]])),
        outwards_(unit_triangle_normal(pos[f[0]], pos[f[2]], pos[f[1]])),
        least_height_(base_tolerance * std::sqrt(std::ranges::max(triangle_sqr_edge_lengths(pos, f)))) {}

  /// Whether `q` lies beyond the face by more than the rounding of its plane.
  bool is_beyond(const vec3& q) const { return height(q) > least_height_; }

  /// Whether some point of the box is beyond the face.
  bool reaches_beyond(const box3& box) const {
    vec3 farthest;
    for (unsigned axis = 0; axis < 3; ++axis) farthest[axis] = outwards_[axis] > 0 ? box.max[axis] : box.min[axis];
    return is_beyond(farthest);
  }

  /// How far out the centre of the sphere through the face and `q`, a node beyond it, lies.
  double offset(const vec3& q) const {
    return (sqr_distance(q, circle_.centre) - circle_.sqr_radius) / (2 * height(q));
  }

  /// The sphere whose centre lies that far out. The nodes beyond the face whose offsets are smaller are inside it.
  sphere at(double offset) const { return {circle_.centre + offset * outwards_, circle_.sqr_radius + sqr(offset)}; }

 private:
  double height(const vec3& q) const { return dot(outwards_, q - circle_.centre); }

  sphere circle_;
  vec3 outwards_;
  double least_height_;
};

/// The corners of a tet, and their box.
struct shape_of {
  shape_of(point_span pos, const tetra& t) : corners{pos[t[0]], pos[t[1]], pos[t[2]], pos[t[3]]} {
    for (const vec3& p : corners) box.widen(p);
  }

  std::array<vec3, 4> corners;
  box3 box;
};

/// A tet to be, and how it lies to others.
struct tetra_shape : shape_of {
  tetra_shape(point_span points, const tetra& t) : shape_of(points, t), pos(points), nodes(t) {}

  bool overlaps(std::span<const vec3> other) const { return convex_hulls_overlap(corners, other); }

  /// Whether it overlaps a tet of the mesh, or another tet to be. Tets of one mesh meet only at their nodes, and two
  /// that share a face overlap when they see it turned the same way.
  bool overlaps(const tetra& other) const {
    unsigned shared = 0, own_apex = 0, other_apex = 0;
    for (unsigned i = 0; i < 4; ++i) {
      if (holds(other, nodes[i])) {
        ++shared;
      } else {
        own_apex = i;
      }
      if (!holds(nodes, other[i])) other_apex = i;
    }
    if (shared == 4) return true;
    if (shared == 3) return compare_faces(tetra_face_nodes(nodes, own_apex), tetra_face_nodes(other, other_apex)) > 0;
    const shape_of other_shape(pos, other);
    return (shared > 0 || box.overlaps(other_shape.box)) && overlaps(other_shape.corners);
  }

  /// Whether it meets a tet of the mesh, which it does wherever they share a node.
  bool meets(const tetra& other) const {
    if (std::ranges::any_of(nodes, [&](node_id n) { return holds(other, n); })) return true;
    const shape_of other_shape(pos, other);
    return box.overlaps(other_shape.box) && convex_hulls_meet(corners, other_shape.corners);
  }

  point_span pos;
  tetra nodes;
};

/// A face of the boundary of the domain, or of a tet that it gains.
struct boundary_face {
  faceT3 nodes;                   ///< As its tet sees them: the normal points into that tet.
  face_code in_mesh{};            ///< For a face of the domain.
  std::uint32_t new_tet = no_id;  ///< Otherwise the new tet that has it.
  bool open = true;               ///< Until a tet is found beyond it, or it is found to lie on the hull.
};

class hull_filler {
 public:
  explicit hull_filler(mesh_store& store)
      : store_(store),
        outside_(outside_tetras(store)),
        apexes_(hard_corners(store, outside_)),
        tree_(store.pos, apexes_) {
    for (const tet_id u : outside_) {
      for (unsigned side = 0; side < 4; ++side) {
        const tet_id t = store.neighbors[u][side];
        if (t != no_id && store.in_domain(t)) {
          const face_code f = store.mirror({u, side});
          add_face({store.face_nodes(f), f});
        }
      }
    }
  }

  /// The tets that fill the hull, and the faces of the domain that they close.
  std::pair<tet_block, face_code_list> fill() {
    if (faces_.empty()) seed();
    for (std::size_t i = 0; i < queue_.size(); ++i) grow(queue_[i], {});
    // Where tets that are not Delaunay stand in the way, the faces left open enclose pockets, whose tets have the
    // nodes of those faces.
    while (!waiting_.empty()) {
      const std::size_t before = block_.size();
      queue_ = std::exchange(waiting_, {});
      const node_list around = open_nodes();
      for (std::size_t i = 0; i < queue_.size(); ++i) grow(queue_[i], around);
      if (block_.size() == before) break;
    }
    return {std::move(block_), std::move(closed_in_mesh_)};
  }

 private:
  static tet_list outside_tetras(const mesh_store& store) {
    tet_list outside;
    for (tet_id t = 0; t < store.tet_slots(); ++t) {
      if (store.colors[t] == outside_color) outside.push_back(t);
    }
    return outside;
  }

  /// The apexes of the missing tets are hard nodes outside the domain or on its boundary, and so nodes of outside tets.
  static node_list hard_corners(mesh_store& store, std::span<const tet_id> outside) {
    node_list nodes;
    for (const tet_id u : outside) {
      for (const node_id n : store.tets[u]) {
        if (store.hard.has_node(n)) nodes.push_back(n);
      }
    }
    store.marks.unique_by_stamp(nodes);
    return nodes;
  }

  point_span pos() const { return store_.pos; }

  void add_face(const boundary_face& face) {
    const auto index = static_cast<std::uint32_t>(faces_.size());
    faces_.push_back(face);
    face_index_.insert(face.nodes, index);
    queue_.push_back(index);
  }

  /// For each side of the tet, the open face that it turns the other way, or `no_id` for a face that is new. None when
  /// a side would be a face of a third tet, or of two on one side.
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

  /// Adds the tet beyond an open face, unless it lies on the hull or no tet fits there yet. The apexes tried are the
  /// first few in the order of their spheres, then those of `around` in that order.
  void grow(std::uint32_t index, std::span<const node_id> around) {
    if (!faces_[index].open) return;
    const boundary_face face = faces_[index];
    const face_spheres spheres(pos(), face.nodes);
    const auto try_apex = [&](node_id apex) {
      const tetra t{apex, face.nodes[0], face.nodes[2], face.nodes[1]};
      const auto twins = twins_of(t);
      if (!twins || !fits(t, seeds_of(face))) return false;
      add_tetra(t, *twins);
      return true;
    };
    std::array<node_id, tries_per_face> tried{};
    std::size_t count = 0;
    for (; count < tries_per_face; ++count) {
      tried[count] = best_apex(face.nodes, spheres, std::span(tried).first(count));
      if (tried[count] == no_id) break;
      if (try_apex(tried[count])) return;
    }
    // With no node beyond it, the face lies on the hull.
    if (count == 0) {
      faces_[index].open = false;
      return;
    }
    const std::span<const node_id> tried_first = std::span(tried).first(count);
    for (const node_id apex : apexes_beyond(face.nodes, spheres, around)) {
      if (std::ranges::find(tried_first, apex) == tried_first.end() && try_apex(apex)) return;
    }
    waiting_.push_back(index);
  }

  /// The nodes of the faces that are open.
  node_list open_nodes() {
    node_list nodes;
    for (const boundary_face& f : faces_) {
      if (f.open) nodes.insert(nodes.end(), f.nodes.begin(), f.nodes.end());
    }
    store_.marks.unique_by_stamp(nodes);
    return nodes;
  }

  /// Those of `nodes` that make a tet with the face, in the order of their spheres.
  node_list apexes_beyond(const faceT3& f, const face_spheres& spheres, std::span<const node_id> nodes) const {
    std::vector<std::pair<double, node_id>> ranked;
    for (const node_id n : nodes) {
      if (makes_tetra(f, spheres, n)) ranked.emplace_back(spheres.offset(pos()[n]), n);
    }
    std::ranges::sort(ranked);
    node_list apexes;
    for (const auto& [offset, n] : ranked) apexes.push_back(n);
    return apexes;
  }

  /// Whether the node lies beyond the face, far enough for a tet.
  bool makes_tetra(const faceT3& f, const face_spheres& spheres, node_id n) const {
    return !holds(f, n) && spheres.is_beyond(pos()[n]) && is_not_flat(f, n);
  }

  /// Whether the tet from a node beyond the face is more than flat.
  bool is_not_flat(const faceT3& f, node_id n) const {
    return tetra_shape_quality(pos()[n], pos()[f[0]], pos()[f[2]], pos()[f[1]]) > quality_floor;
  }

  /// The node beyond the face, but for those tried, whose sphere with the face holds no other; the smaller id where two
  /// are on one sphere. `no_id` when there is none.
  node_id best_apex(const faceT3& f, const face_spheres& spheres, std::span<const node_id> tried) const {
    node_id best = no_id;
    double best_offset = max_double;
    sphere bound{{}, max_double};
    const auto may_hold = [&](const box3& box) {
      return spheres.reaches_beyond(box) && box.sqr_distance_to(bound.centre) <= bound.sqr_radius;
    };
    const auto visit = [&](node_id q) {
      const vec3& p = pos()[q];
      if (holds(f, q) || !spheres.is_beyond(p) || std::ranges::find(tried, q) != tried.end()) return;
      const double offset = spheres.offset(p);
      if (offset > best_offset || (offset == best_offset && q > best) || !is_not_flat(f, q)) return;
      best = q;
      best_offset = offset;
      bound = spheres.at(offset);
    };
    tree_.search(triangle_centroid(pos(), f), may_hold, visit);
    return best;
  }

  /// The outside tets from which to look for those that a tet beyond the face meets.
  std::span<const tet_id> seeds_of(const boundary_face& face) {
    if (face.new_tet != no_id) return met_by_[face.new_tet];
    seed_ = store_.across(face.in_mesh);
    return {&seed_, 1};
  }

  /// Whether the tet overlaps no tet, of the domain or new, no hard edge or face, and holds no hard node but its
  /// corners. Leaves the outside tets that it meets in `met_`, and those that it overlaps in `overlapped_`. The tets
  /// that it meets are connected through outside ones, and they are reached from `seeds`, which lie about the face
  /// that it grows from. A tet that meets none of them may lie where nothing can tell what it overlaps.
  bool fits(const tetra& t, std::span<const tet_id> seeds) {
    const tetra_shape shape(pos(), t);
    ++looks_;
    met_.clear();
    overlapped_.clear();
    store_.marks.next();
    const auto offer = [&](tet_id u) {
      if (u != no_id && store_.marks.visit(u) && shape.meets(store_.tets[u])) met_.push_back(u);
    };
    for (const tet_id s : seeds) offer(s);
    for (std::size_t i = 0; i < met_.size(); ++i) {
      const tet_id u = met_[i];
      if (!leaves_room(t, shape, u)) return false;
      if (store_.in_domain(u)) continue;
      for (const tet_id next : store_.neighbors[u]) offer(next);
      if (!shape.overlaps(store_.tets[u])) continue;
      overlapped_.push_back(u);
      if (overlaps_new_tets_at(shape, u)) return false;
    }
    std::erase_if(met_, [&](tet_id u) { return store_.in_domain(u); });
    return !met_.empty();
  }

  /// Whether `u`, a tet that the new one meets, has nothing of the mesh or of the hard entities in its way.
  bool leaves_room(const tetra& t, const tetra_shape& shape, tet_id u) const {
    const tetra& nodes = store_.tets[u];
    for (const node_id n : nodes) {
      if (store_.hard.has_node(n) && !holds(t, n) && tetra_holds_point(pos(), pos()[n], t, base_tolerance)) {
        return false;
      }
    }
    if (store_.in_domain(u)) return !shape.overlaps(nodes);
    // A hard edge or face that the tet would cross, if only in the plane of a side, is one of an outside tet that it
    // meets.
    const hard_entity_set& hard = store_.hard;
    for (unsigned edge = 0; edge < 6 && !hard.edges.empty(); ++edge) {
      const edge2 e = tetra_edge_nodes(nodes, edge);
      if (hard.has_edge(e) && crosses(t, e)) return false;
    }
    for (unsigned side = 0; side < 4 && !hard.faces.empty(); ++side) {
      const faceT3 f = tetra_face_nodes(nodes, side);
      if (hard.has_face(f) && crosses(t, f)) return false;
    }
    return true;
  }

  /// Whether the tet overlaps a new one that overlaps the outside tet `u`, as two that overlap each other both do some
  /// outside tet.
  bool overlaps_new_tets_at(const tetra_shape& shape, tet_id u) {
    const auto* first = links_at_.find(u);
    if (first == nullptr) return false;
    // A new tet overlaps several outside tets, but one look at it is enough.
    for (std::uint32_t at = first->value; at != no_id; at = links_[at].next) {
      const std::uint32_t k = links_[at].new_tet;
      if (std::exchange(looked_at_[k], looks_) != looks_ && shape.overlaps(block_[k])) return true;
    }
    return false;
  }

  /// Whether the edge, which is not one of the tet's, passes through a side of the tet.
  bool crosses(const tetra& t, const edge2& e) const {
    if (holds(t, e[0]) && holds(t, e[1])) return false;
    const double tol = base_tolerance * distance(pos()[e[0]], pos()[e[1]]);
    for (unsigned side = 0; side < 4; ++side) {
      if (edge_face_intersect(pos(), tetra_face_nodes(t, side), e, tol)) return true;
    }
    return false;
  }

  /// Whether the face, which is not one of the tet's, and the tet pass through each other's sides.
  bool crosses(const tetra& t, const faceT3& f) const {
    if (std::ranges::all_of(f, [&](node_id n) { return holds(t, n); })) return false;
    const double tol = base_tolerance * std::sqrt(std::ranges::max(triangle_sqr_edge_lengths(pos(), f)));
    for (unsigned edge = 0; edge < 6; ++edge) {
      if (edge_face_intersect(pos(), f, tetra_edge_nodes(t, edge), tol)) return true;
    }
    return std::ranges::any_of(face_edges(f), [&](const edge2& e) { return crosses(t, e); });
  }

  /// Adds a tet that `fits`, which closes the open faces that are its twins and opens its other faces.
  void add_tetra(const tetra& t, const std::array<std::uint32_t, 4>& twins) {
    const auto k = static_cast<std::uint32_t>(block_.size());
    block_.push_back(t);
    looked_at_.push_back(0);
    met_by_.push_back(met_);
    for (const tet_id u : overlapped_) {
      const auto [head, is_new] = links_at_.insert(u, no_id);
      links_.push_back({k, head->value});
      head->value = static_cast<std::uint32_t>(links_.size() - 1);
    }
    for (unsigned side = 0; side < 4; ++side) {
      if (twins[side] == no_id) {
        add_face({tetra_face_nodes(t, side), {}, k});
        continue;
      }
      boundary_face& twin = faces_[twins[side]];
      if (twin.new_tet == no_id) closed_in_mesh_.push_back(twin.in_mesh);
      twin.open = false;
    }
  }

  /// Without a domain to start from, the first tet is one of the Delaunay mesh: the nearest node to a node makes an
  /// edge of it, the node whose circle with that edge is smallest a face, and the node whose sphere with the face is
  /// smallest a tet.
  void seed() {
    const node_list& nodes = apexes_;
    if (nodes.size() < 4) return;
    const node_id a = nodes[0], b = tree_.nearest(pos()[a], a);
    const auto smallest = [&](auto&& measure) {
      node_id best = no_id;
      double least = max_double;
      for (const node_id n : nodes) {
        if (const double m = measure(n); m < least) {
          least = m;
          best = n;
        }
      }
      return best;
    };
    const node_id c = smallest([&](node_id n) {
      return n == a || n == b ? max_double : triangle_circumcenter(pos()[a], pos()[b], pos()[n]).sqr_radius;
    });
    if (c == no_id) return;
    const auto positive = [&](node_id n) {
      return tetra_volume6(pos()[n], pos()[a], pos()[b], pos()[c]) > 0 ? tetra{n, a, b, c} : tetra{n, a, c, b};
    };
    const node_id d = smallest([&](node_id n) {
      const tetra t = positive(n);
      if (holds(faceT3{a, b, c}, n) || !(tetra_shape_quality(pos(), t) > quality_floor)) return max_double;
      return tetra_circumsphere(pos()[t[0]], pos()[t[1]], pos()[t[2]], pos()[t[3]]).sqr_radius;
    });
    if (d == no_id) return;
    const tetra t = positive(d);
    tet_list ball;
    get_ball(store_, a, ball);
    if (fits(t, ball)) add_tetra(t, {no_id, no_id, no_id, no_id});
  }

  struct link {
    std::uint32_t new_tet;
    std::uint32_t next;
  };

  mesh_store& store_;
  tet_list outside_;
  node_list apexes_;  ///< The hard nodes that may be apexes of new tets.
  kd_tree tree_;

  std::vector<boundary_face> faces_;
  face_value_map face_index_;  ///< Positions in `faces_`, by their nodes.
  std::vector<std::uint32_t> queue_, waiting_;
  face_code_list closed_in_mesh_;

  tet_block block_;
  std::vector<tet_list> met_by_;                ///< For each new tet, the outside tets that it meets.
  hash_map<keys::id, std::uint32_t> links_at_;  ///< For an outside tet, the first of its links to new tets in it.
  std::vector<link> links_;
  std::vector<std::uint32_t> looked_at_;  ///< For each new tet, the last look of `fits` at it.
  std::uint32_t looks_ = 0;

  tet_list met_, overlapped_;
  tet_id seed_ = no_id;
};

}  // namespace

void fill_hull(mesh_store& store, color_id color) {
  auto [block, closed] = hull_filler(store).fill();
  store.remove_outside_tetras();
  std::vector<double> qualities;
  for (const tetra& t : block) qualities.push_back(tetra_shape_quality(store.pos, t));
  tet_list ids;
  [[maybe_unused]] const bool attached = store.attach_tetras(closed, block, qualities, color, ids);
  // Each new tet was checked against the others and the domain, and its faces paired as they were added.
  assert(attached);
}

}  // namespace vx7::korvex
