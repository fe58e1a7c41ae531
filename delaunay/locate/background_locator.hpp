#pragma once

#include <optional>

#include "delaunay/locate/interpolation.hpp"
#include "delaunay/locate/point_locator.hpp"

namespace vx7::korvex {

/// The size field that a mesh with sizes at its nodes defines, and lengths measured in it.
///
/// A hint is a tet of that mesh near the point, or `no_id`; it comes back as the tet found. A tet of the fallback's
/// mesh is never left in a hint, where it would mean something else.
class background_locator {
 public:
  /// `own_mesh` tells that the field is carried by the mesh being built, in which an edge crosses no face.
  background_locator(const point_locator& locator, const column_array<double>& sizes, bool own_mesh,
                     background_locator* fallback_field)
      : fallback(fallback_field), locator_(locator), sizes_(sizes), own_mesh_(own_mesh) {}

  /// The field that answers where this one does not, or null.
  background_locator* fallback;

  bool is_own_mesh() const { return own_mesh_; }
  bool has_node(node_id n) const { return locator_.mesh.in_mesh(n); }
  bool is_point_in_mesh(const vec3& p);

  /// The size at `p`; none outside the domain of this field's mesh.
  std::optional<double> interpolate_metric(const vec3& p, tet_id& hint);

  /// The same, asking the fallback where this field has no answer.
  std::optional<double> interpolate_metric_chain(const vec3& p, tet_id& hint);

  /// The metric length from `a` to `b`, whose sizes are known. `a_tet` is located when it is `no_id`; `b_tet` may be
  /// `no_id`. The measuring may stop as soon as it reaches `bound`. None when the field has a hole on the way.
  std::optional<double> metric_distance(const sized_point& a, tet_id& a_tet, const sized_point& b, tet_id b_tet,
                                        double bound = max_double) {
    if (own_mesh_) return edge_length_ratio(a, b);
    return metric_length_from_tet(a, a_tet, b, b_tet, bound);
  }
  std::optional<double> metric_distance(const sized_point& a, const sized_point& b, double bound = max_double) {
    tet_id a_tet = no_id;
    return metric_distance(a, a_tet, b, no_id, bound);
  }

  /// The metric length between two points whose sizes are looked up. None only when one of them has no size.
  std::optional<double> metric_length(const vec3& a, const vec3& b);

 private:
  struct metric_path;
  struct face_crossing;

  std::optional<double> metric_length_from_tet(const sized_point& a, tet_id& a_tet, const sized_point& b, tet_id b_tet,
                                               double bound);
  std::optional<double> metric_length_walk(const sized_point& a, tet_id a_tet, const sized_point& b, double bound);
  std::optional<double> metric_length_sampled(const sized_point& a, tet_id hint, const sized_point& b, double bound);
  tet_id locate_start(const vec3& p);
  face_crossing find_exit(tet_id t, int entry_side, const vec3& origin, const vec3& from, const vec3& to);

  const point_locator& locator_;
  const column_array<double>& sizes_;
  bool own_mesh_;
  random_sides lookup_sides_;
  random_sides walker_sides_;

  /// Many lengths in a row start at one point. Each walk to it has its own draws, but what the tets say stays the same.
  struct {
    std::optional<vec3> point;
    tet_id first_tet = no_id;
    std::array<std::pair<tet_id, side_set>, 32> answers;  ///< By tet, modulo their number.
  } last_start_;
};

}  // namespace vx7::korvex
