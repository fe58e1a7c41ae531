/*
 * Meshes boundaries with holes or overlaps through the whole mesher and checks how the closing
 * step mends them. With strict constraints off, the step adds lids or drops faces and reports its
 * counts as message 2; under strict constraints, or for a sound boundary, that message must be
 * absent. The counts in the text are compared with those in the data of the same run.
 */
#include "mesher/run_fixture.hpp"

namespace vx7::korvex::test {
namespace {

constexpr settings_type lax{.strict_constraints_flag = false};

/// The unit cube without the faces whose centre `is_cut`.
template <class Predicate>
surface cut_cube(unsigned n, Predicate is_cut) {
  surface shape = cube_grid(n);
  const point_list& p = shape.points;
  // Only the faces go. The points stay, so the node numbers of the remaining faces hold and the
  // reference into the point list remains valid.
  std::erase_if(shape.faces, [&](const faceT3& f) { return is_cut((p[f[0]] + p[f[1]] + p[f[2]]) / 3); });
  return shape;
}

TEST(closing, spans_holes_with_flat_lids_and_says_what_it_did) {
  const auto in_window = [](const vec3& c) { return std::abs(c.x - 0.5) < 0.16 && std::abs(c.y - 0.5) < 0.16; };
  // Each window is one cell, in the bottom and in the top: 4 rim nodes and 2 triangles apiece, so
  // 8 and 4. The missing top has a rim of 12 nodes, and a polygon of 12 corners takes 12 - 2 = 10
  // triangles.
  const struct {
    const char* what;
    surface shape;
    std::string open_nodes;
    // placeholder
    unsigned added;
  } cases[] = {
      {"two windows", cut_cube(3, in_window), "8", 4},
      {"no top", cut_cube(3, [](const vec3& c) { return c.z == 1; }), "12", 10},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    watched_run run(domain_data(c.shape), lax);
    EXPECT_EQ(run.texts[2], "Closing boundary mesh...\n   Open nodes                  : " + c.open_nodes +
                                "\n   Patho nodes                 : 0\n   Faces removed from boundary : 0\n"
                                "   Faces added to boundary     : " +
                                std::to_string(c.added) + "\n");
    EXPECT_EQ(check_mesh(run.data, {.volume = 1}), "");
    EXPECT_STREQ(run.data.msg_title, "BOUNDARY MESH IS NOT WATERTIGHT");
    EXPECT_EQ(run.data.nb_enforced_faces, c.shape.faces.size() + c.added);
    EXPECT_EQ(run.data.boundary_orientation, -1);
    // The lids count as enforced faces above, but the boundary handed back keeps just the faces
    // that were given.
    EXPECT_EQ(run.data.connectB.cols(), c.shape.faces.size());
  }
}

TEST(closing, wraps_bodies_that_overlap_and_drops_the_faces_that_cannot_be_had) {
  const surface one = ball(1);
  watched_run run(domain_data(joined(one, placed(one, 1, {1.2, 0.13, 0.07}))), lax);
  const data_type& d = run.data;
  EXPECT_EQ(d.error_code, 0);
  EXPECT_EQ(check_mesh(d), "");
  // The overlap is counted once, so the volume stays below that of two separate balls.
  EXPECT_GT(d.volume, 1.8 * enclosed_volume(one));
  EXPECT_LT(d.volume, 2 * enclosed_volume(one));

  ASSERT_FALSE(d.missing_faces.empty());
  // The colon and the line end are part of the search, so that a count of 10 is not taken for 0.
  EXPECT_EQ(run.texts[2].find("Patho nodes                 : 0\n"), std::string::npos);
  EXPECT_EQ(run.texts[2].find("Faces removed from boundary : 0\n"), std::string::npos);
}

TEST(closing, is_left_out_for_a_sound_boundary_and_under_strict_constraints) {
  EXPECT_FALSE(watched_run(domain_data(cube_grid(2)), lax).texts.contains(2));
  // Empty settings leave strict constraints on. The cube has 6 * 4 * 2 = 48 faces and loses the 8
  // on top; no tet is made, and all 40 that are left are listed as missing.
  const watched_run strict(domain_data(cut_cube(2, [](const vec3& c) { return c.z == 1; })), {});
  EXPECT_FALSE(strict.texts.contains(2));
  EXPECT_EQ(strict.data.nb_tets, 0U);
  EXPECT_EQ(strict.data.missing_faces.size(), 40U);
}

}  // namespace
}  // namespace vx7::korvex::test
