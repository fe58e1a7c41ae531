// The Delaunay mesh of a set of nodes, inside an enclosing cube.
#include "delaunay/delaunay_mgr.hpp"

#include <optional>

#include "delaunay/tables/scoped_value.hpp"

namespace vx7::korvex {
namespace {

/// The cavities of this many nodes at a time tell whether a centre node is needed.
constexpr std::size_t batch_size = 128;

/// Nodes on a common sphere each fall into the circumsphere of every tet that the others have made, and so their
/// cavities grow with their number. The first nodes come from all over: when their mean cavity is more than a
/// sixteenth of the mesh, they lie about one sphere around the middle of their box.
bool first_nodes_need_centre(std::size_t mean_cavity, std::size_t live_tets) { return mean_cavity > live_tets / 16; }

/// The later nodes come region by region, and so a sphere anywhere shows in a few of their cavities, which are looked
/// at after each batch of this many nodes...
constexpr std::size_t later_batch_size = 32;
/// ... when their mean is several times what nodes in general position make.
constexpr std::size_t large_cavity = 128;

/// The circumsphere of `star` whose centre is nearest to the median of all the circumcentres on each axis: that of most
/// of the tets, if most have one. None when every tet is flat.
std::optional<sphere> median_circumsphere(point_span pos, std::span<const tetra> star) {
  std::vector<sphere> spheres;
  for (const tetra& t : star) {
    const sphere s = tetra_circumsphere(pos[t[0]], pos[t[1]], pos[t[2]], pos[t[3]]);
    if (s.sqr_radius != max_double) spheres.push_back(s);
  }
  if (spheres.empty()) return std::nullopt;

  vec3 median;
  std::vector<double> values(spheres.size());
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  for (unsigned axis = 0; axis < 3; ++axis) {
    std::ranges::transform(spheres, values.begin(), [&](const sphere& s) { return s.centre[axis]; });
    std::ranges::nth_element(values, middle);
    median[axis] = *middle;
  }
  return *std::ranges::min_element(spheres, {}, [&](const sphere& s) { return sqr_distance(s.centre, median); });
}

/// The star of the last node of `batch` that got in. The nodes refused after it left the mesh as it was, and so that
/// star is its ball.
tet_block last_star(delaunay_mgr& engine, std::span<const node_id> batch) {
  const auto last = std::find_if(batch.rbegin(), batch.rend(), [&](node_id n) { return engine.in_mesh(n); });
  if (last == batch.rend()) return {};
  if (last == batch.rbegin()) return engine.cavity.star;
  tet_list ball;
  get_ball(engine, *last, ball);
  tet_block star;
  for (const tet_id t : ball) star.push_back(engine.tets[t]);
  return star;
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
  // Only to save copies: without this room the arrays grow as they go. The host's nodes come with room for those
  // that the cube brings, so that a run without points between the two copies none of them here.
  const std::size_t expected = nodes.size() + options.box_points + own_nodes_reserved;
  std::ignore = reserve_nodes(pos.size() + options.box_points + own_nodes_reserved) &&
                reserve_tetras(tets_reserved_per_node * expected);
  if (create_box(cube) < quality_floor) return task.raise(messages::flat_enclosing_box);
  const subtask inserting(progress, 1.0, nodes.size());
  locator.rebuild(cube);

  node_list rejected;
  const scoped_value restore_mode(insert_mode, insertion_mode::free);
  insert_nodes(add_box_points(box.centre(), extent * 0.25 * (options.box_factor + 1), options.box_points), {}, rejected,
               inserting);
  for (const node_id n : std::exchange(rejected, {})) remove_node(n);

  insert_mode = insertion_mode::keep_faces;
  // The mean cavity of the nodes of a batch that got in. A node that was refused, such as a duplicate, tells nothing.
  const auto insert_batch = [&](std::span<const node_id> batch) {
    const std::size_t refused = rejected.size();
    const std::size_t written = insert_nodes(batch, {.octree = true}, rejected, inserting);
    return written / std::max<std::size_t>(batch.size() - (rejected.size() - refused), 1);
  };
  node_list queue(nodes.begin(), nodes.end());
  std::span<node_id> rest = queue;
  node_list centres;
  if (options.allow_centre_nodes && rest.size() > batch_size) {
    const std::size_t mean_cavity = insert_batch(rest.first(batch_size));
    rest = rest.subspan(batch_size);
    if (first_nodes_need_centre(mean_cavity, tets.live_count())) centres.push_back(insert_centre_node(box.centre()));
  }
  // Without centre nodes there is nothing to look at between batches.
  const std::size_t step = options.allow_centre_nodes ? later_batch_size : rest.size();
  while (!rest.empty()) {
    const std::span<node_id> batch = rest.first(std::min(step, rest.size()));
    const std::size_t mean_cavity = insert_batch(batch);
    rest = rest.subspan(batch.size());
    if (progress.stopped()) break;
    if (options.allow_centre_nodes && mean_cavity > large_cavity && !rest.empty()) {
      break_up_sphere(last_star(*this, batch), rest, centres);
    }
  }
  retry_rejected_nodes(std::move(rejected), inserting);
  compute_qualities();

  for (const node_id centre : centres) {
    if (in_mesh(centre)) {
      steiner_nodes.push_back(centre);
    } else {
      remove_node(centre);
    }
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

// The last cavity of a batch is most likely one of its large ones. Its nodes, but the new one, are those of the faces
// of the star that replaced it, and so a sphere that most of them were on is the circumsphere of most of the star.
void delaunay_mgr::break_up_sphere(std::span<const tetra> star, std::span<node_id> rest, node_list& centres) {
  assert(!rest.empty());
  const std::optional<sphere> shared = median_circumsphere(pos, star);
  if (!shared) return;
  // As close as the cavities take a node to be on it.
  const auto on_sphere = [&](node_id n) {
    return std::abs(sqr_distance(pos[n], shared->centre) / shared->sqr_radius - 1) <= sphere_tolerance - 1;
  };
  tet_block crowd;
  std::ranges::copy_if(star, std::back_inserter(crowd),
                       [&](const tetra& t) { return std::ranges::all_of(t, on_sphere); });
  // A node on a cylinder lies on two spheres, through its ring and either next one, and has half of its star on each.
  if (4 * crowd.size() < star.size()) return;

  // The star has about two tets on the sphere for each node of it in the mesh, and each node still to come would cost
  // as many. Once half of the sphere is in, it has cost a good part of what it will: breaking it up then would gain
  // little and change the mesh.
  if (static_cast<std::size_t>(std::ranges::count_if(rest, on_sphere)) <= crowd.size() / 2) return;

  // Any node well inside breaks it up. One still to come, at the very centre it may be, had better go next than have a
  // new node beside it.
  const auto distance_to_centre = [&](node_id n) { return sqr_distance(pos[n], shared->centre); };
  const auto nearest = std::ranges::min_element(rest, {}, distance_to_centre);
  if (4 * distance_to_centre(*nearest) < shared->sqr_radius) {
    std::swap(*nearest, rest.front());
    return;
  }
  // The centre may lie outside the enclosing cube, or on a hard face. The middle of a tet on the sphere is inside it
  // too, and in the mesh.
  const tetra& largest = *std::ranges::max_element(crowd, {}, [&](const tetra& t) { return tetra_volume6(pos, t); });
  for (const vec3& p : {shared->centre, (pos[largest[0]] + pos[largest[1]] + pos[largest[2]] + pos[largest[3]]) / 4}) {
    centres.push_back(insert_centre_node(p));
    if (in_mesh(centres.back())) return;
  }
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
