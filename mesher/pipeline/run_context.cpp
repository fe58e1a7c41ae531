/*
 * Carries a run from the host's nodes to a finished mesh through steps that the modes call in
 * their own order. The steps work on the engine and leave counts, boxes and qualities in `data`,
 * converting lengths to the host's unit where they write them. Trouble is mostly raised on the
 * task instead of returned, and several steps do nothing once the task is to stop. Nodes must be
 * loaded before hard entities are measured, and the resulting `hard_box` must exist before the
 * background mesh is checked.
 */
#include "mesher/pipeline/run_context.hpp"

#include "mesher/optim/delaunay_th4_reg.hpp"
#include "mesher/sizing/background_mesh.hpp"
#include "mesher/sizing/hard_node_sizes.hpp"

namespace vx7::korvex {
namespace {

/// The elements but those at the positions `missing`, which are in increasing order.
template <class Element>
std::vector<Element> without(const std::vector<Element>& elements, const dense1D<unsigned>& missing) {
  // One cursor walks through `missing`, so its positions must be distinct, increasing and within
  // `elements`; a repeated one would block the cursor and let later ones through. With positions 1
  // and 3 missing, a, b, c, d becomes a, c.
  std::vector<Element> kept;
  kept.reserve(elements.size() - missing.size());
  for (std::size_t i = 0, next = 0; i < elements.size(); ++i) {
    if (next < missing.size() && missing[next] == i) {
      ++next;
    } else {
      kept.push_back(elements[i]);
    }
  }
  return kept;
}

/// About one node in a hundred, taken from both ends of the list inwards.
node_list spread_sample(const node_list& nodes) {
  // The sample aims at 64 nodes or more, or all of them in a shorter list. For 1000 nodes, count
  // is 64 and stride 1000 / 63 = 15, giving positions 0, 999, 15, 984 and so on to 465, 534, after
  // the middle one, 500. Short lists can yield a node twice, so the caller has to remove
  // duplicates.
  const std::size_t n = nodes.size(), count = std::min(std::max<std::size_t>(n / 100, 64), n);
  const std::size_t stride = count > 1 ? n / (count - 1) : 1;
  node_list sample;
  if (n > 32) sample.push_back(nodes[n / 2]);
  for (std::size_t i = 0; 2 * i < count; ++i)
    sample.insert(sample.end(), {nodes[i * stride], nodes[n - 1 - i * stride]});
  return sample;
}

}  // namespace

bool run_context::begin_stage(const char* title) const {
  if (task().check_interrupt()) return false;
  task().display(0, title);
  return true;
}

void run_context::begin_finalization() const {
  if (!task().has_error()) task().display(0, "Finalize mesh.\n");
}

bool run_context::load_input_nodes() {
  // The extra slots are room for nodes that the engine adds itself.
  if (!engine.reserve_nodes(data.pos.cols() + delaunay_mgr::own_nodes_reserved)) {
    task().raise(input.order.empty() ? messages::no_memory_nodes : messages::no_memory_ordered_nodes);
    return false;
  }
  // The host is heard on the way, but the steps after need every node.
  constexpr node_id nodes_between_polls = 1 << 14;
  for (node_id n = 0; n < input.node_count; ++n) {
    if ((n + 1) % nodes_between_polls == 0) task().check_interrupt();
    // `data.pos` is still in the host's order while `input` may be renumbered, hence `host_id` for
    // the point and plain n for the size.
    engine.add_node(unit.to_engine(point_of(data.pos, input.host_id(n))), input.sizes[n]);
  }
  return true;
}

void run_context::set_hard_entities(twins policy) {
  if (task().check_interrupt()) return;
  engine.hard.nodes.insert_list(input.isolated_nodes);
  engine.hard.add_hard_edges(input.edges, policy);
  engine.hard.add_hard_faces(input.faces, policy);
  // The limit is tested once the isolated nodes, edges and faces are all registered.
  if (engine.hard.nodes.count() > settings().nodes_limit) task().raise(messages::too_many_hard_nodes);
  measure_hard_entities();
}

void run_context::measure_hard_entities() {
  const hard_entity_set& hard = engine.hard;
  data.nb_hard_nodes = static_cast<unsigned>(hard.nodes.count());
  data.nb_hard_edges = static_cast<unsigned>(hard.edge_count());
  data.nb_hard_faces = static_cast<unsigned>(hard.face_count());

  // The box stays in the engine's unit for later steps, and only its copy in `data` is converted.
  // It has to be measured again whenever hard entities are added.
  hard_box = nodes_bbox(engine.pos, hard.nodes.to_list());
  for (unsigned axis = 0; axis < 3; ++axis) {
    data.bbox_min[axis] = unit.to_host(hard_box.min[axis]);
    data.bbox_max[axis] = unit.to_host(hard_box.max[axis]);
  }
  // One test of the box stands for a test of each hard node. Without hard nodes there is nothing
  // to check, and no error is raised.
  if (!hard.nodes.empty() && !hard_box.is_bounded()) task().raise(messages::illegal_coordinates);
}

void run_context::protect_hard_entities() {
  // The sides of faces are safe as long as the faces are. A triangle that repeats a node is a bare edge.
  const bool bare_edges = !input.edges.empty() || !std::all_of(input.faces.begin(), input.faces.end(), is_proper<3>);
  engine.insert_mode = bare_edges ? insertion_mode::keep_faces_and_edges : insertion_mode::keep_faces;
}

void run_context::check_background_mesh() {
  if (input.background.empty() || task().check_interrupt()) return;
  // The background tets all get colour 0, as the host gives no colours for them here. Only an
  // `invalid` result raises an error.
  const std::vector<color_id> colors(input.background.size(), 0);
  if (setup_background_mesh(engine, input.background, colors, hard_box) == background_result::invalid) {
    task().raise(messages::invalid_background);
  }
}

void run_context::compute_hard_node_sizes(const face_list& faces) {
  // The missing positions refer to these very lists, so `faces` must be in the order in which they
  // were recorded. The qualified name is needed because the member function hides the free one.
  korvex::compute_hard_node_sizes(engine, without(faces, data.missing_faces), without(input.edges, data.missing_edges),
                                  input.sizes);
}

void run_context::light_regularize(unsigned levels) {
  if (levels == 0 || task().check_interrupt()) return;
  const subtask unweighted(task(), 0.0, 0);
  optim_context ctx(engine, unweighted);
  node_budget none;
  regularize(ctx, {.levels = levels, .shell_remeshing = true}, none);
}

void run_context::regularize_mesh() {
  constexpr unsigned first_thorough_level = 3, base_extra_iterations = 3;
  constexpr double hopeless_share = 0.01;

  const unsigned level = settings().optim_level;
  if (level == 0 || !begin_stage("Regularize mesh.\n")) return;
  protect_hard_entities();
  // Nodes are about to move, so that the mesh can no longer stand in for the background.
  const bool given_background = engine.has_background() && !input.background.empty();
  // This must come before the first change to the mesh, and applies only when the host's own
  // background is installed.
  if (given_background) engine.size_locator().fallback = nullptr;

  optim_context ctx(engine, task().stage_subtask(stage::regularization),
                    {.smooth_sizes = true, .background_sizes = given_background, .topo_scoring = true});
  ctx.weight = settings().shape_quality_weight;
  ctx.quality_bound = data.max_min_quality;
  const bool thorough = level >= first_thorough_level;
  // Level 3 gets 3 / 4 + 3 = 3 extra iterations and level 8 gets 5; levels below 3 get none.
  regularize_options options{.levels = level,
                             .smoothing = settings().node_smoothing_flag,
                             .inserting = settings().node_inserting_flag,
                             .removing = settings().node_removing_flag,
                             .shell_remeshing = settings().shell_remeshing_flag,
                             .no_clamped_edges = settings().no_clamped_edges_flag,
                             .extra_iterations = thorough ? level / 4 + base_extra_iterations : 0};
  node_budget budget = engine.remaining_nodes(settings().nodes_limit);
  regularize(ctx, options, budget);

  // A second pass runs only at thorough levels, when the worst tet is still below 1% of the bound:
  // with a bound of 0.8, below 0.008. Level 3 then repeats at level 1, and the subtraction cannot
  // wrap because a thorough level is at least 3.
  if (!thorough || engine.min_quality() >= hopeless_share * ctx.quality_bound || task().check_interrupt()) return;
  options.levels = level - 2;
  options.extra_iterations = base_extra_iterations;
  regularize(ctx, options, budget);
}

void run_context::check_final_quality(const message& degenerate, const message& poor) {
  constexpr double poor_quality = 0.01;
  data.qmin = engine.min_quality();
  // Written as a negation so that a NaN quality counts as degenerate too; the comparison after it
  // is false for NaN.
  if (!(data.qmin >= quality_floor)) task().raise(degenerate);
  if (data.qmin < poor_quality) task().raise(poor);
}

void run_context::check_nodes_limit() const {
  if (engine.nodes_in_mesh() > settings().nodes_limit) task().raise(messages::nodes_limit_reached);
}

void run_context::purge_unused_nodes() {
  // Outside tets go first, so that `in_mesh` then speaks of the domain alone. The loop starts
  // after the input nodes, which are kept even when no tet uses them. Compaction comes last, when
  // all the gaps are known.
  engine.remove_outside_tetras();
  for (node_id n = input.node_count; n < engine.node_slots(); ++n) {
    if (!engine.in_mesh(n)) engine.remove_node(n);
  }
  engine.box_nodes.clear();
  engine.compact_tetras();
  engine.compact_nodes();
}

node_list order_hard_nodes(delaunay_mgr& engine, node_order order) {
  node_list nodes = engine.hard.nodes.to_list();
  if (order == node_order::shuffled) {
    random_shuffle(nodes, engine.random);
    return nodes;
  }
  node_list ordered = spread_sample(nodes);
  // Removing duplicates also marks the sampled nodes, so the next call appends only the rest and
  // each hard node appears once.
  engine.marks.unique_by_stamp(ordered);
  engine.marks.append_unmarked(nodes, ordered);
  return ordered;
}

}  // namespace vx7::korvex
