#include "mesher/recovery/face_split.hpp"

#include <optional>

#include "mesher/recovery/edge_removal.hpp"
#include "mesher/recovery/node_moves.hpp"

namespace vx7::korvex {
namespace {

/// After so many rounds of moves, another is granted only while each more than halves the crossing edges.
constexpr unsigned free_rounds = 3;

bool lies_in_face(point_span pos, node_id node, const faceT3& f) {
  if (!(std::abs(tetra_shape_quality(pos, {f[0], f[1], f[2], node})) < quality_floor)) return false;
  const auto [w, area2] = triangle_barycentrics(pos, f, pos[node]);
  return area2 > 0 && w[0] >= 0 && w[1] >= 0 && 1 - w[0] - w[1] >= 0;
}

class plane_split {
 public:
  plane_split(recovery_context& ctx, const face_plane& plane, double tol)
      : ctx_(ctx), crossing_(ctx.crossing), ends_(ctx.ends), plane_(plane), tol_(tol) {}

  recovery_result run() {
    ctx_.conflicts.nodes.clear();
    if (!remove_edges(affordable_sweeps(crossing_))) return recovery_result::impossible;
    if (crossing_.empty()) return verdict();

    collect_ends();
    for (const node_id n : ends_.near) {
      if (!ctx_.is_free_node(n) && lies_in_face(ctx_.engine.pos, n, plane_.face)) ctx_.conflicts.nodes.push_back(n);
    }
    if (!ctx_.conflicts.nodes.empty()) return recovery_result::impossible;

    hard_tail_level_ = nearest_hard_level(ends_.tails);
    hard_head_level_ = nearest_hard_level(ends_.heads);
    keep_free_ends();
    alternate_moves_and_removals();
    return verdict();
  }

 private:
  recovery_result verdict() {
    if (crossing_.size() > 1) return recovery_result::postponed;
    return crossing_.empty() && ctx_.has_face(plane_.face) ? recovery_result::recovered : recovery_result::blocked;
  }

  bool remove_edges(sweeps count) { return recover_face_by_edge_removal(ctx_, crossing_, plane_.face, tol_, count); }

  void collect_ends() { plane_.collect_edge_nodes(crossing_, tol_, ctx_.engine.marks, ends_); }

  void keep_free_ends() {
    for (node_list* list : {&ends_.tails, &ends_.heads, &ends_.near}) ctx_.keep_free_nodes(*list);
  }

  std::optional<double> nearest_hard_level(const node_list& side) const {
    std::optional<double> level;
    for (const node_id n : side) {
      const double height = plane_.height(n);
      if (ctx_.engine.hard.has_node(n) && (!level || std::abs(height) < std::abs(*level))) level = height;
    }
    return level;
  }

  void alternate_moves_and_removals() {
    for (unsigned round = 1; !crossing_.empty(); ++round) {
      const sweeps count = affordable_sweeps(crossing_);
      const bool had_near_nodes = !ends_.near.empty();
      if (!move_ends()) return;

      const std::size_t before = crossing_.size();
      remove_edges(count);
      if (had_near_nodes) plane_.orient_edge_pairs(crossing_);
      if (round >= free_rounds && before <= 2 * crossing_.size()) return;
      if (crossing_.size() < before) {
        collect_ends();
        keep_free_ends();
      }
    }
  }

  /// Whether any node moved.
  bool move_ends() {
    std::size_t moved = 0;
    for (const node_id n : ends_.tails) moved += move_node_halfway(ctx_, n, -plane_.normal);
    for (const node_id n : ends_.heads) moved += move_node_halfway(ctx_, n, plane_.normal);
    moved += settle_each(ends_.near, [&](node_id n) { return move_near_node(n); });
    moved += level_nodes(ends_.heads, hard_head_level_);
    moved += level_nodes(ends_.tails, hard_tail_level_);
    return moved > 0;
  }

  /// A node that leaves the plane upwards takes the edges of which it is the tail out of the face, and downwards those
  /// of which it is the head. The way that clears more is tried first.
  bool move_near_node(node_id node) {
    std::ptrdiff_t upward_gain = 0;
    for (const edge2& e : crossing_) upward_gain += (e[0] == node) - (e[1] == node);
    for (const bool upwards : {upward_gain >= 0, upward_gain < 0}) {
      if (!move_node_halfway(ctx_, node, upwards ? plane_.normal : -plane_.normal)) continue;
      std::erase_if(crossing_, [&](const edge2& e) { return e[upwards ? 0 : 1] == node; });
      (upwards ? ends_.heads : ends_.tails).push_back(node);
      return true;
    }
    return false;
  }

  /// Brings the nodes of one side towards a common level: that of the nearest hard node there, or else their mean.
  /// The flatter a side is, the more of the shells are convex. Returns how many moved.
  std::size_t level_nodes(const node_list& side, std::optional<double> hard_level) {
    if (side.size() < 2 && !hard_level) return 0;
    const double target = plane_.normal_steps(hard_level ? *hard_level : mean_height(side));
    std::size_t moved = 0;
    for (const node_id n : side) {
      const double climb = target - plane_.normal_steps(plane_.height(n));
      moved += climb > 0 ? push_node(ctx_, n, plane_.normal, climb) : push_node(ctx_, n, -plane_.normal, -climb);
    }
    return moved;
  }

  double mean_height(const node_list& side) const {
    double sum = 0;
    for (const node_id n : side) sum += plane_.height(n);
    return sum / static_cast<double>(side.size());
  }

  recovery_context& ctx_;
  edge_list& crossing_;
  crossing_ends& ends_;
  const face_plane& plane_;
  const double tol_;
  std::optional<double> hard_tail_level_, hard_head_level_;
};

}  // namespace

recovery_result recover_face_by_split(recovery_context& ctx, const face_plane& plane, double tol) {
  return plane_split(ctx, plane, tol).run();
}

}  // namespace vx7::korvex
