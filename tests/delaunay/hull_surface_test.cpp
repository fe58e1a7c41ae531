#include "delaunay/hull_surface.hpp"

#include <gtest/gtest.h>

#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

/// The faces of a union of tets, as each tet sees them: those that no other tet of the list has.
std::vector<surface_face> surface_of(std::span<const tetra> tets) {
  std::vector<surface_face> faces;
  for (const tetra& t : tets) {
    for (unsigned side = 0; side < 4; ++side) {
      const faceT3 f = tetra_face_nodes(t, side);
      const bool shared = std::ranges::any_of(tets, [&](const tetra& u) {
        return &u != &t && std::ranges::all_of(f, [&](node_id n) { return holds(u, n); });
      });
      if (!shared) faces.push_back({f, t[side]});
    }
  }
  return faces;
}

bool closes_convex(const point_list& pos, std::span<const surface_face> faces, flatness flat) {
  const mesher::settings_type settings;
  mesher::data_type data;
  return is_closed_and_convex(pos, faces, flat, task_mgr(settings, data));
}

// Within rounding, a turned cube's squares, split in two, are flat.
TEST(hull_surface, is_closed_and_convex_where_no_edge_dents) {
  const point_list corners{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6, 0.6, -0.1}, {1, 1, 1}};
  const std::vector<tetra> tet{{1, 2, 3, 0}}, convex{{1, 2, 3, 0}, {5, 3, 1, 2}}, dented{{1, 2, 3, 0}, {4, 3, 1, 2}};
  std::vector<surface_face> open = surface_of(tet);
  open.pop_back();
  const struct {
    const char* name;
    point_list pos;
    std::vector<surface_face> faces;
    bool exact, to_rounding;
  } cases[] = {
      {"a tet", corners, surface_of(tet), true, true},
      {"two tets whose union is convex", corners, surface_of(convex), true, true},
      {"two tets whose union dents", corners, surface_of(dented), false, false},
      {"an open surface", corners, open, false, false},
      {"no face", corners, {}, false, false},
  };
  for (const auto& [name, pos, faces, exact, to_rounding] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(closes_convex(pos, faces, flatness::exact), exact);
    EXPECT_EQ(closes_convex(pos, faces, flatness::rounding), to_rounding);
  }

  // Twelve triangles of a cube, each seen from its middle.
  point_list cube = lattice_points(1);
  const node_id middle = static_cast<node_id>(cube.size());
  cube.push_back({0.5, 0.5, 0.5});
  for (vec3& p : cube) p = rotated(p, {1, 2, 3}, 0.7) + vec3{0.3, -0.2, 0.7};
  std::vector<tetra> cones;
  for (const faceT3& f : boundary_faces(tet_grid(1).tets)) cones.push_back(cone(middle, {f[0], f[2], f[1]}));
  EXPECT_TRUE(closes_convex(cube, surface_of(cones), flatness::rounding));
}

// Faces (0, 1, 2) and (1, 0, far) meet at edge (0, 1), each on a tet whose fourth corner is above: where the second
// lies on the plane of the first, it dents the surface only where it folds back over the first. Turned in space, the
// plane is one to rounding only.
TEST(hull_surface, a_face_on_the_plane_of_its_neighbour_dents_where_it_folds_onto_it) {
  const struct {
    const char* name;
    vec3 far;
    bool exact, to_rounding;
  } cases[] = {
      {"bent up", {0.5, -1, 0.1}, false, false},
      {"bent down", {0.5, -1, -0.1}, true, true},
      {"a little down, as rounding could bend it", {0.5, -1, -1e-15}, true, false},
      {"on the plane, beyond the edge", {0.5, -1, 0}, false, false},
      {"on the plane, folded back", {0.5, 1, 0}, true, true},
  };
  for (const auto& [name, far, exact, to_rounding] : cases) {
    SCOPED_TRACE(name);
    for (const double angle : {0.0, 0.7}) {
      point_list pos{{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, 0.3, 1}, far};
      for (vec3& p : pos) p = rotated(p, {1, 2, 3}, angle) + vec3{0.3, -0.2, 0.7};
      if (angle == 0) {
        EXPECT_EQ(dents(pos, {0, 1}, {{0, 1, 2}, 3}, 4, flatness::exact), exact);
      }
      EXPECT_EQ(dents(pos, {0, 1}, {{0, 1, 2}, 3}, 4, flatness::rounding), to_rounding);
    }
  }
}

}  // namespace
}  // namespace vx7::korvex::test
