// What a host sees of any run: texts, progress, codes, and what becomes of its record.
#include <limits>

#include "run_fixture.hpp"

namespace vx7::korvex::test {
namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// The surface has 26 nodes, numbered 0 to 25, and edges of 0.5 along the axes.
data_type cube() { return domain_data(cube_grid(2)); }

/// One tet, of a quality close to `height`.
volume_mesh flat_tet(double height) { return {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, height}}, {{0, 2, 1, 3}}}; }
data_type surface_of(const volume_mesh& mesh) { return domain_data({mesh.points, boundary_faces(mesh.tets)}); }

TEST(run, announces_the_stages_that_it_runs_at_their_share_of_the_progress) {
  const std::string init = "Initialization.\n", front = "Front mesh.\n", refine = "Refine mesh.\n",
                    optim = "Regularize mesh.\n", end = "Finalize mesh.\n";
  const data_type grid = mesh_data(tet_grid(2, 0.1)), cloud = hull_data(random_points(20));
  // `starts` holds the last progress reported before each text, or 0 if there was none. A stage
  // that is switched off gives up its share: without refinement and optimization the last text
  // comes at 1 straight after the front mesh at 0.01.
  const struct {
    const char* what;
    data_type data;
    settings_type settings;
    std::string texts;
    std::vector<double> starts;
  } cases[] = {
      {"domain", cube(), {}, init + front + refine + optim + end, {0, 0.01, 0.2, 0.75, 1}},
      {"bare domain", cube(), {.refine_flag = false, .optim_level = 0}, init + front + end, {0, 0.01, 1}},
      {"early error", cube(), {.nodes_limit = 3}, init, {0}},
      {"no faces", cloud, {}, "", {}},
      {"given mesh", grid, {.basic_mode = 1}, init + optim + end, {0, 0.1, 1}},
      {"given mesh, level 0", grid, {.basic_mode = 1, .optim_level = 0}, init + end, {0, 1}},
      {"hull", cloud, {.basic_mode = 2}, optim + end, {1, 1}},
      {"no hard nodes", grid, {.basic_mode = 2}, "", {}},
      {"unknown mode", cube(), {.basic_mode = -1}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    watched_run run(c.data, c.settings);
    // Indexing creates the entry for level 0 even when no text came, so the count below is 1 for
    // silent runs too, and a text of another level would raise it.
    EXPECT_EQ(run.texts[0], c.texts);
    EXPECT_EQ(run.texts.size(), 1U);
    ASSERT_EQ(run.stage_starts.size(), c.starts.size());
    for (std::size_t i = 0; i < c.starts.size(); ++i) EXPECT_NEAR(run.stage_starts[i], c.starts[i], 1e-12);
    EXPECT_EQ(run.data.nb_tets != 0, c.texts.ends_with(end));
    EXPECT_EQ(run.data.speed > 0, run.data.nb_tets != 0);
    if (c.texts.empty()) {
      // A run with nothing to do still reports its end, once, and raises no code.
      EXPECT_EQ(run.progress, std::vector{1.0});
      EXPECT_EQ(run.data.error_code + run.data.warning_code, 0);
    }
  }
}

// One input with the code it must raise and the line number that ends its message. The number
// tells apart the places that raise the same code, so it has to follow when those places move.
struct code_case {
  int code;
  int line;
  data_type data;
  settings_type settings{};
};

void expect_raised(const code_case& c) {
  SCOPED_TRACE(testing::Message() << "code " << c.code << ", line " << c.line);
  const data_type result = meshed(c.data, c.settings);
  EXPECT_EQ(result.error_raised() ? result.error_code : result.warning_code, c.code);
  EXPECT_TRUE(std::string(result.msg_text).ends_with(", line = " + std::to_string(c.line) + ".")) << result.msg_text;
  EXPECT_EQ(same_inputs(c.data, result), "");
  // In mode 1 the given mesh comes back even after an error, and it may be the very thing that is
  // invalid. In the other modes an error must leave no tets.
  if (c.settings.basic_mode != 1) {
    EXPECT_TRUE(!result.error_raised() || result.connectM.empty());
    EXPECT_EQ(check_mesh(result), "");
  }
}

/// Long edges through a cloud of nodes, which cannot all be recovered without Steiner nodes.
data_type wires() {
  // The 8 corners come first, then 500 points, so the nodes from 8 to 17 are joined in five pairs.
  // Of the limits used with these 508 nodes, 508 leaves no room for more, 522 leaves 14 and 530
  // leaves 22.
  data_type data = with_nodes(domain_data(placed(cube_grid(1), 3, {-1, -1, -1})), random_points(500));
  for (node_id n = 8; n < 18; n += 2) data.connectE.push_back({n, n + 1});
  return data;
}

TEST(run, raises_each_error) {
  const settings_type given{.basic_mode = 1}, hull{.basic_mode = 2};
  const data_type grid = mesh_data(tet_grid(2)), cloud = hull_data(random_points(20));
  // All five points satisfy z = x + y, so they lie in one plane and span no volume.
  const point_list slope{{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 2}, {2, 1, 3}};
  // A limit of 25 is below the cube's own 26 nodes, whereas the wires run out only after some
  // nodes have been added. The node of -104 lies on the face z = 0, the two edges of -105 cross at
  // (0.4, 0.4, 0.4), and the face of -106 passes through the bottom of the cube.
  const code_case cases[] = {
      {-101, 106, cube(), {.max_gradation = -1}},
      {-102, 108, cube(), given},
      {-102, 111, with(cube(), [](auto& d) { d.connectB(1, 1) = 26; })},
      {-102, 480, with(cloud, [](auto& d) { d.pos(1, 0) = not_a_number; }), hull},
      {-102, 480, with(cube(), [](auto& d) { d.pos(2, 7) = HUGE_VAL; })},
      {-102, 480, with(grid, [](auto& d) { d.pos(0, 0) = not_a_number; }), given},
      {-102, 397, with(grid, [](auto& d) { d.connectM.append(d.connectM.sub_matrix(0, 0, 4, 1)); }), given},
      {-102, 445, mesh_data(flat_tet(0)), given},
      {-102, 445, with(grid, [](auto& d) { d.pos(0, 13) = not_a_number; }), given},
      {-103, 623, cube(), {.nodes_limit = 25}},
      {-103, 175, wires(), {.nodes_limit = 522}},
      {-103, 190, wires(), {.nodes_limit = 530}},
      {-104, 1008, with_nodes(cube(), {{0.1, 0.3, 0}})},
      {-105, 1010, with_edge(with_edge(cube(), {0.2, 0.4, 0.4}, {0.8, 0.4, 0.4}), {0.4, 0.2, 0.4}, {0.4, 0.8, 0.4})},
      {-106, 1012, with_face(cube(), {0.1, 0.3, -0.2}, {0.1, 0.3, 0.2}, {0.2, 0.35, 0.2}), hull},
      {-107, 485, surface_of(flat_tet(0))},
      {-107, 485, hull_data(slope), hull},
      // Too wide for doubles to measure its enclosing cube: another unit would bring it to size 1, but for a node
      // so close to 0 that it could not be converted.
      {-107, 500,
       with(domain_data(placed(cube_grid(1), 1.5e308, {-0.75e308, -0.75e308, -0.75e308})),
            [](auto& d) {
              // Divided by 1.5e308 this would be about 7e-619, far below the smallest double above
              // 0, so it would turn into 0.
              add_point(d, {1e-310, 0, 0});
            })},
      {-108, 474, mesh_data(flat_tet(1e-14)), given},
      {-109, 849,
       with(cube(),
            [](auto& d) {
              d.background_mesh.push_back({0, 1, 2, 3});
            })},
  };
  for (const code_case& c : cases) expect_raised(c);
}

TEST(run, after_an_error_only_a_given_mesh_comes_back_and_a_refused_one_is_not_counted) {
  const data_type flat = mesh_data(flat_tet(0));
  const struct {
    const char* what;
    data_type given;
    settings_type settings;
    unsigned tets;
  } cases[] = {
      {"domain", with_nodes(cube(), {{0.1, 0.3, 0}}), {}, 0},
      {"hull", with_face(cube(), {0.1, 0.3, -0.2}, {0.1, 0.3, 0.2}, {0.2, 0.35, 0.2}), {.basic_mode = 2}, 0},
      {"given mesh", flat, {.basic_mode = 1}, 1},
      {"given mesh, refused", flat, {.basic_mode = 1, .max_gradation = -1}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const data_type d = meshed(c.given, c.settings);
    ASSERT_TRUE(d.error_raised());
    // The refused mesh differs from the one before it only in its gradation. Its tets are still in
    // connectM, as checked below, but nb_tets stays 0.
    EXPECT_EQ(d.nb_tets, c.tets);
    EXPECT_EQ(d.pos.cols(), c.given.pos.cols());
    if (c.settings.basic_mode == 1) {
      EXPECT_TRUE(d.connectM == c.given.connectM);
    } else {
      EXPECT_TRUE(d.connectM.empty());
      EXPECT_TRUE(std::ranges::all_of(d.ancestors, [](unsigned t) { return t == no_id; }));
      EXPECT_EQ(d.ancestors.size(), d.pos.cols());
    }
  }
}

TEST(run, raises_each_warning) {
  // Without strict constraints the hull recovers nothing.
  const settings_type lax{.strict_constraints_flag = false},
      lax_hull{.basic_mode = 2, .strict_constraints_flag = false};
  const data_type cloud = hull_data(random_points(60));
  const auto add_face = [](data_type& d) { d.connectB.push_back({0, 1, 2}); };
  // `open` loses one triangle, and `mixed` gets one triangle that faces the other way.
  surface open = cube_grid(2), mixed = cube_grid(2);
  open.faces.pop_back();
  std::swap(mixed.faces[5][0], mixed.faces[5][1]);

  // Several of these inputs are errors under strict constraints: the crossing edges raise -105
  // there and only -13 here. The open surface is a warning either way, -12 when strict and -15
  // when lax. A limit equal to the node count of the wires gives a warning for the hull.
  const code_case cases[] = {
      {-11, 755, domain_data(twisted_prism(3, 0.5)), {.refine_flag = false, .nodes_limit = 6}},
      {-11, 755, wires(), {.basic_mode = 2, .nodes_limit = 508}},
      {-12, 1021, with_nodes(cube(), {{0.5, 0.5, 0}}), lax},
      {-12, 1036, with_nodes(cube(), {{2, 0.3, 0.4}})},
      {-12, 1036, domain_data(open)},
      {-13, 1023, with_edge(with_edge(cube(), {0.2, 0.4, 0.4}, {0.8, 0.4, 0.4}), {0.4, 0.2, 0.4}, {0.4, 0.8, 0.4}),
       lax},
      {-13, 1034,
       with(domain_data(twisted_prism(3, 0.5)),
            [](auto& d) {
              d.connectE.push_back({1, 3});
            })},
      {-13, 1034,
       with(domain_data(twisted_prism(3, 0.5)),
            [](auto& d) {
              // Naming node 1 twice makes this face no more than the edge from 1 to 3, and it
              // raises the same code from the same place as that edge.
              d.connectB.push_back({1, 3, 1});
            })},
      {-13, 1043,
       with(cloud,
            [&](auto& d) {
              // The face alone raises -14. With an edge missing as well, the edge is the one
              // reported.
              add_face(d), d.connectE.push_back({0, 1});
            }),
       lax_hull},
      {-14, 1032,
       with(domain_data(twisted_prism(3, 0.5)),
            [](auto& d) {
              d.connectB.push_back({0, 1, 3});
            })},
      {-14, 1041, with(cloud, add_face), lax_hull},
      {-15, 1030, domain_data(open), lax},
      {-15, 1049, domain_data(mixed)},
      {-16, 328, surface_of(flat_tet(1e-3))},
      {-16, 475, mesh_data(flat_tet(1e-3)), {.basic_mode = 1}},
  };
  for (const code_case& c : cases) expect_raised(c);
}

TEST(run, refuses_at_once_a_mesh_that_cannot_fit) {
  const code_case cases[] = {
      {-199, 819, with(cube(), [](auto& d) { d.metrics.resize(26, 1e-5); })},
      {-199, 819, with(cube(), [](auto& d) { d.metrics.resize(26, 1e-300); })},
      {-199, 819, domain_data(ball(2)), {.target_metric = 1e-6}},
      {-199, 819, domain_data(cube_grid(8)), {.target_metric = 1e-6}},
      {-199, 819, domain_data(cube_grid(10)), {.target_metric = 1e-4, .max_gradation = max_double}},
      {-199, 819, domain_data(cube_grid(10)), {.target_metric = 1e-4, .max_gradation = HUGE_VAL}},
  };
  // Taken by value, since each case gets its own callback. Refinement starts at a progress of 0.2,
  // so the callback stops it almost at once.
  for (code_case c : cases) {
    // Should the refinement begin all the same, it must not fill the machine.
    c.settings.interrupt_callback = [](void*, double progress) { return progress > 0.201; };
    expect_raised(c);
    EXPECT_EQ(untouched_inputs(c.data, meshed(c.data, c.settings)), "");
  }
}

// The deepest point is 0.5 from the faces, which is too little for the size to fall from about
// 0.24 to the target. The same target on cube_grid(8) is refused above, because its finer surface
// starts from about 0.15.
TEST(run, meshes_a_domain_too_shallow_for_the_gradation_to_reach_a_tiny_target) {
  const data_type result = meshed(domain_data(cube_grid(5)), {.target_metric = 1e-6});
  EXPECT_EQ(check_mesh(result, {.closed = true, .volume = 1}), "");
}

TEST(run, a_record_can_be_run_again_whatever_the_last_run_left_in_it) {
  const data_type fresh = meshed(cube());
  data_type used = meshed(with_nodes(cube(), {{2, 0.3, 0.4}}), {.compute_Qh_flag = true});
  // Only some inputs are put back. The sizes are longer than the 26 nodes need, a stray colour is
  // added, and the tets, warning and histogram of the last run stay in the record.
  used.pos = cube().pos;
  used.isolated_nodes.clear();
  used.metrics = dense1D<double>(100, 0);
  used.colors.push_back(7);
  const dense2D<unsigned> tets_kept = used.connectM;
  // Takes the values out before the second run, so that a run writing into the array still held by
  // tets_kept would show in the last check.
  const tet_block tets_before = to_elements<4>(tets_kept);

  mesher().run(used);
  EXPECT_EQ(digest(used), digest(fresh));
  EXPECT_STREQ(used.msg_title, "");
  EXPECT_EQ(used.histogram_qh.total_hits(), 0U);
  EXPECT_EQ(to_elements<4>(tets_kept), tets_before);
}

TEST(run, records_over_the_same_arrays_do_not_disturb_each_other) {
  // With room to spare, new nodes would fit into the shared block.
  data_type given = domain_data(cube_grid(4));
  given.pos.reserve(3, 1000);
  // Takes the first two nodes of the first five triangles as edges, so the constraints already lie
  // on the surface.
  given.connectE = given.connectB.sub_matrix(0, 0, 2, 5);
  const data_type before = given;

  data_type first, second;
  first.shallow_copy(given);
  second.shallow_copy(given);
  mesher().run(first);
  mesher({.target_metric = 0.1}).run(second);
  EXPECT_GT(first.pos.cols(), given.pos.cols());
  // The first result is read only after the second run, which has another target and would have
  // left other nodes in any block the two shared.
  EXPECT_EQ(digest(first), digest(meshed(before)));
  EXPECT_EQ(untouched_inputs(before, given), "");
}

TEST(run, the_other_numbering_swaps_two_nodes_of_every_tet_in_every_mode) {
  const data_type inputs[] = {cube(), mesh_data(tet_grid(2, 0.1)), hull_data(random_points(20))};
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    const data_type result = meshed(inputs[mode], {.basic_mode = mode, .default_numbering_flag = false});
    // Stops here if there are no tets, for an empty mesh would show nothing about the numbering.
    ASSERT_NE(result.nb_tets, 0U);
    EXPECT_EQ(check_mesh(result, {.swapped = true}), "");
  }
}

TEST(run, the_edge_histogram_counts_each_edge_once_in_units_of_its_size_but_not_for_a_hull) {
  data_type inputs[] = {cube(), mesh_data(tet_grid(2)), hull_data(lattice_points(2))};
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    inputs[mode].metrics.resize(inputs[mode].pos.cols(), 2);
    const data_type result =
        meshed(inputs[mode], {.basic_mode = mode, .refine_flag = false, .compute_Qh_flag = true, .optim_level = 0});
    EXPECT_EQ(result.histogram_qh.total_hits(), mode == 2 ? 0 : edges_of(result).size());
    // The shortest edges measure 0.5 and the size is 2, hence 0.25. This holds because refinement
    // and optimization are off and add no shorter ones.
    EXPECT_NEAR(result.histogram_qh.min_value, mode == 2 ? 0 : 0.25, 1e-12);
  }
}

}  // namespace
}  // namespace vx7::korvex::test
