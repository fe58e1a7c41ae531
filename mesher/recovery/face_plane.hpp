#pragma once

#include "mesher/recovery/recovery_context.hpp"

namespace vx7::korvex {

/// The plane of a missing face, which tells the two ends of its crossing edges apart. The height of a point is its
/// signed distance times the length of `normal`.
class face_plane {
 public:
  face_plane(const point_array& pos, const faceT3& f)
      : face(f), normal(triangle_normal(pos, f)), centre(triangle_centroid(pos, f)), pos_(pos) {}

  const faceT3 face;
  const vec3 normal;  ///< As long as twice the area.
  const vec3 centre;

  double height(node_id n) const { return dot(normal, pos_[n] - centre); }

  /// The multiple of `normal` that climbs this much.
  double normal_steps(double climb) const { return climb * (1 / norm2(normal)); }

  /// Turns the edges to run upwards, from their tail to their head.
  void orient_edge_pairs(edge_list& edges) const {
    for (edge2& e : edges) {
      if (!(dot(pos_[e[1]] - pos_[e[0]], normal) >= 0)) e = reversed_edge(e);
    }
  }

  /// Sorts the ends of oriented edges, but for the nodes of the face, into `ends`. Those that are not farther than the
  /// length `tol` on their side of the plane are near.
  void collect_edge_nodes(const edge_list& edges, double tol, stamp_marker& marks, crossing_ends& ends) const {
    ends.tails.clear();
    ends.heads.clear();
    ends.near.clear();
    marks.mark_only(face);
    for (const edge2& e : edges) {
      if (marks.visit(e[0])) ends.tails.push_back(e[0]);
      if (marks.visit(e[1])) ends.heads.push_back(e[1]);
    }
    const double margin = norm(normal) * tol;
    const auto take_near = [&](node_list& side, double sign) {
      settle_each(side, [&](node_id n) {
        if (!(sign * height(n) <= margin)) return false;
        ends.near.push_back(n);
        return true;
      });
    };
    take_near(ends.tails, -1);
    take_near(ends.heads, +1);
  }

 private:
  const point_array& pos_;
};

}  // namespace vx7::korvex
