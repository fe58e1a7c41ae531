#include "mesher/optim/hull_slivers.hpp"

#include <limits>
#include <optional>

#include "delaunay/geometry/exact.hpp"
#include "delaunay/mesh/flip_2_3.hpp"
#include "mesher/optim/shell_remesher.hpp"
#include "mesher/optim/surface_filler.hpp"

namespace vx7::korvex {
namespace {

/// Four nodes on a plane to rounding make a sliver: a tet that doubles may see flat or inverted, or one that doubles
/// see positive but so flat that the kernel never makes its like, of no use to a host. Where it and the tets around
/// have their nodes on one sphere to rounding, as on a lattice, those tets can take its place in other shapes: without
/// one of its edges, or without one of its faces and with the tet across. A sliver on a square between two cells of a
/// lattice, which split the square along its two diagonals, needs one of them made over whole, and where no tets of
/// their nodes fit the diagonals of the cell's other squares, a cell beside too. Of those whose tets are all steady
/// and none a sliver, the one with the best worst tet is taken. A hard edge or face stays.
///
/// Where the nodes on a side of the hull lie on a plane to rounding, the exact hull bulges by rounding, and slivers on
/// slivers fill the bulges, with no other tet to take their place. Such slivers, on the hull or on others that are, are
/// left out where each holds no more than the rounding of the volume of the whole, and so are the others that doubles
/// may see flat, unless a node has no other tet: the hull is covered to the rounding of its volume. Those that a coarse
/// unit of the coordinates makes, as far from the origin, are only flipped: inside, doubles see them positive, and
/// along the hull they may hold more than that rounding. Where no flip takes their place, they stay.
class sliver_remover {
 public:
  explicit sliver_remover(delaunay_mgr& engine) : engine_(engine) {}

  /// `unsteady` are the tets that doubles may see flat.
  void remove(std::span<const tet_id> unsteady) {
    std::vector<listed_tetra> left;
    for (const tet_id t : unsteady) left.push_back({t, engine_.tets[t]});
    for (tet_id t = 0; t < engine_.tet_slots(); ++t) {
      engine_.sweep_step(t);
      if (!engine_.is_deleted(t) && is_flat(engine_.tets[t]) && is_steady(engine_.tets[t])) {
        left.push_back({t, engine_.tets[t]});
      }
    }
    // A flip may give another sliver the tets that it needs, which one whose nodes' balls are as they were still lacks.
    for (std::size_t before = left.size() + 1; left.size() < before && !engine_.task.stopped();) {
      before = left.size();
      std::erase_if(left, [&](listed_tetra& sliver) {
        // Another one's flip may have taken it.
        if (!is_there(sliver)) return true;
        const auto changed = [&](node_id n) { return engine_.ball_changed_since(n, sliver.tried); };
        if (poll_.stop() || !std::ranges::any_of(sliver.nodes, changed)) return false;
        sliver.tried = engine_.change_count();
        return flip_away(sliver.id);
      });
    }
    leave_out(left);
  }

 private:
  /// A tet, which a slot no longer holds once it has gone, and the count of changes when a flip of it was last tried.
  struct listed_tetra {
    tet_id id;
    tetra nodes;
    std::uint64_t tried = 0;
  };

  bool is_there(const listed_tetra& t) const { return !engine_.is_deleted(t.id) && engine_.tets[t.id] == t.nodes; }

  bool is_flat(const tetra& t) const {
    const point_span pos = engine_.pos;
    return is_flat_to_rounding(pos[t[0]], pos[t[1]], pos[t[2]], pos[t[3]]);
  }

  bool is_steady(const tetra& t) const {
    const point_span pos = engine_.pos;
    return steady_last_corner(pos[t[0]], pos[t[1]], pos[t[2]], pos[t[3]]) == 3;
  }

  /// The tets that could take the place of others, turned steady, and their lowest quality; none unless all are
  /// steady and none is a sliver.
  std::optional<double> steady_block(std::span<const tetra> block) {
    const point_span pos = engine_.pos;
    block_.clear();
    qualities_.clear();
    for (const tetra& t : block) {
      const std::optional<corner_turn> turn = steady_turn(pos[t[0]], pos[t[1]], pos[t[2]], pos[t[3]]);
      if (!turn || is_flat(t)) return std::nullopt;
      block_.push_back(turned(t, *turn));
      qualities_.push_back(tetra_shape_quality(pos, block_.back()));
    }
    return *std::ranges::min_element(qualities_);
  }

