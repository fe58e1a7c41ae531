// Where the faces of the front would like a node.
#pragma once

#include <optional>

#include "mesher/refine/candidates.hpp"
#include "mesher/refine/refinement_front.hpp"

namespace vx7::korvex {

/// A point over a triangle, and the tet that they make.
struct face_apex {
  sized_point apex;
  tet_id host;  ///< The tet of the size field's own mesh that holds the apex; `no_id` where its fallback answered.
  double quality;
};

/// The point on the normal side of a triangle that best combines a well-shaped tet (`shape_weight` 1) with edges of
/// metric length 1 (`shape_weight` 0). `hint` is a tet of the field's mesh at the triangle, or `no_id`. None when the
/// field leaves no room for a tet.
std::optional<face_apex> front_face_apex(background_locator& field, const std::array<sized_point, 3>& base, tet_id hint,
                                         double shape_weight);

/// The apexes over the front, in its order, that lie in an open tet of their face's subdomain. `sides` steers the walks
/// that find those tets.
void generate_front_points(delaunay_mgr& engine, const refinement_front& front, double shape_weight,
                           random_sides& sides, candidate_list& points);

/// The centroid of each face whose nodes all have a size, with the smallest of the three.
void face_centroid_points(const mesh_store& store, std::span<const face_code> faces, candidate_list& points);

}  // namespace vx7::korvex
