// Each way in which a host can steer the sizes, judged by the edges of the mesh that it gets back.
#include <gtest/gtest.h>

#include "support/mesh_check.hpp"
#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

constexpr vec3 centre{0.5, 0.5, 0.5};

/// A run on the unit cube, whose own faces ask for a size of about 0.24.
struct cube_run {
  /// Adds a background over the box from (-0.1, -0.1, -0.1) to (x_end, 1.1, 1.1).
  template <class Field>
  void add_background(double x_end, Field size_at) {
    volume_mesh box = tet_grid(2, 0.1);
    // The shift must come before the loop below, which appends the points in order and so gives
    // box node k the index of the old column count plus k.
    for (node_id& n : flat_ids(box.tets)) n += static_cast<node_id>(data.pos.cols());
    for (const vec3& p : box.points) {
      const vec3 q = vec3{(x_end + 0.1) * p.x, 1.2 * p.y, 1.2 * p.z} - vec3{0.1, 0.1, 0.1};
      add_node(q, size_at(q));
    }
    data.background_mesh = to_matrix(box.tets);
  }

  node_id add_node(const vec3& p, double size) {
    // Pads the sizes with 0 up to the present node count, so that the new size lands in the slot
    // of the node appended next.
    data.metrics.resize(data.pos.cols(), 0);
    data.metrics.push_back(size);
    data.pos.push_back(std::array{p.x, p.y, p.z});
    return static_cast<node_id>(data.pos.cols() - 1);
  }

  cube_run& run(int expected_warning = 0) {
    mesher(settings).run(data);
    EXPECT_EQ(data.error_code, 0);
    EXPECT_EQ(data.warning_code, expected_warning);
    EXPECT_EQ(check_mesh(data, {.closed = true, .volume = 1}), "");
    return *this;
  }

  /// The mean length of the edges whose middle is within `radius` of `where`.
  double edge_length_near(const vec3& where, double radius) const {
    const point_list pos = to_points(data.pos);
    // An edge counts once for each tet around it, so the mean is weighted. With no edge in range
    // the result is 0 / 0, a NaN, which fails the comparisons made with it.
    double sum = 0, count = 0;
    for (const tetra& t : to_elements<4>(data.connectM)) {
      for (unsigned i = 0; i < 4; ++i) {
        for (unsigned j = 0; j < i; ++j) {
          if (distance((pos[t[i]] + pos[t[j]]) / 2, where) > radius) continue;
          sum += distance(pos[t[i]], pos[t[j]]);
          ++count;
        }
      }
    }
    return sum / count;
  }

  /// Whether the edges there are of about that size.
  testing::AssertionResult has_size(const vec3& where, double size) const {
    // The radius is at least 0.12, so that small sizes still find enough edges. For 0.24 the
    // accepted lengths run from 0.192 to 0.312.
    const double length = edge_length_near(where, std::max(size, 0.12));
    return testing::AssertionResult(length > 0.8 * size && length < 1.3 * size) << "the edges measure " << length;
  }

  double distance_to_mesh_nodes(const vec3& p) const {
    const point_list pos = to_points(data.pos);
    double nearest = max_double;
    for (node_id n = 0; n < pos.size(); ++n) {
      // Nodes without an ancestor are in no tet. A repulsive point is itself in pos, and without
      // this test the distance would be 0.
      if (data.ancestors[n] != no_id) nearest = std::min(nearest, distance(p, pos[n]));
    }
    return nearest;
  }

  mesher::settings_type settings;
  // Five cells per side give 152 surface nodes, with edges of 0.2 and diagonals of about 0.28.
  mesher::data_type data = domain_data(cube_grid(5));
};

TEST(size_control, the_boundary_sets_the_size_by_default) { EXPECT_TRUE(cube_run().run().has_size(centre, 0.24)); }

TEST(size_control, the_target_is_approached_as_fast_as_the_gradation_allows) {
  cube_run steep, gentle;
  steep.settings.target_metric = gentle.settings.target_metric = 0.09;
  steep.settings.max_gradation = 1;
  gentle.settings.max_gradation = 0.1;
  EXPECT_TRUE(steep.run().has_size(centre, 0.09));
  // The centre is 0.5 from the faces, and the size can fall by log1p(0.1) = 0.095 per unit of
  // depth, so it only gets down to about 0.19. A gradation of 1 allows a fall of 0.35, more than
  // the 0.15 needed.
  EXPECT_TRUE(gentle.run().has_size(centre, 0.24 - 0.5 * std::log1p(0.1)));
}

TEST(size_control, the_default_background_overrules_the_target) {
  cube_run r;
  r.settings.target_metric = 0.09;
  r.settings.use_default_background_mesh_flag = true;
  EXPECT_TRUE(r.run().has_size(centre, 0.24));
}

TEST(size_control, a_node_with_a_size_refines_its_surroundings) {
  cube_run r;
  const vec3 spot{0.3, 0.3, 0.3};
  r.data.isolated_nodes.push_back(r.add_node(spot, 0.02));
  r.run();
  EXPECT_LT(r.edge_length_near(spot, 0.05), 0.1);
  EXPECT_TRUE(r.has_size({0.75, 0.75, 0.75}, 0.24));
}

TEST(size_control, a_background_is_followed) {
  cube_run r;
  const auto field = [](const vec3& p) { return 0.08 + 0.15 * p.x; };
  r.add_background(1.1, field);
  r.settings.target_metric = 5;
  r.run();
  for (const double x : {0.25, 0.5, 0.75}) EXPECT_TRUE(r.has_size({x, 0.5, 0.5}, field({x, 0, 0}))) << x;
}

TEST(size_control, the_target_holds_beyond_a_partial_background) {
  cube_run r;
  r.add_background(0.4, [](const vec3&) { return 0.09; });
  r.settings.target_metric = 0.13;
  r.settings.max_gradation = 2;
  r.run();
  EXPECT_TRUE(r.has_size({0.25, 0.5, 0.5}, 0.09));
  EXPECT_TRUE(r.has_size({0.65, 0.5, 0.5}, 0.13));
}

TEST(size_control, an_invalid_background_is_an_error) {
  cube_run r;
  r.add_background(1.1, [](const vec3&) { return 0.1; });
  // Swapping two nodes of one tet turns it inside out. The mesher is then called directly, because
  // cube_run::run expects a run without an error.
  std::swap(r.data.background_mesh(0, 7), r.data.background_mesh(1, 7));
  mesher().run(r.data);
  EXPECT_EQ(r.data.error_code, -109);
  EXPECT_EQ(r.data.nb_tets, 0U);
}

TEST(size_control, nodes_keep_away_from_a_repulsive_point_that_has_a_size) {
  for (const double size : {0.0, 0.6}) {
    cube_run r;
    r.data.repulsive_points.push_back(r.add_node(centre, size));
    // Both directions are checked: with size 0 some mesh node must come within 0.25 of the point,
    // so being listed as repulsive has no such effect alone.
    EXPECT_EQ(r.run().distance_to_mesh_nodes(centre) > 0.25, size > 0);
  }
}

TEST(size_control, the_nodes_limit_holds_and_is_reported) {
  cube_run r;
  r.settings.target_metric = 0.09;
  // The surface already takes 152 nodes, so 38 are left for the inside, far fewer than the target
  // asks for. The lower bound checks that most of them are used.
  r.settings.nodes_limit = 190;
  r.run(-11);
  EXPECT_LE(r.data.nb_nodes, 190U);
  EXPECT_GT(r.data.nb_nodes, 175U);
}

}  // namespace
}  // namespace vx7::korvex::test
