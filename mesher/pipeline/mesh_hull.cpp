// Mode 2: the Delaunay mesh of a point set.
//
// The host's is the exact Delaunay mesh of its hard nodes. The nested run that gives the nodes of a domain their
// missing sizes meshes them inside an enclosing cube, as the kernel meshes a domain's nodes, and keeps what the cube
// leaves of the hull: the sizes of a domain's nodes have always been interpolated in that.
#include <iterator>
#include <limits>
#include <optional>

#include "delaunay/geometry/exact.hpp"
#include "delaunay/mesh/exact_delaunay.hpp"
#include "delaunay/mesh/flip_2_3.hpp"
#include "delaunay/tables/scoped_value.hpp"
#include "mesher/optim/shell_remesher.hpp"
#include "mesher/optim/surface_filler.hpp"
#include "mesher/pipeline/delaunay_th4.hpp"
#include "mesher/pipeline/hard_report.hpp"
#include "mesher/recovery/flat_sides.hpp"
#include "mesher/recovery/steiner_removal.hpp"

namespace vx7::korvex {
namespace {

/// A point set's mesh is one subdomain.
constexpr color_id hull_color = 0;

/// The sphere tolerance of the cube's mesh of many nodes that bound no faces, which leaves cospherical tets out of the
/// cavities: much faster on lattices, but it gives faces less of a chance.
constexpr double hasty_sphere_tolerance = 0.999999999999;

/// The share of its square length that an edge to a corner of the cube must be longer than those that take its place.
constexpr double shortening = 0.999999999999;

/// The enclosing cube is not infinitely far away, so its corners reach into the convex hull where that is nearly flat.
/// So do the Steiner nodes outside the hull. Removing the edges of these outer nodes gives such parts back to it.
class outer_edge_remover {
 public:
  outer_edge_remover(delaunay_mgr& engine, node_id first_added) : engine_(engine), first_added_(first_added) {}

  /// Tries the edges of an outer node, the longest first. Returns whether one went.
  bool remove_edges_of(node_id outer) {
    get_ball(engine_, outer, tets_);
    engine_.marks.mark_only(engine_.box_nodes);
    engine_.marks.mark(outer);
    ends_.clear();
    collect_tetras_nodes(engine_, tets_, ends_);
    const auto key = [&](node_id n) { return std::pair(-sqr_length({outer, n}), n); };
    std::sort(ends_.begin(), ends_.end(), [&](node_id a, node_id b) { return key(a) < key(b); });

    bool any = false;
    for (const node_id end : ends_) any |= remove_edge({outer, end});
    return any;
  }

 private:
  double sqr_length(const edge2& e) const { return sqr_distance(engine_.pos[e[0]], engine_.pos[e[1]]); }

  /// A corner may be in a good part of all tets, and few of its edges can go. Whether one can is therefore first looked
  /// at from its other end, whose ball is small; where the ring starts only decides which triangulation is met first.
  bool remove_edge(const edge2& edge) {
    const tet_id near_end = find_tetra_with_edge(engine_, reversed_edge(edge));
    return near_end != no_id && choose_triangulation(edge, near_end) &&
           choose_triangulation(edge, engine_.tet_of(edge[0])) &&
           engine_.replace_tetras(shell_.tets, remesher_.tets(), remesher_.qualities(), tets_);
  }

  bool choose_triangulation(const edge2& edge, tet_id start) {
    get_shell(engine_, edge, shell_, start);
    // Only shorter edges to added nodes may take its place, or the removals could go on for ever.
    const double limit = shortening * sqr_length(edge);
    const auto is_progress = [&](const edge2& e) {
      return std::max(e[0], e[1]) < first_added_ || sqr_length(e) < limit;
    };
    for (pattern_mask tried = 0; shell_.closed && remesher_.remove_edge_by_quality(edge, shell_.ring, tried);) {
      if (std::ranges::all_of(remesher_.new_edges(), is_progress)) return true;
    }
    return false;
  }

