#include "mesher/recovery/face_recovery.hpp"

#include <optional>

#include "mesher/recovery/crossings.hpp"
#include "mesher/recovery/edge_recovery.hpp"
#include "mesher/recovery/edge_removal.hpp"
#include "mesher/recovery/face_split.hpp"
#include "mesher/recovery/node_moves.hpp"

namespace vx7::korvex {
namespace {

/// A Steiner node is not expected to clear more crossing edges than this.
constexpr std::size_t edges_per_steiner_node = 4;

/// From this many crossing edges on, a sweep of removals after each Steiner node would take too long.
constexpr std::size_t crowded_face = 32;

/// An edge is not cut nearer to an end than this.
constexpr double first_cut = 1e-12, last_cut = 0.999999999999;

/// One attempt at a face whose sides are in the mesh. The means are tried from the least intrusive on: removal of
/// Steiner nodes, removal of edges and moves of nodes, new Steiner nodes.
class face_attempt {
 public:
  face_attempt(recovery_context& ctx, const faceT3& face)
      : ctx_(ctx),
        engine_(ctx.engine),
        crossing_(ctx.crossing),
        ends_(ctx.ends),
        face_(face),
        plane_(ctx.engine.pos, face),
        tol_(std::sqrt(norm(plane_.normal)) * base_tolerance) {}

  recovery_result run(node_budget budget) {
    if (find_crossings(0) == crossing_search::present) return recovery_result::present;
    if (record_hard_crossings()) return recovery_result::impossible;
    if (crossing_.empty()) find_near_crossings();
    if (crossing_.empty()) return recovery_result::postponed;

    if (remove_free_ends() > 0) {
      if (find_crossings(0) == crossing_search::present) return recovery_result::recovered;
      if (record_hard_crossings()) return recovery_result::impossible;
    }
    sort_deepest_first();
    recovery_result result = recover_face_by_split(ctx_, plane_, tol_);
    if (result == recovery_result::blocked) result = split_again();
    return result == recovery_result::postponed ? add_steiner_nodes(budget) : result;
  }

 private:
  /// Heights between which the plane is to be freed of edges.
  struct slab {
    double bottom, top;
  };

  /// The edges through the face, each from its tail below the face to its head above.
  crossing_search find_crossings(double tol) {
    const crossing_search search = get_face_crossing_edges(ctx_, face_, tol, crossing_);
    plane_.orient_edge_pairs(crossing_);
    return search;
  }

  /// A hard edge through the face can never make way. Records those among the crossing edges as conflicts, and returns
  /// whether there are any conflicts.
  bool record_hard_crossings() {
    for (const edge2& e : crossing_) {
      if (engine_.hard.has_edge(e)) ctx_.conflicts.edges.push_back(e);
    }
    return !ctx_.conflicts.edges.empty();
  }

  /// Looks for the edges that rounding hides from an exact search. Hard edges among them only come close.
  crossing_search find_near_crossings() {
    crossing_search search{};
    for (const double tol : {tol_, triangle_perimeter(engine_.pos, face_) * base_tolerance}) {
      search = find_crossings(tol);
      std::erase_if(crossing_, [&](const edge2& e) { return engine_.hard.has_edge(e); });
      if (!crossing_.empty()) break;
    }
    return search;
  }

  void collect_ends() { plane_.collect_edge_nodes(crossing_, base_tolerance, engine_.marks, ends_); }

  /// A node is merged only into one on its own side or into the face, which adds no crossing edge.
  std::size_t remove_free_ends() {
    collect_ends();
    std::size_t removed = 0;
    for (node_list* side : {&ends_.tails, &ends_.heads, &ends_.near}) {
      if (side->empty()) continue;
      side->insert(side->end(), face_.begin(), face_.end());
      removed += remove_steiner_nodes(ctx_, *side, merge_targets::listed);
    }
    return removed;
  }

  void sort_deepest_first() {
    sort_edges(ctx_, crossing_, [&](const edge2& e) { return std::min(plane_.height(e[0]), -plane_.height(e[1])); });
  }

  /// After a `blocked` split, a search with a tolerance may show what else is in the way.
  recovery_result split_again() {
    assert(crossing_.size() <= 1);
    const edge2 resisting = crossing_.empty() ? edge2{no_id, no_id} : crossing_[0];
    if (find_near_crossings() == crossing_search::present) return recovery_result::recovered;
    if (crossing_.empty() || (crossing_.size() == 1 && crossing_[0] == resisting)) return recovery_result::blocked;

    // What only a tolerance reveals is no reason to give up.
    const recovery_result result = recover_face_by_split(ctx_, plane_, tol_);
    ctx_.conflicts.clear();
    return result == recovery_result::impossible ? recovery_result::blocked : result;
  }

