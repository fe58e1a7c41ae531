// The Delaunay mesh of a set of nodes, inside an enclosing cube.
#include "delaunay/delaunay_mgr.hpp"
#include "delaunay/tables/scoped_value.hpp"

namespace vx7::korvex {
namespace {

/// The cavities of this many nodes at a time tell whether a centre node is needed.
constexpr std::size_t batch_size = 128;

/// When the mean cavity is more than a sixteenth of the mesh, the nodes lie near a common sphere. The box points of a
/// large input hide that from the first batch, so the later ones are asked too, once their cavities really hurt.
bool needs_centre_node(std::size_t batch, std::size_t tets_written, std::size_t live_tets) {
  constexpr std::size_t huge_cavity = 1024;
  const std::size_t mean_cavity = tets_written / batch_size;
  return mean_cavity > live_tets / 16 && (batch == 0 || mean_cavity > huge_cavity);
}

/// A mesh of random points has between six and seven tets to a node.
constexpr std::size_t tets_reserved_per_node = 7;

}  // namespace

void delaunay_mgr::triangulate_nodes(std::span<const node_id> nodes, const box3& box,
                                     const triangulation_options& options, node_list& steiner_nodes,
                                     const task_mgr& progress) {
  bbox = box;
  if (nodes.empty()) return;
  if (!box.is_bounded()) return task.raise(messages::illegal_coordinates);
  if (min_coordinate(box.extents()) == 0) return task.raise(messages::aligned_nodes);

  const double extent = max_coordinate(box.extents());
  const box3 cube = box3::around(box.centre(), extent * 0.5 * options.box_factor);
  if (create_box(cube) < quality_floor) return task.raise(messages::flat_enclosing_box);
  const subtask inserting(progress, 1.0, nodes.size());
  locator.rebuild(cube);

  // Only to save copies: without this room the arrays grow as they go.
  const std::size_t expected = nodes.size() + options.box_points + box_nodes.size() + 1;
  std::ignore = reserve_nodes(pos.size() + options.box_points + 1) && reserve_tetras(tets_reserved_per_node * expected);

  node_list rejected;
  const scoped_value restore_mode(insert_mode, insertion_mode::free);
  insert_nodes(add_box_points(box.centre(), extent * 0.25 * (options.box_factor + 1), options.box_points), {}, rejected,
               inserting);
  for (const node_id n : std::exchange(rejected, {})) remove_node(n);

  insert_mode = insertion_mode::keep_faces;
  node_id centre = no_id;
  for (std::size_t batch = 0; options.allow_centre_node && centre == no_id && nodes.size() > batch_size; ++batch) {
    const std::size_t written = insert_nodes(nodes.first(batch_size), {.octree = true}, rejected, inserting);
    if (needs_centre_node(batch, written, tets.live_count())) centre = insert_centre_node(box.centre());
    nodes = nodes.subspan(batch_size);
  }
  insert_nodes(nodes, {.octree = true}, rejected, inserting);
  retry_rejected_nodes(std::move(rejected), inserting);
  compute_qualities();

  if (in_mesh(centre)) {
    steiner_nodes.push_back(centre);
  } else if (centre != no_id) {
    remove_node(centre);
  }
}

// Five tets: a regular one in the middle, and one for each corner that it leaves free. Returns their lowest quality.
double delaunay_mgr::create_box(const box3& cube) {
  constexpr bool upper[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  constexpr unsigned corners[5][4] = {{1, 4, 3, 6}, {1, 3, 4, 0}, {1, 4, 6, 5}, {1, 6, 3, 2}, {4, 3, 6, 7}};
  constexpr unsigned corner_tets[8] = {1, 0, 3, 0, 1, 2, 4, 4};

  box_nodes.clear();
  for (const auto& [x, y, z] : upper) {
    box_nodes.push_back(
        add_node({(x ? cube.max : cube.min).x, (y ? cube.max : cube.min).y, (z ? cube.max : cube.min).z}, 0));
  }
  std::array<tet_id, 5> ids{};
  for (unsigned i = 0; i < ids.size(); ++i) {
    const auto& [a, b, c, d] = corners[i];
    ids[i] = new_tetra({box_nodes[a], box_nodes[b], box_nodes[c], box_nodes[d]}, outside_color, 0);
    neighbors[ids[i]][3] = ids[0];
  }
  neighbors[ids[0]] = {ids[4], ids[3], ids[2], ids[1]};
  for (unsigned i = 0; i < box_nodes.size(); ++i) node_tets[box_nodes[i]] = ids[corner_tets[i]];
  return compute_qualities();
}

// Random points of a grid on the faces of a cube. Those that coincide are rejected by the insertion.
node_list delaunay_mgr::add_box_points(const vec3& centre, double half_side, std::size_t count) {
  const auto density = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(count) / 6) + 0.5);
  const std::uint32_t steps = 2 * std::max(density, 1U);
  node_list points(count);
  for (node_id& point : points) {
    vec3 offset;
    for (unsigned axis = 0; axis < 3; ++axis) {
      offset[axis] = (static_cast<double>(random.next() % (2 * steps + 1)) - steps) / steps * half_side;
    }
    double& outwards = offset[random.next() % 3];
    outwards = outwards < 0 ? -half_side : half_side;
    point = add_node(centre + offset, 0);
  }
  return points;
}

// Nodes near a common sphere all fall into each other's circumspheres; one node in the middle breaks those up.
node_id delaunay_mgr::insert_centre_node(const vec3& centre) {
  const node_id node = add_node(centre, 0);
  insert_node(node, {});
  return node;
}

// Hard faces no longer stop the cavities: a face that gets lost is for the recovery to bring back.
void delaunay_mgr::retry_rejected_nodes(node_list rejected, const task_mgr& progress) {
  if (rejected.empty() || task.check_interrupt()) return;
  insert_mode = insertion_mode::free;
  node_list tried;
  do {
    tried = std::exchange(rejected, {});
    insert_nodes(tried, {.retry = true, .octree = true}, rejected, progress);
  } while (rejected.size() < tried.size() && !task.stopped());
  // A node is only known to collide once it has had all its chances.
  if (!task.stopped()) intersecting.nodes.insert_list(rejected);
}

}  // namespace vx7::korvex
