/*
 * Meshes boxes inside, beside or cut by one another and checks which regions become subdomains,
 * with what volumes and colours. The small builders turn or double faces, since the direction of
 * the normals and the forcing setting decide whether an enclosed region is kept. One test goes
 * through these combinations, and the other reads and changes the colours through the boundary
 * faces of a finished mesh.
 */
#include "mesher/run_fixture.hpp"

namespace vx7::korvex::test {
namespace {

/// A cube about the origin, with outward normals.
surface box(double side) { return placed(cube_grid(1), side, vec3{1, 1, 1} * (-side / 2)); }

/// Every face in both orientations.
surface two_sided(surface shape) {
  // The turned faces are built in full before the insertion, which changes the list that they come
  // from.
  const face_list backs = flipped(shape).faces;
  shape.faces.insert(shape.faces.end(), backs.begin(), backs.end());
  return shape;
}

surface with_last_face_turned(surface shape) {
  // Swapping two nodes of a triangle reverses its normal and leaves the rest of the surface as it
  // was.
  std::swap(shape.faces.back()[0], shape.faces.back()[1]);
  return shape;
}

/// The unit cube, with a wall of two triangles through a pair of opposite edges.
surface halved_cube() {
  surface cube = cube_grid(1);
  cube.faces.insert(cube.faces.end(), {{0, 3, 6}, {0, 6, 7}});
  return cube;
}

TEST(subdomains, orientation_and_forcing_tell_solids_from_voids) {
  const surface hollow = joined(box(4), flipped(box(2))), nested = joined(box(4), box(2));
  const surface island = joined(hollow, box(1)), apart = placed(box(2), 1, {5, 0, 0});
  // Volumes follow from the sides: 4 cubed is 64, less 8 for the inner box gives 56, and the inner
  // box less the island of 1 gives 7. An orientation of -1 stands for outward normals, 1 for
  // inward ones and 0 for faces that do not agree.
  const struct {
    const char* what;
    surface shape;
    int forcing;
    std::vector<double> volumes;
    int orientation;
  } cases[] = {
      {"outward", box(2), 0, {8}, -1},
      {"inward", flipped(box(2)), 0, {8}, 1},
      {"void", hollow, 0, {56}, -1},
      {"void, all turned over", flipped(hollow), 0, {56}, 1},
      {"void, forced solid", hollow, 1, {56, 8}, -1},
      {"inclusion", nested, 0, {56, 8}, -1},
      {"inclusion, forced void", nested, 2, {56}, -1},
      {"island in a void", island, 0, {56, 1}, -1},
      {"island, forced solid", island, 1, {56, 7, 1}, -1},
      {"island, forced void", island, -1, {56}, -1},
      {"two-sided inclusion, whatever the forcing", joined(box(4), two_sided(box(2))), 2, {56, 8}, -1},
      {"two-sided boundary", two_sided(box(2)), 0, {8}, 0},
      {"two bodies, whatever the forcing", joined(box(2), apart), 2, {8, 8}, -1},
      {"inclusion with a face turned", with_last_face_turned(nested), 0, {56, 8}, 0},
      {"void with a face turned", with_last_face_turned(hollow), 0, {56, 8}, 0},
      {"the same, forced void", with_last_face_turned(hollow), 2, {56}, -1},
      {"inclusion in two halves", joined(box(4), halved_cube()), 0, {63, 0.5, 0.5}, -1},
      {"a wall that decides nothing, turned any way", with_last_face_turned(halved_cube()), 0, {0.5, 0.5}, -1},
      {"two bodies that disagree", joined(box(2), flipped(apart)), 0, {8, 8}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const data_type d = meshed(domain_data(c.shape), {.subdomains_forcing = c.forcing});
    EXPECT_EQ(check_mesh(d, {.closed = true}), "");
    EXPECT_TRUE(has_subdomains(d, c.volumes));
    EXPECT_EQ(d.boundary_orientation, c.orientation);
    // The warning must appear exactly when no common orientation was found.
    EXPECT_EQ(d.warning_code == -15, c.orientation == 0);
    // Both copies of a two-sided face are counted.
    EXPECT_EQ(d.nb_hard_faces, c.shape.faces.size());
  }
}

TEST(subdomains, are_found_and_recolored_through_their_faces) {
  const data_type given = domain_data(joined(box(4), box(2)));
  // Each box has 6 * 2 = 12 faces and the outer one comes first, so entries 0 to 11 belong to it
  // and resizing fills 12 to 23 for the inner one.
  const auto by_box = [](unsigned outer, unsigned inner) {
    dense1D<unsigned> colors(12, outer);
    colors.resize(24, inner);
    return colors;
  };
  data_type d = meshed(given);
  dense1D<unsigned> found, map;
  EXPECT_EQ(d.get_colors_on_boundaries(found), 0);
  EXPECT_EQ(contents(found), contents(by_box(0, 1)));
  // This asks for the other side of the faces. Nothing lies beyond the outer box, hence no_id, and
  // around the inner box is subdomain 0.
  EXPECT_EQ(d.get_colors_on_boundaries(d.connectB, 2, found), 0);
  EXPECT_EQ(contents(found), contents(by_box(no_id, 0)));
  EXPECT_EQ(meshed(given, {.default_numbering_flag = false}).get_colors_on_boundaries(d.connectB, -2, found), 0);
  EXPECT_EQ(contents(found), contents(by_box(no_id, 0)));

  // The faces ask for the two colours to be swapped, and the map gives the new colour of each old
  // one: 0 becomes 1 and 1 becomes 0. The inner box with volume 8 then comes first.
  EXPECT_EQ(d.set_colors_by_boundaries(by_box(1, 0), map), 0);
  EXPECT_EQ(contents(map), (std::vector{1U, 0U}));
  EXPECT_TRUE(has_subdomains(d, {8, 56}));
}

}  // namespace
}  // namespace vx7::korvex::test
