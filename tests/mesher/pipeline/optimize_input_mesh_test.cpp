/*
 * Hands ready-made tet meshes of the unit cube to the mesher with basic_mode 1 and checks what the
 * optimisation may change and what it has to keep. The usual pattern is to build a record, pass it
 * to meshed and compare the result with the input, which stays available. Nodes and faces are
 * compared by number, so the tests also rely on hard nodes keeping their ids through a run.
 */
#include "mesher/run_fixture.hpp"

namespace vx7::korvex::test {
namespace {

/// The unit cube in two colours, with a wall between them that is not flat.
data_type two_halves() {
  data_type data = mesh_data(tet_grid(4, 0.16));
  const std::size_t count = data.connectM.cols();
  // The second resize fills only the entries it adds, so the first half of the tets keeps 0 and
  // the other half gets 1.
  data.colors.resize(count / 2, 0);
  data.colors.resize(count, 1);
  return data;
}

tet_block tets_of_color(const data_type& data, unsigned color) {
  tet_block tets = to_elements<4>(data.connectM), chosen;
  for (std::size_t t = 0; t < tets.size(); ++t) {
    if (data.colors[t] == color) chosen.push_back(tets[t]);
  }
  return chosen;
}

TEST(optimize_input_mesh, keeps_the_boundary_the_interfaces_and_the_hard_entities) {
  data_type given = two_halves();
  // Nodes 31, 32 and 93 lie inside the cube and off the wall between the colours, so they are hard
  // only because of these two entries.
  given.connectE.push_back({31, 32});
  given.isolated_nodes.push_back(93);
  // Grid edges are about 0.25 long, so the sizes ask in turn for a finer mesh, a similar one and a
  // coarser one.
  for (const double size : {0.12, 0.25, 1.0}) {
    SCOPED_TRACE(size);
    given.metrics = dense1D<double>(given.pos.cols(), size);
    const data_type d = meshed(given, {.basic_mode = 1, .optim_level = 8});
    EXPECT_EQ(check_mesh(d, {.closed = true, .volume = 1}), "");
    EXPECT_FALSE(d.connectM == given.connectM);
    for (const unsigned color : {0U, 1U}) {
      // The wall is part of the boundary of either colour, so comparing colour by colour covers
      // the interface as well as the outside.
      EXPECT_EQ(boundary_faces(tets_of_color(d, color)), boundary_faces(tets_of_color(given, color)));
    }
    const point_list before = to_points(given.pos), after = to_points(d.pos);
    for (const node_id n : d.connectB) EXPECT_TRUE(after[n] == before[n]);
    for (const node_id n : {31, 32, 93}) EXPECT_TRUE(after[n] == before[n]);
    // Each side of the cube has 4 * 4 * 2 = 32 triangles. The wall has 32 more, listed once
    // although two colours share them, which makes 224.
    EXPECT_EQ(d.connectB.cols(), 6 * 32U + 32U);
    // Of the 125 nodes 27 are inside the cube, which leaves 98 on its surface. The wall adds its 3
    // * 3 inner nodes, and the last 3 are the hard nodes given above.
    EXPECT_EQ((std::array{d.nb_hard_nodes, d.nb_hard_faces}), (std::array{98U + 9U + 3U, 224U}));
    EXPECT_EQ((std::array{d.nb_enforced_nodes, d.nb_enforced_edges, d.nb_enforced_faces}),
              (std::array{d.nb_hard_nodes, d.nb_hard_edges, d.nb_hard_faces}));
  }
}

TEST(optimize_input_mesh, keeps_edges_that_are_given_as_faces_with_a_repeated_node) {
  data_type given = mesh_data(tet_grid(4, 0.16));
  // A size of 0.08 is about a third of a grid edge, so edges that are not held are likely to be
  // split.
  given.metrics.resize(given.pos.cols(), 0.08);
  const std::set<edge2> edges = edges_of(given);
  for (const auto& [a, b] : edges) {
    // The third node repeats the first, which reduces the triangle to the edge a-b.
    if ((a + b) % 5 == 0) given.connectB.push_back({a, b, a});
  }
  const std::set<edge2> kept = edges_of(meshed(given, {.basic_mode = 1, .optim_level = 8}));
  for (const faceT3& f : to_elements<3>(given.connectB)) EXPECT_TRUE(kept.contains({f[0], f[1]}));
}

TEST(optimize_input_mesh, each_flag_and_the_nodes_limit_reach_the_optimisation) {
  // Too fine at the bottom and too coarse at the top.
  data_type given = mesh_data(tet_grid(4, 0.16));
  for (const vec3& p : to_points(given.pos)) given.metrics.push_back(p.z < 0.6 ? 1 : 0.1);
  // The grid has 125 nodes, so a limit of 125 leaves no room for a new one and that row has to
  // return the same tets.
  const struct {
    const char* what;
    bool settings_type::*flag;
    unsigned limit;
    bool changes_tets, adds_nodes, removes_nodes;
  } cases[] = {
      {"smoothing", &settings_type::node_smoothing_flag, no_id, false, false, false},
      {"shells", &settings_type::shell_remeshing_flag, no_id, true, false, false},
      {"inserting", &settings_type::node_inserting_flag, no_id, true, true, false},
      {"inserting at the limit", &settings_type::node_inserting_flag, 125, false, false, false},
      {"removing", &settings_type::node_removing_flag, no_id, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings_type settings{.basic_mode = 1, .nodes_limit = c.limit, .optim_level = 8};
    // All four flags are cleared before one is set through the member pointer, so each row shows
    // the effect of a single operation.
    settings.node_smoothing_flag = settings.node_inserting_flag = false;
    settings.node_removing_flag = settings.shell_remeshing_flag = false;
    settings.*c.flag = true;
    const data_type d = meshed(given, settings);
    EXPECT_EQ(check_mesh(d, {.closed = true, .volume = 1}), "");
    EXPECT_EQ(d.connectM != given.connectM, c.changes_tets);
    EXPECT_EQ(d.nb_nodes > 125, c.adds_nodes);
    EXPECT_EQ(d.nb_nodes < 125, c.removes_nodes);
    // Smoothing alone may move the given nodes. In the removing row nb_nodes falls below 125 while
    // pos still has the old columns, so the number of nodes has to be read from nb_nodes.
    EXPECT_EQ(d.pos.sub_matrix(0, 0, 3, 125) != given.pos, settings.node_smoothing_flag);
  }
}

TEST(optimize_input_mesh, a_mesh_that_is_inside_out_comes_back_so_under_either_numbering) {
  volume_mesh mesh = tet_grid(3, 0.16);
  // Exchanging two nodes of a tet reverses its orientation and with it the sign of its volume.
  for (tetra& t : mesh.tets) std::swap(t[1], t[2]);
  // The run without optimisation supplies the quality of the input, which the optimising runs must
  // report as initial_qmin to the last bit.
  const double worst = meshed(mesh_data(mesh), {.basic_mode = 1, .optim_level = 0}).qmin;
  for (const bool numbering : {true, false}) {
    const data_type d = meshed(mesh_data(mesh), {.basic_mode = 1, .default_numbering_flag = numbering});
    EXPECT_EQ(check_mesh(d, {.swapped = true, .volume = 1}), "");
    EXPECT_EQ(d.initial_qmin, worst);
    EXPECT_FALSE(d.pos == to_matrix(mesh.points));
  }
}

TEST(optimize_input_mesh, a_run_that_stops_early_returns_the_mesh_with_its_colors) {
  const data_type given = two_halves();
  // The expected record is the input plus 125 zeros in metrics, one for each node.
  EXPECT_EQ(untouched_inputs(with(given, [](auto& d) { d.metrics.resize(125, 0); }),
                             meshed_impatiently(given, {.basic_mode = 1})),
            "");
}

TEST(optimize_input_mesh, the_derived_boundary_does_not_overwrite_the_matrix_of_the_host) {
  const volume_mesh mesh = tet_grid(1);
  const face_list faces = boundary_faces(mesh.tets);
  const dense2D<unsigned> kept = to_matrix(faces);
  data_type d = mesh_data(mesh);
  // The record starts with two of the cube's 12 faces, taken from kept. The run has to deliver all
  // 12, and the last check shows that it did not write them through to kept.
  d.connectB = kept.sub_matrix(0, 0, 3, 2);
  mesher({.basic_mode = 1}).run(d);
  EXPECT_EQ(unordered(to_elements<3>(d.connectB)), unordered(faces));
  EXPECT_EQ(to_elements<3>(kept), faces);
}

TEST(optimize_input_mesh, follows_a_background_although_no_boundary_was_given) {
  const auto field = [](const vec3& p) { return 0.3 + 0.02 * p.x; };
  data_type given = mesh_data(tet_grid(3, 0.16));
  // Braces evaluate the calls from left to right, so the corners become nodes 64 to 67, behind the
  // 4 * 4 * 4 mesh nodes. Their tet encloses the cube: its slanted face is x + y + z = 5, and the
  // cube reaches only 3.
  given.background_mesh.push_back({add_point(given, {9, -2, -2}), add_point(given, {-2, 9, -2}),
                                   add_point(given, {-2, -2, 9}), add_point(given, {-2, -2, -2})});
  given.metrics.resize(64, 0);
  for (node_id n = 64; n < 68; ++n) given.metrics.push_back(field(to_points(given.pos)[n]));

  const data_type d = meshed(given, {.basic_mode = 1});
  const point_list pos = to_points(d.pos);
  // Sizes are compared at the final positions, because the optimisation may have moved the nodes.
  for (node_id n = 0; n < 64; ++n) EXPECT_NEAR(d.metrics[n], field(pos[n]), 1e-3) << n;
  // The background corners reach 9 but must not widen the box.
  EXPECT_EQ(std::to_array(d.bbox_max), (std::array{1.0, 1.0, 1.0}));
}

}  // namespace
}  // namespace vx7::korvex::test
