#include "mesher/recovery/node_moves.hpp"

#include <optional>

#include "delaunay/geometry/proximity.hpp"
#include "mesher/recovery/tet_patterns.hpp"

namespace vx7::korvex {
namespace {

/// A relocation must gain more than rounding errors can.
constexpr double least_gain = 1.000000000001;

// The random search for a position takes longer strides while it succeeds, and shorter ones while it fails.
constexpr unsigned position_trials = 19;
constexpr double first_stride = 0.5, stride_growth = 1.5, stride_decay = 0.8;

/// It is content with this share of the room that the faces alone would leave, as a squared distance.
constexpr double enough_clearance = 0.8;

/// Lists the ball of a node in `ctx.ball`, and the faces around it in `ctx.faces`.
void load_ball(recovery_context& ctx, node_id node) {
  get_ball(ctx.engine, node, ctx.ball);
  get_ball_faces(ctx.engine, node, ctx.ball, ctx.codes);
  ctx.faces.clear();
  for (const face_code f : ctx.codes) ctx.faces.push_back(ctx.engine.face_nodes(f));
}

/// Moves the node of `ctx.ball` if all its tets are then above `threshold`.
bool try_move(recovery_context& ctx, node_id node, const vec3& target, double threshold = quality_floor) {
  delaunay_mgr& engine = ctx.engine;
  const vec3 origin = std::exchange(engine.pos[node], target);
  if (!engine.check_tetras_quality(ctx.ball, threshold, ctx.qualities)) {
    engine.pos[node] = origin;
    return false;
  }
  engine.set_qualities(ctx.ball, ctx.qualities);
  return true;
}

/// The smallest s > 0 that puts `p + s direction` in the plane of one of the faces; `max_double` when there is none.
double ray_face_distance(point_span pos, const vec3& p, std::span<const faceT3> faces, const vec3& direction) {
  double nearest = max_double;
  for (const faceT3& f : faces) {
    const vec3 normal = triangle_normal(pos, f);
    const double rate = dot(normal, direction);
    if (rate == 0) continue;
    if (const double s = dot(normal, pos[f[0]] - p) / rate; s > 0) nearest = std::min(nearest, s);
  }
  return nearest;
}

/// Negative behind the face. Measured from its nearest node, where the least cancels.
double signed_sqr_distance(point_span pos, const faceT3& f, const vec3& p) {
  const vec3 normal = triangle_normal(pos, f);
  const double length = norm(normal);
  if (length == 0) return 0;
  vec3 offset = p - pos[f[0]];
  for (const node_id n : {f[1], f[2]}) {
    if (norm2(p - pos[n]) < norm2(offset)) offset = p - pos[n];
  }
  const double d = dot(normal, offset) / length;
  return d * std::abs(d);
}

/// The faces around a place for a node, and the nodes that it would be joined to.
struct node_surroundings {
  std::span<const faceT3> faces;
  std::span<const node_id> neighbors;
};

/// How far, squared, a node at `p` would be from the faces around it, and its edges to its neighbours from the
/// missing edge. Exact only when it is not below `floor`.
double clearance(point_span pos, const node_surroundings& around, const vec3& p, const edge2& missing, double floor) {
  double least = max_double;
  for (const node_id n : around.neighbors) {
    if (holds(missing, n)) continue;
    least = std::min(least, segments_closest_points(p, pos[n], pos[missing[0]], pos[missing[1]]).sqr_distance);
    if (least < floor) return least;
  }
  for (const faceT3& f : around.faces) {
    least = std::min(least, signed_sqr_distance(pos, f, p));
    if (least < floor) return least;
  }
  return least;
}

vec3 random_in_cube(mt19937& random) {
  vec3 r;
  for (unsigned axis = 0; axis < 3; ++axis) r[axis] = 2 * random_real(random) - 1;
  return r;
}

/// A point with a `clearance` of more than `tol`. The search starts in the middle of the faces, but symmetric meshes
/// put just that point on the missing edge, so it goes on at random.
std::optional<vec3> search_node_position(recovery_context& ctx, const node_surroundings& around, const vec3& start,
                                         const edge2& missing, double tol) {
  const point_span pos = ctx.engine.pos;
  interior_point middle = ctx.face_planes.optimal_interior_point(pos, around.faces, start);
  if (middle.value < sqr(tol)) middle = ctx.face_planes.optimal_interior_point(pos, around.faces, middle.point);
  if (middle.value < sqr(tol)) return std::nullopt;

  const double room = std::sqrt(middle.value);
  vec3 best = middle.point, trial = best;
  double best_clearance = 0, stride = first_stride;
  for (unsigned k = 0; k < position_trials; ++k) {
    if (const double value = clearance(pos, around, trial, missing, best_clearance); value <= best_clearance) {
      stride *= stride_decay;
    } else {
      stride *= stride_growth;
      best_clearance = value;
      best = trial;
    }
    if (best_clearance > enough_clearance * middle.value && best_clearance > 2 * sqr(tol)) break;
    trial = best + random_in_cube(ctx.random) * (stride * room);
  }
  if (!(best_clearance > sqr(tol))) return std::nullopt;
  return best;
}

}  // namespace

bool move_node_in_ball(recovery_context& ctx, node_id node, const edge2& missing, double tol) {
  load_ball(ctx, node);
  get_ball_nodes(ctx.engine, node, ctx.ball, ctx.nodes);
  const std::optional<vec3> target =
      search_node_position(ctx, {ctx.faces, ctx.nodes}, ctx.engine.pos[node], missing, tol);
  return target && try_move(ctx, node, *target);
}

bool split_crossing_edge(recovery_context& ctx, const edge2& crossing, const edge2& missing, double tol) {
  delaunay_mgr& engine = ctx.engine;
  if (holds(missing, crossing[0]) || holds(missing, crossing[1])) return false;
  get_shell(engine, crossing, ctx.shell);
  if (!ctx.shell.closed) return false;

  ctx.faces.clear();
  for (const tet_id t : ctx.shell.tets) {
    for (const node_id end : crossing) ctx.faces.push_back(engine.face_nodes({t, position_of(engine.tets[t], end)}));
  }
  ctx.nodes = ctx.shell.ring;
  ctx.nodes.insert(ctx.nodes.end(), crossing.begin(), crossing.end());
  const vec3 start = lerp_nodes(engine.pos, crossing, random_real(ctx.random));
  const std::optional<vec3> target = search_node_position(ctx, {ctx.faces, ctx.nodes}, start, missing, tol);
  return target && split_shell(ctx, crossing, ctx.shell, *target);
}

std::optional<node_id> split_shell(recovery_context& ctx, const edge2& edge, const edge_shell& shell,
                                   const vec3& point) {
  const trial_node node(ctx.engine, {point});
  ctx.block.clear();
  split_edge_star(edge, shell.ring, node.id(), ctx.block);
  if (!ctx.block_is_valid() || !ctx.commit(shell.tets)) return std::nullopt;
  ctx.steiner_nodes.push_back(node.id());
  return node.id();
}

bool move_node_halfway(recovery_context& ctx, node_id node, const vec3& direction) {
  return push_node(ctx, node, direction, max_double);
}

bool push_node(recovery_context& ctx, node_id node, const vec3& direction, double amount) {
  load_ball(ctx, node);
  const vec3 origin = ctx.engine.pos[node];
  const double step = std::min(ray_face_distance(ctx.engine.pos, origin, ctx.faces, direction) / 2, amount);
  return step > 0 && try_move(ctx, node, origin + step * direction);
}

bool relocate_node(recovery_context& ctx, node_id node) {
  const delaunay_mgr& engine = ctx.engine;
  if (ctx.unmovable_nodes.contains(engine, node)) return false;
  load_ball(ctx, node);
  const interior_point middle = ctx.face_planes.optimal_interior_point(engine.pos, ctx.faces, engine.pos[node]);
  const double threshold = std::max(engine.min_stored_quality(ctx.ball) * least_gain, quality_floor);
  if (middle.value > 0 && try_move(ctx, node, middle.point, threshold)) return true;
  ctx.unmovable_nodes.add(engine, node);
  return false;
}

std::size_t relocate_nodes(recovery_context& ctx, std::span<const node_id> nodes) {
  if (nodes.empty() || ctx.task.check_interrupt()) return 0;
  std::size_t moved = 0;
  for (const node_id n : nodes) moved += ctx.engine.in_mesh(n) && ctx.is_free_node(n) && relocate_node(ctx, n);
  return moved;
}

}  // namespace vx7::korvex