  /// Whether the nodes of `old` lie on the sphere of the best of the tets to take their place.
  bool on_one_sphere(std::span<const tet_id> old) const {
    const tetra& best = block_[std::ranges::max_element(qualities_) - qualities_.begin()];
    const point_span pos = engine_.pos;
    return std::ranges::all_of(old, [&](tet_id t) {
      return std::ranges::all_of(engine_.tets[t], [&](node_id n) {
        return holds(best, n) ||
               is_on_sphere_to_rounding(pos[best[0]], pos[best[1]], pos[best[2]], pos[best[3]], pos[n]);
      });
    });
  }

  /// Whether the nodes of the tets to be replaced must be found on one sphere, or are known to be so by cells.
  enum class sphere { to_check, held };

  void consider(std::span<const tet_id> old, std::span<const tetra> block, sphere nodes = sphere::to_check) {
    if (block.empty()) return;
    const std::optional<double> worst = steady_block(block);
    if (!worst || *worst <= std::max(best_.worst, quality_floor) ||
        (nodes == sphere::to_check && !on_one_sphere(old))) {
      return;
    }
    // Assigned member by member, which keeps their room for the next sliver.
    best_.worst = *worst;
    best_.old.assign(old.begin(), old.end());
    best_.block = block_;
    best_.qualities = qualities_;
  }

  /// Gives the place of sliver `t` to the tets of the best worst tet, of those that flips or a made-over cell offer.
  bool flip_away(tet_id t) {
    best_.worst = 0;
    consider_face_flips(t);
    consider_edge_removals(t);
    if (best_.worst == 0 && is_between_cells(t)) consider_cells_made_over(t);
    return best_.worst > 0 && engine_.replace_tetras(best_.old, best_.block, best_.qualities, ids_);
  }

  /// The sliver and a tet across it, as three.
  void consider_face_flips(tet_id t) {
    for (unsigned side = 0; side < 4; ++side) {
      const face_code f(t, side);
      const tet_id across = engine_.across(f);
      if (across == no_id || engine_.hard.has_face(engine_.face_nodes(f))) continue;
      const std::array<tet_id, 2> old{t, across};
      consider(old, measure_flip_2_3(engine_, f).tets);
    }
  }

  /// The tets around an edge of the sliver, without that edge.
  void consider_edge_removals(tet_id t) {
    for (unsigned e = 0; e < 6; ++e) {
      const edge2 edge = engine_.edge_nodes({t, e});
      if (engine_.hard.has_edge(edge)) continue;
      if (!walk_small_shell(engine_, edge, t, max_ring_size, shell_)) continue;
      for (pattern_mask tried = 0; remesher_.remove_edge_by_quality(edge, shell_.ring, tried);) {
        consider(shell_.tets, remesher_.tets());
      }
    }
  }

  /// Whether a sliver may be one on a square between two cells of a lattice. Not where it is on the hull or on another
  /// one, as in the stacks along a flat hull, which are left out; nor where it is one that a coarse unit of the
  /// coordinates makes, above the floor of quality: far from the origin most tets of a lattice may be such, and making
  /// over all their cells would take longer than the mesh.
  bool is_between_cells(tet_id t) const {
    return engine_.qualities[t] < quality_floor &&
           std::ranges::none_of(engine_.neighbors[t], [&](tet_id u) { return u == no_id || is_flat(engine_.tets[u]); });
  }

  /// The sliver and the cell on one side, made over whole, or where neither side will do, with cells beside: a
  /// lattice's cell and its square sliver may have face diagonals that no tets of their nodes fit, and so may two
  /// cells.
  void consider_cells_made_over(tet_id t) {
    constexpr unsigned most_cells_beside = 2;
    std::vector<tet_list> cells;
    for (unsigned side = 0; side < 4 && best_.worst == 0; ++side) {
      tet_list cell{t};
      const tet_id across = engine_.across({t, side});
      if (std::ranges::any_of(cells, [&](const tet_list& c) { return contains(c, across); }) ||
          !add_cell_beyond({t, side}, cell)) {
        continue;
      }
      consider_with_cells_beside(cell, 0);
      cells.push_back(std::move(cell));
    }
    for (unsigned count = 1; count <= most_cells_beside && best_.worst == 0; ++count) {
      for (const tet_list& cell : cells) consider_with_cells_beside(cell, count);
    }
  }