  delaunay_mgr& engine_;
  node_id first_added_;
  shell_remesher remesher_{engine_};
  edge_shell shell_;
  tet_list tets_;
  node_list ends_;
};

/// The corners of the enclosing cube, then the Steiner nodes that a chain of such nodes joins to one of them. Only
/// these can be outside the convex hull of the hard nodes: any other lies between its neighbours, and so on to hard
/// nodes.
node_list find_outer_nodes(delaunay_mgr& engine) {
  node_list outer = engine.box_nodes;
  bit_set known = engine.hard.nodes;
  known.insert_list(outer);
  tet_list ball;
  for (std::size_t i = 0; i < outer.size(); ++i) {
    get_ball(engine, outer[i], ball);
    for (const tet_id t : ball) {
      for (const node_id n : engine.tets[t]) {
        if (known.insert(n)) outer.push_back(n);
      }
    }
  }
  return outer;
}

/// The tets at an outer node will be dropped, and an outer Steiner node may have some that reach deep into the hull.
void collapse_outer_steiner_nodes(delaunay_mgr& engine) {
  node_list nodes = find_outer_nodes(engine);
  std::erase_if(nodes, [&](node_id n) { return engine.is_box_node(n); });
  recovery_context ctx(engine, nodes);
  const subtask unweighted(ctx.task, 0, 0);
  optim_context optim(engine, unweighted);
  remove_extra_nodes(ctx, optim, 0, 1);
}

void remove_corner_edges(delaunay_mgr& engine, node_id first_added) {
  outer_edge_remover remover(engine, first_added);
  for (bool progress = true; progress;) {
    progress = false;
    for (const node_id n : find_outer_nodes(engine)) progress |= remover.remove_edges_of(n);
  }
}

/// Makes one subdomain of all tets but those at the outer nodes: a flood from the corners through the tets that have
/// an outer node, whose nodes that are not hard are outer too.
void remove_box_elements(delaunay_mgr& engine) {
  for (color_id& color : engine.colors) {
    if (color != deleted_color) color = hull_color;
  }
  bit_set outer;
  outer.insert_list(engine.box_nodes);
  tet_list queue;
  for (const node_id n : engine.box_nodes) queue.push_back(engine.tet_of(n));
  // Even a stopped run hands over no tet at the cube's corners.
  for (std::size_t steps = 0; !queue.empty(); ++steps) {
    engine.sweep_step(steps);
    const tet_id t = queue.back();
    queue.pop_back();
    if (engine.colors[t] == outside_color) continue;
    const tetra& nodes = engine.tets[t];
    if (std::ranges::none_of(nodes, [&](node_id n) { return outer.contains(n); })) continue;
    engine.colors[t] = outside_color;
    for (const node_id n : nodes) {
      if (!engine.hard.has_node(n)) outer.insert(n);
    }
    for (const tet_id u : engine.neighbors[t]) {
      if (u != no_id && engine.colors[u] != outside_color) queue.push_back(u);
    }
  }
}

node_list triangulate_hard_nodes(run_context& run) {
  constexpr std::size_t few_nodes = 32;
  delaunay_mgr& engine = run.engine;
  node_list steiner_nodes;
  if (run.task().stopped()) return steiner_nodes;
  const node_list nodes = order_hard_nodes(engine, node_order::shuffled);
  const bool hasty = (run.input.faces.empty() || !run.settings().strict_constraints_flag) && nodes.size() > few_nodes;
  const scoped_value tolerance(engine.sphere_tolerance, hasty ? hasty_sphere_tolerance : engine.sphere_tolerance);
  engine.triangulate_nodes(nodes, run.hard_box, {.box_factor = 10, .box_points = 0, .allow_centre_nodes = false},
                           steiner_nodes, run.task().stage_subtask(stage::front));
  return steiner_nodes;
}

/// A point set's mesh has no node outside the hull of the hard ones. Flips make the hard edges and faces, and Steiner
/// nodes within the hull where flips do not do.
void recover_hard_entities(run_context& run, node_list& steiner_nodes) {
  run_boundary_recovery(run.engine, run.input.hard_entities(), {.random_nodes = false}, steiner_nodes);
}

/// What the cube leaves of the hull, for the sizes of a domain's nodes.
void mesh_within_box(run_context& run) {
  delaunay_mgr& engine = run.engine;
  node_list steiner_nodes = triangulate_hard_nodes(run);
  if (run.settings().strict_constraints_flag && !run.task().check_interrupt()) {
    recover_hard_entities(run, steiner_nodes);
    if (!steiner_nodes.empty()) collapse_outer_steiner_nodes(engine);
    // What the cube leaves is widened by removing the edges of its corners.
    remove_corner_edges(engine, run.input.node_count);
  }
  remove_box_elements(engine);
}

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
/// unit of the coordinates makes, as far from the origin, are not so flat, and stay.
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
    best_ = {*worst, {old.begin(), old.end()}, block_, qualities_};
  }

