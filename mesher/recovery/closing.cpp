#include "mesher/recovery/closing.hpp"

#include <cstdio>
#include <deque>
#include <numbers>

#include "containers/gridkit.hpp"
#include "mesher/optim/delaunay_th4_reg.hpp"

namespace vx7::korvex {
namespace {

template <class List>
void sort_unique(List& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

bool is_listed(const tet_list& sorted, tet_id t) { return std::binary_search(sorted.begin(), sorted.end(), t); }

/// An edge and a tet that has it, from which its shell is found at once. A node may have a huge ball, such as the one
/// onto which the centre node was merged, and a search of it for every edge at the node would take quadratic time.
struct held_edge {
  edge2 edge;
  tet_id tet;
};

template <std::size_t N>
std::size_t count_in(const bit_set& set, const std::array<node_id, N>& nodes) {
  return std::count_if(nodes.begin(), nodes.end(), [&](node_id n) { return set.contains(n); });
}

/// The failed recovery leaves slivers behind, and the new faces will be chosen among theirs.
void improve_around(delaunay_mgr& engine, const face_list& absent_faces) {
  constexpr double min_gain = 1.05, worthwhile_gain = 2;
  node_list nodes;
  engine.marks.next();
  engine.marks.append_unmarked(flat_ids(absent_faces), nodes);

  const subtask unweighted(engine.task, 0.0, 0);
  optim_context ctx(engine, unweighted);
  tet_list zone, ball;
  do {
    zone.clear();
    for (const node_id n : nodes) {
      get_ball(engine, n, ball);
      zone.insert(zone.end(), ball.begin(), ball.end());
    }
    engine.marks.unique_by_stamp(zone);
  } while (regularize_elements(ctx, zone, edge_pass::removals(min_gain)) > worthwhile_gain);
}

face_list find_absent_faces(mesh_store& store, std::span<const faceT3> faces) {
  face_list absent(faces.begin(), faces.end());
  std::erase_if(absent, [&](const faceT3& f) { return find_tetra_with_face(store, f) != no_id; });
  return absent;
}

/// Every tet is either kept or carved. A face between the two that is not hard is open: it will be added.
class closing_context {
 public:
  explicit closing_context(delaunay_mgr& engine) : engine_(engine) {}

  void close_boundary_mesh(std::span<const faceT3> given_faces) {
    prepare_closing(given_faces);
    engine_.task.display(detail_level, "Closing boundary mesh...\n");
    display_count("Open nodes", open_nodes_.count());
    display_count("Patho nodes", patho_nodes_.count());
    display_count("Faces removed from boundary", given_faces.size() - hard_.faces.size());

    carve_from_outside();
    while (carve_free_open_edges() > 0) {
    }
    for (std::size_t carved = 1; carved > 0;) {
      carved = carve_open_edges();
      carved += carve_open_faces();
    }
    face_list added;
    for (const face_code f : get_open_faces()) added.push_back(engine_.face_nodes(f));
    display_count("Faces added to boundary", added.size());
    hard_.add_hard_faces(added, twins::ignore);
  }

 private:
  static constexpr unsigned detail_level = 2;

  void display_count(const char* label, std::size_t count) const {
    char line[256];
    std::snprintf(line, sizeof line, "   %-28s: %d\n", label, static_cast<int>(count));
    engine_.task.display(detail_level, line);
  }

  void prepare_closing(std::span<const faceT3> given_faces) {
    for (const faceT3& f : find_absent_faces(engine_, given_faces)) hard_.erase_face(f);
    const face_list faces = hard_.faces.to_list();
    const std::vector<unsigned> adjacent = gridkit::get_neighbors(flat_ids(faces));
    kept_sides_.reserve(faces.size());
    for (std::size_t j = 0; j < faces.size(); ++j) {
      kept_sides_.insert(faces[j], 2);
      for (unsigned i = 0; i < 3; ++i) {
        if (adjacent[3 * j + i] == no_id) open_nodes_.insert_list(face_edges(faces[j])[i]);
      }
    }
    patho_nodes_ = engine_.intersecting.nodes;
    patho_nodes_.insert_list(flat_ids(engine_.intersecting.edges.to_list()));
    patho_nodes_.insert_list(flat_ids(engine_.intersecting.faces.to_list()));
  }

  /// Breadth first from the corners of the cube. It stops short of the damage, which the later passes deal with.
  void carve_from_outside() {
    std::deque<tet_id> queue;
    for (const node_id corner : engine_.box_nodes) queue.push_back(engine_.tet_of(corner));
    for (bit_set visited; !queue.empty(); queue.pop_front()) {
      const tet_id t = queue.front();
      if (!visited.insert(t)) continue;
      const tetra& nodes = engine_.tets[t];
      const bool near_damage = count_in(open_nodes_, nodes) + count_in(patho_nodes_, nodes) > 0;
      if (hard_.all_nodes_hard(nodes) && (near_damage || !tets_carvable({t}))) continue;
      for (unsigned side = 0; side < 4; ++side) {
        const tet_id next = engine_.neighbors[t][side];
        const faceT3 f = tetra_face_nodes(nodes, side);
        const bool barrier = hard_.has_face(f) || count_in(open_nodes_, f) == 3 || count_in(patho_nodes_, f) == 3;
        if (next != no_id && !barrier && !visited.contains(next)) queue.push_back(next);
      }
      carve_tet(t);
    }
  }

  /// An open edge that does not span a hole has nothing to close.
  std::size_t carve_free_open_edges() {
    std::size_t carved = 0;
    for (const held_edge& e : get_open_edges()) {
      if (count_in(patho_nodes_, e.edge) > 0 || count_in(open_nodes_, e.edge) == 2) continue;
      if (const tet_list kept = kept_tets_around({e}); tets_carvable(kept)) carved += carve_tets(kept);
    }
    return carved;
  }

  std::size_t carve_open_edges() {
    std::size_t carved = 0;
    for (const held_edge& e : get_open_edges()) carved += carve_if_cheaper(kept_tets_around({e}));
    return carved;
  }

  /// Two sides of a face at a time, for a hollow that no single edge can make.
  std::size_t carve_open_faces() {
    std::size_t carved = 0;
    for (const face_code open : get_open_faces()) {
      const std::array<edge2, 3> edges = face_edges(engine_.face_nodes(open));
      const std::size_t before = carved;
      for (unsigned skipped = 0; skipped < 3 && carved == before; ++skipped) {
        std::vector<held_edge> sides;
        for (unsigned i = 0; i < 3; ++i) {
          if (i != skipped && !hard_.has_edge(edges[i])) sides.push_back({edges[i], open.tet()});
        }
        carved += carve_if_cheaper(kept_tets_around(sides));
      }
    }
    return carved;
  }

  std::size_t carve_if_cheaper(const tet_list& tets) {
    return tets_carvable(tets) && closing_cost(tets) < 0 ? carve_tets(tets) : 0;
  }

  std::size_t carve_tets(const tet_list& kept) {
    for (const tet_id t : kept) carve_tet(t);
    return kept.size();
  }

  void carve_tet(tet_id t) {
    carved_.insert(t);
    for (unsigned side = 0; side < 4; ++side) {
      if (auto* face = kept_sides_.find(engine_.face_nodes({t, side}))) --face->value;
    }
  }

  /// Whether every hard face keeps a tet without these, which are sorted.
  bool tets_carvable(const tet_list& tets) const {
    for (const tet_id t : tets) {
      for (unsigned side = 0; side < 4; ++side) {
        const auto* face = kept_sides_.find(engine_.face_nodes({t, side}));
        if (face != nullptr && (face->value <= 1 || is_listed(tets, engine_.neighbors[t][side]))) return false;
      }
    }
    return true;
  }

  /// Of the carved tets. Their normals point into the carved part.
  face_code_list get_open_faces() const {
    face_code_list faces;
    for (const tet_id t : carved_.to_list()) {
      for (unsigned side = 0; side < 4; ++side) {
        const tet_id other = engine_.neighbors[t][side];
        if (other != no_id && !carved_.contains(other) && !hard_.has_face(engine_.face_nodes({t, side}))) {
          faces.push_back({t, side});
        }
      }
    }
    return faces;
  }

  std::vector<held_edge> get_open_edges() const {
    std::vector<held_edge> edges = unique_edges(get_open_faces());
    std::erase_if(edges, [&](const held_edge& e) { return hard_.has_edge(e.edge); });
    return edges;
  }

  /// Sorted, each with one of the tets of its faces.
  std::vector<held_edge> unique_edges(const face_code_list& faces) const {
    std::vector<held_edge> edges;
    for (const face_code f : faces) {
      for (const edge2& e : face_edges(engine_.face_nodes(f))) edges.push_back({sorted_edge(e), f.tet()});
    }
    const auto by_edge = [](const held_edge& a, const held_edge& b) { return a.edge < b.edge; };
    std::sort(edges.begin(), edges.end(), by_edge);
    const auto same_edge = [](const held_edge& a, const held_edge& b) { return a.edge == b.edge; };
    edges.erase(std::unique(edges.begin(), edges.end(), same_edge), edges.end());
    return edges;
  }

  /// Sorted.
  tet_list kept_tets_around(const std::vector<held_edge>& edges) {
    tet_list kept;
    for (const held_edge& e : edges) {
      get_shell(engine_, e.edge, shell_, e.tet);
      kept.insert(kept.end(), shell_.tets.begin(), shell_.tets.end());
    }
    std::erase_if(kept, [&](tet_id t) { return carved_.contains(t); });
    sort_unique(kept);
    return kept;
  }

  /// By how much the cost of the open faces would change if these sorted tets were carved.
  double closing_cost(const tet_list& tets) {
    face_code_list surface;
    for (const tet_id t : tets) {
      for (unsigned side = 0; side < 4; ++side) {
        if (!is_listed(tets, engine_.neighbors[t][side])) surface.push_back({t, side});
      }
    }
    double change = 0;
    for (const held_edge& e : unique_edges(surface)) {
      get_shell(engine_, e.edge, shell_, e.tet);
      std::sort(shell_.tets.begin(), shell_.tets.end());
      change += edge_closing_cost(shell_.tets, tets) - edge_closing_cost(shell_.tets, {});
    }
    return change;
  }

  /// The area of the open faces at an edge, which weighs up to five times more where the surface folds there.
  double edge_closing_cost(const tet_list& shell, const tet_list& also_carved) const {
    constexpr double fold_weight = 0.8;
    const auto is_carved = [&](tet_id t) { return carved_.contains(t) || is_listed(also_carved, t); };
    std::array<vec3, 2> normals;
    std::size_t faces = 0;
    double area = 0;
    for (const tet_id t : shell) {
      if (is_carved(t)) continue;
      for (unsigned side = 0; side < 4; ++side) {
        const tet_id other = engine_.neighbors[t][side];
        if (!is_listed(shell, other) || !is_carved(other)) continue;
        const faceT3 f = engine_.face_nodes({t, side});
        normals[faces++ % 2] = normalized(triangle_normal(engine_.pos, f));
        if (!hard_.has_face(f)) area += triangle_area2(engine_.pos, f);
      }
    }
    const double cosine = std::clamp(dot(normals[0], normals[1]), -1.0, 1.0);
    const double fold = faces == 2 ? std::acos(cosine) * std::numbers::inv_pi : 1;
    return (fold_weight * fold + (1 - fold_weight)) * area;
  }

  delaunay_mgr& engine_;
  hard_entity_set& hard_ = engine_.hard;
  face_value_map kept_sides_;  ///< Of each hard face, how many of its two tets are kept.
  bit_set open_nodes_;         ///< On the rims of the holes.
  bit_set patho_nodes_;        ///< Of the entities that collide.
  bit_set carved_;
  edge_shell shell_;
};

}  // namespace

void repair_boundary_mesh(delaunay_mgr& engine, std::span<const faceT3> faces) {
  improve_around(engine, find_absent_faces(engine, faces));
  engine.compact_tetras();
  closing_context(engine).close_boundary_mesh(faces);
}

}  // namespace vx7::korvex
