#include "mesher/run_fixture.hpp"

namespace vx7::korvex::test {
namespace {

constexpr settings_type hull{.basic_mode = 2};

data_type cloud_in_a_cube() {
  return with_nodes(hull_data(lattice_points(1)), placed(surface{random_points(30), {}}, 0.6, {0.2, 0.2, 0.2}).points);
}

TEST(mesh_hull, fills_the_hull_of_the_hard_nodes_and_leaves_the_others_out) {
  data_type given = cloud_in_a_cube();
  const node_id unused = add_point(given, {5, 5, 5});
  const data_type d = meshed(given, hull);
  EXPECT_EQ(check_mesh(d, {.volume = 1}), "");
  EXPECT_EQ(d.warning_code, 0);
  EXPECT_EQ(d.pos, given.pos);
  EXPECT_EQ(d.ancestors[unused], no_id);
  EXPECT_EQ((std::array{d.nb_hard_nodes, d.nb_enforced_nodes, d.nb_nodes}), (std::array{38U, 38U, 38U}));

  given.isolated_nodes.clear();
  EXPECT_EQ(contents(meshed(given, hull).ancestors), std::vector(39, no_id));
}

TEST(mesh_hull, strict_constraints_win_back_what_the_enclosing_cube_took) {
  const data_type given = hull_data(random_points(400));
  const data_type strict = meshed(given, hull),
                  lax = meshed(given, {.basic_mode = 2, .strict_constraints_flag = false});
  EXPECT_EQ(check_mesh(strict), "");
  EXPECT_GT(strict.volume, lax.volume * (1 + 1e-6));
}

TEST(mesh_hull, returns_the_sizes_as_given_and_takes_no_notice_of_them) {
  data_type given = cloud_in_a_cube();
  for (node_id n = 0; n < given.pos.cols(); ++n) given.metrics.push_back(0.01 * (n % 7));
  const data_type d = meshed(given, hull);
  EXPECT_EQ(contents(d.metrics), contents(given.metrics));
  EXPECT_EQ(d.connectM, meshed(cloud_in_a_cube(), hull).connectM);
}

TEST(mesh_hull, recovers_a_hard_edge_only_under_strict_constraints) {
  // The edge passes through the triangle of the other three nodes.
  const data_type given = with_edge(hull_data({{1, 0, 0}, {-0.5, 0.9, 0}, {-0.5, -0.9, 0}}), {0, 0, 2}, {0, 0, -2});
  for (const bool strict : {true, false}) {
    const data_type d = meshed(given, {.basic_mode = 2, .strict_constraints_flag = strict});
    EXPECT_EQ(d.nb_tets, strict ? 3U : 2U);
    EXPECT_EQ(d.missing_edges.empty(), strict);
    EXPECT_EQ(d.warning_code, strict ? 0 : -13);
  }
}

TEST(mesh_hull, accepts_nodes_and_edges_that_collide) {
  const data_type corners = hull_data(lattice_points(1));
  const data_type twin = with_nodes(corners, {{1, 1, 1}});
  const data_type crossing = with(corners, [](auto& d) { d.connectE = to_matrix(edge_list{{0, 7}, {1, 6}}); });
  for (const data_type& given : {twin, crossing}) {
    const data_type d = meshed(given, hull);
    EXPECT_EQ(d.error_code + d.warning_code, 0);
    EXPECT_STREQ(d.msg_title, "");
    EXPECT_EQ(d.missing_nodes.size() + d.missing_edges.size(), 1U);
    EXPECT_EQ(check_mesh(d, {.volume = 1}), "");
  }
}

}  // namespace
}  // namespace vx7::korvex::test
