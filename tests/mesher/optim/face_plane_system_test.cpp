/*
 * Checks the search for the point inside a set of faces that keeps the largest product of
 * distances to them. A tet with three faces on the coordinate planes serves as the example, since
 * its best point is its centroid.
 */
#include "mesher/optim/face_plane_system.hpp"

#include <gtest/gtest.h>

#include "delaunay/mesh/numbering.hpp"

namespace vx7::korvex {
namespace {

const std::vector<vec3> corners{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
constexpr vec3 centroid{0.25, 0.25, 0.25};

interior_point search_in_tet(const vec3& start) {
  face_list faces;
  for (unsigned side = 0; side < 4; ++side) faces.push_back(tetra_face_nodes({0, 1, 2, 3}, side));
  return face_plane_system().optimal_interior_point(corners, faces, start);
}

TEST(face_plane_system, climbs_to_where_the_product_of_the_distances_is_largest) {
  const vec3 start{0.02, 0.1, 0.6};
  EXPECT_LT(distance(search_in_tet(start).point, centroid), distance(start, centroid) / 2);

  const interior_point at_rest = search_in_tet(centroid);
  EXPECT_LT(distance(at_rest.point, centroid), 1e-12);
  // The value is the squared distance to the nearest face. The slanted one is 0.25 / sqrt(3) away,
  // nearer than the other three at 0.25.
  EXPECT_NEAR(at_rest.value, sqr(0.25) / 3, 1e-15);  // To the slanted face.
}

TEST(face_plane_system, a_start_outside_takes_a_second_search_to_be_known_inside) {
  const interior_point first = search_in_tet({0.2, 0.2, -0.1});
  // The value describes the start and not the point found: 0.1 below the face z = 0 gives -0.01.
  // Only a search begun at the new point tells that it lies inside.
  EXPECT_NEAR(first.value, -0.01, 1e-15);
  EXPECT_GT(first.point.z, 0);
  EXPECT_GT(search_in_tet(first.point).value, 0);
}

TEST(face_plane_system, faces_that_enclose_nothing_leave_the_point_alone) {
  const vec3 start{0.1, 0.2, 0.3};
  for (const face_list& faces : {face_list{}, face_list{{0, 1, 3}}}) {
    const interior_point result = face_plane_system().optimal_interior_point(corners, faces, start);
    EXPECT_EQ(result.point, start);
    EXPECT_EQ(result.value, -max_double);
  }
}

}  // namespace
}  // namespace vx7::korvex
