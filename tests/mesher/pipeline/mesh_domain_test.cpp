#include <numeric>

#include "mesher/run_fixture.hpp"

namespace vx7::korvex::test {
namespace {

TEST(mesh_domain, counts_what_was_given_and_what_is_in_the_mesh) {
  data_type given = domain_data(placed(cube_grid(2), 2, {1, 2, 3}));
  const node_id unused = add_point(given, {9, 9, 9});
  given = with_edge(given, {1.5, 2.6, 3.7}, {2.4, 3.3, 4.1});
  given = with_face(given, {4, 2, 3}, {4, 3, 3}, {4, 2, 4});
  given.connectB.push_back({0, 0, 1});
  given.connectB.append(given.connectB.sub_matrix(0, 0, 3, 1));

  const data_type d = meshed(given);
  EXPECT_EQ(check_mesh(d, {.closed = true, .volume = 8}), "");
  EXPECT_EQ((std::array{d.nb_hard_nodes, d.nb_hard_edges, d.nb_hard_faces}), (std::array{31U, 76U, 49U}));
  EXPECT_EQ((std::array{d.nb_enforced_nodes, d.nb_enforced_edges, d.nb_enforced_faces}), (std::array{28U, 73U, 48U}));
  EXPECT_EQ(d.nb_total_nodes - d.nb_nodes, 4U);
  EXPECT_EQ(d.ancestors[unused], no_id);
  EXPECT_EQ(std::to_array(d.bbox_min), (std::array{1.0, 2.0, 3.0}));
  EXPECT_EQ(std::to_array(d.bbox_max), (std::array{4.0, 4.0, 5.0}));
  // Every triangle is half a square, of quality sqrt(3) / (1 + sqrt(2)).
  EXPECT_NEAR(d.max_min_quality, 0.7822, 1e-4);
}

TEST(mesh_domain, counts_the_steiner_nodes_of_the_domain) {
  const data_type d = meshed(domain_data(twisted_prism(3, 0.5)), {.refine_flag = false, .optim_level = 0});
  EXPECT_GT(d.nb_steiner_nodes, 0U);
  EXPECT_EQ(d.nb_total_nodes, 6 + d.nb_steiner_nodes);
}

TEST(mesh_domain, adds_no_node_without_the_refinement) {
  const data_type d = meshed(domain_data(ball(1)), {.refine_flag = false});
  EXPECT_EQ(d.nb_total_nodes, 42 + d.nb_steiner_nodes);
}

// The nodes of an exact sphere make cavities as large as it is, until a node of our own inside breaks them up. In a
// void that node leaves with the void; an island keeps it for the refinement.
TEST(mesh_domain, fills_around_exact_spheres_away_from_the_middle) {
  const surface sphere = placed(ball(3), 0.25, {0.3, 0.3, 0.3});
  for (const bool island : {false, true}) {
    const surface shape = joined(cube_grid(4), island ? sphere : flipped(sphere));
    const data_type d = meshed(domain_data(shape));
    EXPECT_EQ(check_mesh(d, {.closed = true, .volume = island ? 1 : enclosed_volume(shape)}), "") << island;
    EXPECT_EQ(d.nb_subdomains, island ? 2U : 1U);
    EXPECT_EQ(d.warning_code, 0) << d.msg_title;
  }
}

// Closed tets locked against the refinement's insertions leave faces behind that are not Delaunay. In a large domain
// the damage can grow pass by pass, and it shows as slivers where no optimisation follows.
TEST(mesh_domain, does_not_let_slivers_pile_up_in_a_turned_ball) {
  const surface shape = transformed(ball(4), [](const vec3& p) { return rotated(p, {1, 2, 3}, 0.7); });
  const data_type d = meshed(domain_data(shape), {.optim_level = 0});
  EXPECT_EQ(check_mesh(d, {.closed = true, .volume = enclosed_volume(shape)}), "");
  const auto slivers =
      std::count_if(d.shape_qualities.begin(), d.shape_qualities.end(), [](double q) { return q < 0.1; });
  EXPECT_LT(slivers, 0.01 * d.nb_tets);
}

// From 17 faces on, the nodes are meshed in an order of our own.
TEST(mesh_domain, returns_the_sizes_in_the_order_of_the_host_however_the_run_ends) {
  data_type closed = domain_data(ball(1));
  add_point(closed, {5, 5, 5});
  for (node_id n = 0; n < closed.pos.cols(); ++n) closed.metrics.push_back(0.5 + 0.001 * n);
  const data_type open = with(closed, [](auto& d) { d.connectB.resize(3, 79); });
  const struct {
    const char* what;
    data_type result;
  } cases[] = {
      {"success", meshed(closed)},
      {"no need of sizes", meshed(closed, {.refine_flag = false, .optim_level = 0})},
      {"open boundary", meshed(open)},
      {"error", meshed(closed, {.nodes_limit = 3})},
      {"interruption", meshed_impatiently(closed, {})},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.result.metrics.size(), c.result.pos.cols()) << c.what;
    EXPECT_EQ(contents(c.result.metrics.sub_vector(0, closed.pos.cols())), contents(closed.metrics)) << c.what;
  }
}

TEST(mesh_domain, lists_what_lies_outside_in_the_numbering_of_the_host) {
  data_type given = with_nodes(domain_data(cube_grid(2)), {{2, 0.3, 0.4}, {0.3, 0.4, 0.6}});  // 26 and 27
  given.connectE.push_back({0, 27});
  given.connectE.push_back({26, 26});
  given = with_edge(given, {3, 0, 0}, {3, 1, 1});             // 28 and 29
  given = with_face(given, {4, 0, 0}, {4, 1, 0}, {4, 0, 1});  // 30 to 32

  const data_type d = meshed(given);
  EXPECT_EQ(std::set(d.missing_nodes.begin(), d.missing_nodes.end()), (std::set<node_id>{26, 28, 29, 30, 31, 32}));
  EXPECT_EQ(contents(d.missing_edges), std::vector{2U});
  EXPECT_EQ(contents(d.missing_faces), std::vector{48U});
  EXPECT_TRUE(d.intersecting_faces.empty());
  EXPECT_STREQ(d.msg_text,
               "Hard node(s) located outside the domain => node(s) discarded.\nFile = delaunay_th4, line = 1036.");
}

// Each node of a triangle collides with its copies in the others, and only one of them can get in.
TEST(mesh_domain, sets_a_surface_whose_nodes_were_never_merged_aside_without_retrying_it) {
  const data_type given = domain_data(unmerged(ball(2)));
  for (const bool strict : {true, false}) {
    SCOPED_TRACE(strict);
    const watched_run run(given, {.strict_constraints_flag = strict});
    const data_type& d = run.data;
    EXPECT_EQ(d.error_code, strict ? -104 : 0);
    EXPECT_EQ(d.warning_code, strict ? 0 : -12);
    std::vector<unsigned> all_faces(given.connectB.cols());
    std::iota(all_faces.begin(), all_faces.end(), 0U);
    EXPECT_EQ(contents(d.intersecting_faces), all_faces);
    EXPECT_GE(d.missing_nodes.size(), given.pos.cols() - 162);
    EXPECT_EQ(check_mesh(d), "");
    // The recovery would otherwise go round and round, polling the host each time.
    EXPECT_LT(run.progress.size(), 200U);
  }
}

TEST(mesh_domain, names_the_faces_that_intersect_also_after_an_error) {
  const data_type given =
      with_face(with_face(domain_data(cube_grid(2)), {0.2, 0.2, 0.4}, {0.8, 0.2, 0.4}, {0.4, 0.8, 0.4}),
                {0.4, 0.4, 0.2}, {0.4, 0.3, 0.7}, {0.5, 0.4, 0.7});
  for (const bool strict : {true, false}) {
    const data_type d = meshed(given, {.strict_constraints_flag = strict});
    EXPECT_EQ(d.error_raised(), strict);
    EXPECT_EQ(contents(d.intersecting_faces), (std::vector{48U, 49U}));
    // Where the tets are dropped, so are their volume and subdomains.
    EXPECT_EQ(check_mesh(d, {.volume = strict ? 0 : 1}), "");
  }
}

}  // namespace
}  // namespace vx7::korvex::test
