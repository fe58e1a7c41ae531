// Mode 2: the Delaunay mesh of a point set.
#include <optional>

#include "delaunay/hull_filling.hpp"
#include "delaunay/tables/scoped_value.hpp"
#include "mesher/optim/shell_remesher.hpp"
#include "mesher/pipeline/delaunay_th4.hpp"
#include "mesher/pipeline/hard_report.hpp"
#include "mesher/recovery/steiner_removal.hpp"

namespace vx7::korvex {
namespace {

constexpr double just_below_one = 0.999999999999;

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
    const double limit = just_below_one * sqr_length(edge);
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

/// A point set's mesh is one subdomain.
constexpr color_id hull_color = 0;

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
  // Leaving cospherical tets out of the cavities is much faster on lattices, but gives faces less of a chance.
  const bool hasty = (run.input.faces.empty() || !run.settings().strict_constraints_flag) && nodes.size() > few_nodes;
  const scoped_value tolerance(engine.sphere_tolerance, hasty ? just_below_one : engine.sphere_tolerance);
  engine.triangulate_nodes(nodes, run.hard_box, {.box_factor = 10, .box_points = 0, .allow_centre_nodes = false},
                           steiner_nodes, run.task().stage_subtask(stage::front));
  return steiner_nodes;
}

/// A point set's mesh has no node outside the hull of the hard ones. Flips make the hard edges and faces, and Steiner
/// nodes within the hull where flips do not do.
void recover_hard_entities(run_context& run, node_list& steiner_nodes) {
  run_boundary_recovery(run.engine, run.input.hard_entities(), {.random_nodes = false}, steiner_nodes);
}

void fill_rest_of_hull(run_context& run) {
  if (run.task().stopped()) return;
  if (fill_hull(run.engine, hull_color, run.task()) == hull_fill::undone) run.task().raise(messages::hull_left_open);
}

void build_hull(run_context& run, hull_extent extent) {
  delaunay_mgr& engine = run.engine;
  node_list steiner_nodes = triangulate_hard_nodes(run);
  const bool strict = run.settings().strict_constraints_flag;
  if (strict && !run.task().check_interrupt()) {
    recover_hard_entities(run, steiner_nodes);
    if (!steiner_nodes.empty()) collapse_outer_steiner_nodes(engine);
    // What the cube leaves is widened by removing the edges of its corners. The sizes of a domain's nodes have always
    // been interpolated in that.
    if (extent == hull_extent::within_box) remove_corner_edges(engine, run.input.node_count);
  }
  remove_box_elements(engine);
  if (extent == hull_extent::whole) {
    fill_rest_of_hull(run);
    // The fill takes back tets that held hard entities, and the cube's corners took others. Within the hull, which
    // its faces keep, they are made again where they can be.
    if (strict && !run.task().check_interrupt()) recover_hard_entities(run, steiner_nodes);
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