  /// Tries `cell` made over with `count` more cells, each beside one before.
  void consider_with_cells_beside(const tet_list& cell, unsigned count) {
    if (count == 0) {
      consider(cell, made_over(cell), sphere::held);
      return;
    }
    tet_list tried;
    for (std::size_t k = 1; k < cell.size() && best_.worst == 0; ++k) {
      for (unsigned side = 0; side < 4; ++side) {
        tet_list grown = cell;
        if (contains(tried, engine_.across({cell[k], side})) || !add_cell_beyond({cell[k], side}, grown)) continue;
        tried.insert(tried.end(), grown.begin() + static_cast<std::ptrdiff_t>(cell.size()), grown.end());
        consider_with_cells_beside(grown, count - 1);
      }
    }
  }

  static bool contains(std::span<const tet_id> tets, tet_id t) { return std::ranges::find(tets, t) != tets.end(); }

  /// Adds to `cell` the tets beyond `f`, reached through faces that are not hard, whose nodes lie on the sphere of the
  /// tet across `f`, as those of a lattice's cell do. False, and `cell` as it was, where these are many or that tet is
  /// flat.
  bool add_cell_beyond(face_code f, tet_list& cell) const {
    constexpr std::size_t most_tets = 16;
    const tet_id first = engine_.across(f);
    if (first == no_id || contains(cell, first) || engine_.hard.has_face(engine_.face_nodes(f)) ||
        is_flat(engine_.tets[first])) {
      return false;
    }
    const tetra& c = engine_.tets[first];
    const point_span pos = engine_.pos;
    const std::size_t before = cell.size();
    cell.push_back(first);
    for (std::size_t i = before; i < cell.size(); ++i) {
      for (unsigned side = 0; side < 4; ++side) {
        const face_code g(cell[i], side);
        const tet_id u = engine_.across(g);
        if (u == no_id || contains(cell, u) || engine_.hard.has_face(engine_.face_nodes(g)) ||
            !is_on_sphere_to_rounding(pos[c[0]], pos[c[1]], pos[c[2]], pos[c[3]],
                                      pos[engine_.apex(engine_.mirror(g))])) {
          continue;
        }
        if (cell.size() - before == most_tets) {
          cell.resize(before);
          return false;
        }
        cell.push_back(u);
      }
    }
    return true;
  }

  /// The tets of `cell` made over whole from the nodes of its surface, their worst the best that can be found, and
  /// its hard edges kept; none where a node is not on that surface or a hard face is within it.
  std::span<const tetra> made_over(std::span<const tet_id> cell) {
    surface_.clear();
    for (const tet_id t : cell) {
      for (unsigned side = 0; side < 4; ++side) {
        const face_code f(t, side);
        if (!contains(cell, engine_.across(f))) {
          surface_.push_back(engine_.face_nodes(f));
        } else if (engine_.hard.has_face(engine_.face_nodes(f))) {
          return {};
        }
      }
    }
    node_list corners;
    for (const faceT3& f : surface_) corners.insert(corners.end(), f.begin(), f.end());
    std::ranges::sort(corners);
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    for (const tet_id t : cell) {
      if (!std::ranges::includes(corners, sorted_nodes(engine_.tets[t]))) return {};
    }
    if (poll_.stop() || !filler_.fill(engine_.pos, surface_, corners, std::max(best_.worst, quality_floor)) ||
        !keeps_hard_edges(cell, filler_.tets())) {
      return {};
    }
    return filler_.tets();
  }

