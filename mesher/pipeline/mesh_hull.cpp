// Mode 2: the Delaunay mesh of a point set.
//
// The host's is the exact Delaunay mesh of its hard nodes. The nested run that gives the nodes of a domain their
// missing sizes meshes them inside an enclosing cube, as the kernel meshes a domain's nodes, and keeps what the cube
// leaves of the hull: the sizes of a domain's nodes have always been interpolated in that.
#include <iterator>
#include <optional>

#include "delaunay/mesh/exact_delaunay.hpp"
#include "delaunay/tables/scoped_value.hpp"
#include "mesher/optim/hull_slivers.hpp"
#include "mesher/optim/shell_remesher.hpp"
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
  remove_hull_slivers(engine, made.slivers);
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
