/*
 * Checks tetra_meets on segments and triangles against one tet: only points strictly inside it
 * count, so contact with a corner, an edge or a face is no meeting. Each case runs twice, the
 * second time with the corners of both shapes reordered.
 */
#include <gtest/gtest.h>

#include "delaunay/geometry/separation.hpp"

namespace vx7::korvex::test {
namespace {

TEST(tetra_meets, only_the_inside_and_touching_is_no_meeting) {
  const std::array<vec3, 4> tet{vec3{0, 0, 0}, vec3{1, 0, 0}, vec3{0, 1, 0}, vec3{0, 0, 1}};
  const double third = 1.0 / 3;
  // The segment that just reaches in ends 1e-17 above the bottom face, so a tolerance would lose
  // it. The last triangle has corners with x + y + z = 1.01, just beyond the slanted face at 1,
  // and must stay apart.
  const struct {
    const char* what;
    std::vector<vec3> simplex;
    bool meets;
  } cases[] = {
      {"a segment across the inside", {{-1, 0.2, 0.2}, {1, 0.2, 0.2}}, true},
      {"a segment from the inside out", {{0.1, 0.1, 0.1}, {5, 5, 5}}, true},
      {"a segment through a corner only", {{-1, -1, -1}, {0, 0, 0}}, false},
      {"a segment along an edge", {{-1, 0, 0}, {2, 0, 0}}, false},
      {"a segment in the plane of a face, across it", {{-1, 0.3, 0}, {1, 0.3, 0}}, false},
      {"a segment that passes an edge outside", {{0.6, 0.6, -1}, {0.6, 0.6, 1}}, false},
      {"a segment that just reaches in", {{0.6, 0.3, -1}, {0.6, 0.3, 1e-17}}, true},
      {"a triangle that cuts the tet", {{-1, -1, 0.2}, {3, -1, 0.2}, {-1, 3, 0.2}}, true},
      {"a triangle on a face, wider than it", {{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}}, false},
      {"a triangle that shares an edge and leans out", {{0, 0, 0}, {1, 0, 0}, {0.5, -1, 0.5}}, false},
      {"a triangle that shares an edge and leans in", {{0, 0, 0}, {1, 0, 0}, {third, 1, 1}}, true},
      {"a triangle whose corners are in line, through the inside",
       {{-1, 0.2, 0.2}, {1, 0.2, 0.2}, {2, 0.2, 0.2}},
       true},
      {"a triangle whose corners are in line, outside", {{-1, 2, 2}, {1, 2, 2}, {2, 2, 2}}, false},
      {"a triangle beyond the slanted face, near it", {{0.5, 0.5, 0.01}, {0.01, 0.5, 0.5}, {0.5, 0.01, 0.5}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tetra_meets(tet, c.simplex), c.meets);
    std::vector<vec3> reversed(c.simplex.rbegin(), c.simplex.rend());
    // Swapping two pairs of corners is an even permutation, so the tet keeps its orientation while
    // its faces come in another order.
    EXPECT_EQ(tetra_meets({tet[1], tet[0], tet[3], tet[2]}, reversed), c.meets);
  }
}

}  // namespace
}  // namespace vx7::korvex::test