  recovery_result add_steiner_nodes(node_budget budget) {
    if (crossing_.size() > edges_per_steiner_node * budget.left()) return recovery_result::postponed;
    collect_ends();
    if (ends_.tails.empty() || ends_.heads.empty() || !ends_.near.empty()) return recovery_result::blocked;
    sort_deepest_first();

    const bool crowded = crossing_.size() >= crowded_face;
    cut_crossing_edges({cutting_level(ends_.tails), cutting_level(ends_.heads)}, budget, crowded);
    if (crowded) {
      remove_edges();
      if (affordable_sweeps(crossing_) == sweeps::while_useful) remove_edges();
    }

    if (crossing_.size() > 1) return recovery_result::postponed;
    return ctx_.has_face(face_) ? recovery_result::recovered : recovery_result::blocked;
  }

  void remove_edges() { recover_face_by_edge_removal(ctx_, crossing_, face_, tol_, affordable_sweeps(crossing_)); }

  /// The height of the node of one side that is nearest to the plane; half of it when that side has no free node.
  double cutting_level(const node_list& side) const {
    double level = max_double;
    for (const node_id n : side) {
      if (std::abs(plane_.height(n)) < std::abs(level)) level = plane_.height(n);
    }
    return std::any_of(side.begin(), side.end(), [&](node_id n) { return ctx_.is_free_node(n); }) ? level : level / 2;
  }

  /// Cuts the crossing edges back to a slab. When their ends lie in two planes, the region between them is convex, and
  /// the edges can be removed.
  void cut_crossing_edges(const slab& levels, node_budget budget, bool crowded) {
    for (auto edge = crossing_.begin(); edge != crossing_.end() && !budget.exhausted();) {
      const auto [tail, head] = *edge;
      get_shell(engine_, *edge, ctx_.shell);
      if (!ctx_.shell.closed) return;
      const bool at_top = plane_.height(head) - levels.top > levels.bottom - plane_.height(tail);
      const std::optional<vec3> point = point_at_level(*edge, at_top ? levels.top : levels.bottom);
      if (!point) return;

      const std::optional<node_id> node = split_shell(ctx_, *edge, ctx_.shell, *point);
      if (node) {
        budget.spend();
        *edge = at_top ? edge2{tail, *node} : edge2{*node, head};
      }
      ++edge;
      if (node && !crowded) edge = remove_edges_keeping_place(edge);
    }
  }

  std::optional<vec3> point_at_level(const edge2& e, double level) const {
    const vec3 tail = engine_.pos[e[0]], along = engine_.pos[e[1]] - tail;
    const vec3 on_level = plane_.centre + plane_.normal_steps(level) * plane_.normal;
    const double t = dot(plane_.normal, on_level - tail) / dot(plane_.normal, along);
    if (!(t > first_cut && t < last_cut)) return std::nullopt;
    return tail + t * along;
  }

  /// Returns where the edges from `next` on begin afterwards.
  edge_list::iterator remove_edges_keeping_place(edge_list::iterator next) {
    assert(crossing_.size() < crowded_face);
    std::array<edge2, crowded_face> later;
    const auto later_end = std::copy(next, crossing_.end(), later.begin());
    remove_edges();
    return std::find_first_of(crossing_.begin(), crossing_.end(), later.begin(), later_end);
  }

  recovery_context& ctx_;
  delaunay_mgr& engine_;
  edge_list& crossing_;  ///< Oriented from tail to head.
  crossing_ends& ends_;
  const faceT3 face_;
  const face_plane plane_;
  const double tol_;  ///< A length.
};

/// Leaves in `sides` those that are still missing.
void recover_sides(recovery_context& ctx, const faceT3& face, node_budget budget, missing_list<edge2>& sides) {
  sides.clear();
  for (const edge2& e : face_edges(face)) {
    if (!ctx.has_edge(e)) sides.pending.push_back(e);
  }
  if (sides.empty()) return;
  const edge2 first = sides.pending[0], second = sides.pending[sides.size() > 1 ? 1 : 0];
  const std::size_t recovered = recover_missing_edges(ctx, sides, budget);
  if (recovered == 0 || sides.pending.empty() || !sides.given_up.empty()) return;

  // A side that failed before another was recovered now meets a different mesh.
  if (sides.pending[0] == first || (recovered == 2 && sides.pending[0] == second)) {
    recover_missing_edges(ctx, sides, node_budget(0));
  }
}

recovery_result recover_missing_face(recovery_context& ctx, const faceT3& face, node_budget budget,
                                     missing_list<edge2>& sides) {
  assert(is_proper(face));
  const std::size_t first_new = ctx.steiner_nodes.size();
  recover_sides(ctx, face, budget, sides);
  ctx.conflicts.clear();
  if (!sides.given_up.empty()) return recovery_result::impossible;
  if (!sides.empty() || ctx.task.has_error()) return recovery_result::postponed;

  face_attempt attempt(ctx, face);
  const recovery_result result = attempt.run(budget.minus(ctx.steiner_nodes.size() - first_new));
  return result == recovery_result::blocked ? attempt.run(node_budget(0)) : result;
}

}  // namespace

void recover_missing_faces(recovery_context& ctx, missing_list<faceT3>& faces, node_budget budget) {
  missing_list<edge2> sides;
  faces.run_pass(ctx, [&](const faceT3& face) { return recover_missing_face(ctx, face, budget, sides); });
}

}  // namespace vx7::korvex