  bool flip_away(tet_id t) {
    best_.worst = 0;
    for (unsigned side = 0; side < 4; ++side) {
      const face_code f(t, side);
      const tet_id across = engine_.across(f);
      if (across == no_id || engine_.hard.has_face(engine_.face_nodes(f))) continue;
      const std::array<tet_id, 2> old{t, across};
      consider(old, measure_flip_2_3(engine_, f).tets);
    }
    for (unsigned e = 0; e < 6; ++e) {
      const edge2 edge = engine_.edge_nodes({t, e});
      if (engine_.hard.has_edge(edge)) continue;
      if (!walk_small_shell(engine_, edge, t, max_ring_size, shell_)) continue;
      for (pattern_mask tried = 0; remesher_.remove_edge_by_quality(edge, shell_.ring, tried);) {
        consider(shell_.tets, remesher_.tets());
      }
    }
    // Made over whole, where no flip will do: the sliver and the cell on one side, or where neither side will do, with
    // cells beside: a lattice's cell and its square sliver may have face diagonals that no tets of their nodes fit, and
    // so may two cells. Not where the sliver is on the hull or on another one, as in the stacks along a flat hull,
    // which are left out; nor where it is one that a coarse unit of the coordinates makes, above the floor of quality:
    // far from the origin most tets of a lattice may be such, and making over all their cells would take longer than
    // the mesh.
    constexpr unsigned most_cells_beside = 2;
    const bool between_cells =
        engine_.qualities[t] < quality_floor &&
        std::ranges::none_of(engine_.neighbors[t], [&](tet_id u) { return u == no_id || is_flat(engine_.tets[u]); });
    std::vector<tet_list> cells;
    for (unsigned side = 0; side < 4 && best_.worst == 0 && between_cells; ++side) {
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
    return best_.worst > 0 && engine_.replace_tetras(best_.old, best_.block, best_.qualities, ids_);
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

  delaunay_mgr& engine_;
  /// After each sliver and each search for the tets of a cell, either of which may take a millisecond.
  interrupt_poll poll_{engine_.task, 4};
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

/// The hard entities whose nodes are all in the mesh. One at a node left out at the very place of another cannot be
/// made, and the recovery would take nodes near that node out of the mesh to make room for it: it is reported missing
/// as it is.
struct entities_in_mesh {
  face_list faces;
  edge_list edges;
  node_list isolated_nodes;

  entities_in_mesh(const mesh_store& store, const mesh_input& input) {
    const auto in_mesh = [&](node_id n) { return store.in_mesh(n); };
    const auto all_in_mesh = [&](std::span<const node_id> corners) { return std::ranges::all_of(corners, in_mesh); };
    std::ranges::copy_if(input.faces, std::back_inserter(faces), all_in_mesh);
    std::ranges::copy_if(input.edges, std::back_inserter(edges), all_in_mesh);
    std::ranges::copy_if(input.isolated_nodes, std::back_inserter(isolated_nodes), in_mesh);
  }

  hard_input view() const { return {faces, edges, isolated_nodes}; }
};

/// The host's: the exact Delaunay mesh of the hard nodes, its slivers flipped or left out, and the hard entities
/// recovered within the hull.
void mesh_exact_hull(run_context& run) {
  delaunay_mgr& engine = run.engine;
  const task_mgr& task = run.task();
  if (task.stopped()) return;
  const node_list nodes = engine.hard.nodes.to_list();
  exact_delaunay_result made;
  {
    const subtask inserting(task.stage_subtask(stage::front), 1, nodes.size());
    const auto poll = [&](std::size_t inserted) {
      inserting.set_done(inserted);
      return inserting.check_interrupt();
    };
    made = build_exact_delaunay(engine, nodes, hull_color, poll);
  }
  engine.intersecting.nodes.insert_list(made.left_out);
  // Even a stopped run hands over no sliver.
  sliver_remover(engine).remove(made.slivers);
  // The recovery of hard edges and faces and the report of nodes left out search the mesh for nodes.
  const mesh_input& input = run.input;
  if (!input.edges.empty() || !input.faces.empty() || !made.left_out.empty()) engine.locator.rebuild(run.hard_box);
  node_list steiner_nodes;
  if (run.settings().strict_constraints_flag && !task.check_interrupt() &&
      !recover_in_hull(engine, entities_in_mesh(engine, input).view(), steiner_nodes)) {
    task.raise(messages::hull_left_open);
  }
}

void build_hull(run_context& run, hull_extent extent) {
  delaunay_mgr& engine = run.engine;
  if (extent == hull_extent::whole) {
    mesh_exact_hull(run);
  } else {
    mesh_within_box(run);
  }
  // The bounding box does not give away nodes that lie in one oblique plane.
  if (engine.domain_tet_count() == 0 && !run.task().stopped()) run.task().raise(messages::aligned_nodes);
  run.volume = engine.volume6() / 6;
  engine.update_node_tetras();
  check_hard_entities(run, fatal_collisions::faces_only);
}

}  // namespace

std::optional<hand_over> mesh_hull(run_context& run, hull_extent extent) {
  mesher::data_type& data = run.data;
  const mesh_input& input = run.input;
  const task_mgr& task = run.task();
  if (input.faces.empty() && input.edges.empty() && input.isolated_nodes.empty()) {
    if (!data.ancestors.resize(input.node_count, no_id)) throw std::bad_alloc();
    return std::nullopt;
  }

  const stopwatch front_clock;
  if (!run.load_input_nodes()) return std::nullopt;
  run.set_hard_entities(twins::ignore);
  task.end_stage(stage::initialization);
  build_hull(run, extent);
  data.front_time = front_clock.seconds();
  task.end_stage(stage::front);

  const stopwatch optim_clock;
  const unsigned level = run.settings().optim_level;
  if (level > 0 && run.begin_stage("Regularize mesh.\n")) run.light_regularize(level);
  task.end_stage(stage::regularization);
  data.optim_time = optim_clock.seconds();

  run.begin_finalization();
  if (task.has_error()) {
    run.engine.clear_tetras();
    run.volume = 0;
  }
  run.purge_unused_nodes();
  run.check_nodes_limit();
  data.qmin = run.engine.min_quality();
  if (!run.settings().default_numbering_flag) swap_elements_orientation(run.engine);
  count_registered_entities(run);
  return hand_over{input.node_count, messages::no_memory_hull_output};
}

}  // namespace vx7::korvex
