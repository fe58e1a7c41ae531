/*
 * Runs the mesher on input where some nodes have size 0 or no size entry, and checks the sizes
 * returned in d.metrics. Two tests sample the linear field linear_size, which linear interpolation
 * reproduces up to rounding.
 */
#include "mesher/run_fixture.hpp"

namespace vx7::korvex::test {
namespace {

double linear_size(const vec3& p) { return 0.3 + 0.1 * p.x + 0.05 * p.z; }

TEST(missing_sizes, are_interpolated_between_the_sized_nodes_around_unless_there_is_a_target) {
  const volume_mesh mesh = tet_grid(4, 0.1);
  const auto is_inner = [](const vec3& p) { return min_coordinate(p) > 0 && max_coordinate(p) < 1; };
  data_type given = mesh_data(mesh);
  for (const vec3& p : mesh.points) given.metrics.push_back(is_inner(p) ? 0 : linear_size(p));

  // In the unit cube linear_size is at least 0.3, so a target of 0.2 cannot be mistaken for an
  // interpolated size.
  for (const double target : {0.0, 0.2}) {
    const data_type d = meshed(given, {.basic_mode = 1, .optim_level = 0, .target_metric = target});
    for (node_id n = 0; n < mesh.points.size(); ++n) {
      const vec3& p = mesh.points[n];
      EXPECT_NEAR(d.metrics[n], target > 0 && is_inner(p) ? target : linear_size(p), 1e-9) << n;
    }
  }
}

TEST(missing_sizes, a_target_is_bounded_by_the_gradation) {
  constexpr node_id middle = 13;
  data_type given = mesh_data(tet_grid(2));
  given.metrics.resize(27, 0.1);
  given.metrics[middle] = 0;
  const data_type d = meshed(given, {.basic_mode = 1, .optim_level = 0, .target_metric = 9, .max_gradation = 0.2});
  // The centre is 0.5 away from its nearest neighbours, so their 0.1 may grow to 0.1 + 0.5 *
  // ln(1.2), about 0.191, far below the target of 9.
  EXPECT_NEAR(d.metrics[middle], 0.1 + 0.5 * std::log1p(0.2), 1e-12);
}

TEST(missing_sizes, a_hard_node_without_one_takes_it_from_the_boundary) {
  data_type given = with_nodes(domain_data(ball(0)), {{0.1, 0.2, -0.1}});
  // Only the ball's nodes 0 to 11 get an entry; the hard node, number 12, has none.
  for (const vec3& p : ball(0).points) given.metrics.push_back(linear_size(p));
  const data_type d = meshed(given, {.refine_flag = false});
  EXPECT_NEAR(d.metrics[12], linear_size({0.1, 0.2, -0.1}), 1e-9);
}

}  // namespace
}  // namespace vx7::korvex::test