  bool keeps_hard_edges(std::span<const tet_id> old, std::span<const tetra> block) const {
    const auto in_block = [&](const edge2& e) {
      return std::ranges::any_of(block, [&](const tetra& t) { return holds(t, e[0]) && holds(t, e[1]); });
    };
    for (const tet_id t : old) {
      for (unsigned e = 0; e < 6; ++e) {
        const edge2 edge = engine_.edge_nodes({t, e});
        if (engine_.hard.has_edge(edge) && !in_block(edge)) return false;
      }
    }
    return true;
  }

  /// The slivers of `left` that are on the hull, or on another that is, of a volume within the rounding of the whole
  /// mesh's: a bulge of a thin hull may hold more.
  bit_set on_hull(std::span<const listed_tetra> left) const {
    const double rounding = std::numeric_limits<double>::epsilon() * engine_.volume6();
    bit_set is_left, on_hull;
    tet_list queue;
    for (const listed_tetra& t : left) {
      if (!is_there(t) || !(tetra_volume6(engine_.pos, t.nodes) <= rounding)) continue;
      is_left.insert(t.id);
      if (holds(engine_.neighbors[t.id], no_id) && on_hull.insert(t.id)) queue.push_back(t.id);
    }
    for (std::size_t steps = 0; !queue.empty(); ++steps) {
      engine_.sweep_step(steps);
      const tet_id t = queue.back();
      queue.pop_back();
      for (const tet_id u : engine_.neighbors[t]) {
        if (u != no_id && is_left.contains(u) && on_hull.insert(u)) queue.push_back(u);
      }
    }
    return on_hull;
  }

  /// Drops the slivers that are left on the hull, and those inside that doubles may see flat, but those that hold a
  /// node that would be in no tet otherwise: they are kept turned so that doubles see them positive, where some turn
  /// does.
  void leave_out(std::span<const listed_tetra> left) {
    if (left.empty()) return;
    const bit_set hull_slivers = on_hull(left);
    bit_set dropped;
    for (const listed_tetra& t : left) {
      if (is_there(t) && (hull_slivers.contains(t.id) || !is_steady(t.nodes))) dropped.insert(t.id);
    }
    stamp_marker& held = engine_.marks;
    held.next();
    for (tet_id t = 0; t < engine_.tet_slots(); ++t) {
      engine_.sweep_step(t);
      if (engine_.is_deleted(t) || dropped.contains(t)) continue;
      for (const node_id n : engine_.tets[t]) held.mark(n);
    }
    const point_span pos = engine_.pos;
    for (const listed_tetra& t : left) {
      engine_.sweep_step(&t - left.data());
      if (!dropped.contains(t.id)) continue;
      const tetra& c = t.nodes;
      const bool needed = !std::ranges::all_of(c, [&](node_id n) { return held.is_marked(n); });
      const std::optional<corner_turn> turn = !needed ? std::nullopt
                                              : is_steady(c)
                                                  ? std::optional<corner_turn>(corner_turn{0, 1, 2, 3})
                                                  : first_positive_turn(pos[c[0]], pos[c[1]], pos[c[2]], pos[c[3]]);
      if (!turn) {
        engine_.colors[t.id] = outside_color;
        continue;
      }
      engine_.tets[t.id] = turned(c, *turn);
      engine_.neighbors[t.id] = turned(engine_.neighbors[t.id], *turn);
      engine_.qualities[t.id] = tetra_shape_quality(pos, engine_.tets[t.id]);
      for (const node_id n : c) held.mark(n);
    }
    engine_.remove_outside_tetras();
  }

  /// After every few slivers and searches for the tets of a cell, either of which may take a millisecond.
  static constexpr std::uint32_t steps_between_polls = 4;

  delaunay_mgr& engine_;
  interrupt_poll poll_{engine_.task, steps_between_polls};
  shell_remesher remesher_{engine_};
  edge_shell shell_;
  std::vector<faceT3> surface_;
  surface_filler filler_;
  tet_block block_;
  std::vector<double> qualities_;
  /// The best way to take a sliver's place so far.
  struct replacement {
    double worst = 0;
    tet_list old;
    tet_block block;
    std::vector<double> qualities;
  } best_;
  tet_list ids_;
};

}  // namespace

void remove_hull_slivers(delaunay_mgr& engine, std::span<const tet_id> unsteady) {
  sliver_remover(engine).remove(unsteady);
}

}  // namespace vx7::korvex
