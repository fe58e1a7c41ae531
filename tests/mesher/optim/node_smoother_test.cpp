/*
 * Smooths the one inner node of a starred icosahedron and compares the returned gain, the position
 * and the size with what symmetry or a linear field predicts. A gain of exactly 1 stands for a
 * node left in place.
 */
#include "mesher/optim/node_smoother.hpp"

#include "optim_fixture.hpp"

namespace vx7::korvex::test {
namespace {

constexpr node_id centre = 12;
// About 0.46 from the origin, within the inscribed radius of about 0.79, so every tet of the star
// starts out positive.
constexpr vec3 off_centre{0.4, 0.2, -0.1};

double smooth_centre(optim_fixture& f) { return f.ctx.smoother.smooth_nodes({&centre, 1}, f.ctx.rule()); }

TEST(node_smoother, brings_a_node_back_to_the_centre_of_its_ball) {
  optim_fixture f(starred_icosahedron(off_centre));
  const double gain = smooth_centre(f);
  EXPECT_GT(gain, 1.2);
  EXPECT_DOUBLE_EQ(gain, f.engine.min_quality() / f.first_min_quality);
  for (int i = 0; i < 10; ++i) smooth_centre(f);
  EXPECT_LT(norm(f.engine.pos[centre]), 0.05);
  EXPECT_EQ(f.faults(), "");
}

TEST(node_smoother, passes_over_nodes_on_the_boundary_or_out_of_the_mesh) {
  optim_fixture f(starred_icosahedron(off_centre));
  // Nodes 0 and 5 are on the hull, and the added node has a slot but no tet.
  const node_list nodes{0, 5, f.engine.add_node({}, 0)};
  EXPECT_EQ(f.ctx.smoother.smooth_nodes(nodes, f.ctx.rule()), 1);
  EXPECT_EQ(f.engine.compute_qualities(), f.first_min_quality);
}

TEST(node_smoother, keeps_away_from_a_repulsive_point) {
  optim_fixture f(starred_icosahedron(off_centre), 1);
  // One repulsive point sits at the origin, just where smoothing would take the node, and its size
  // of 1 exceeds the distance of 0.46. The other is too far away to matter.
  f.engine.rebuild_node_tree(node_list{f.engine.add_node({}, 1), f.engine.add_node({9, 9, 9}, 1)});
  EXPECT_EQ(smooth_centre(f), 1);
  EXPECT_EQ(f.engine.pos[centre], off_centre);
  EXPECT_EQ(f.faults(), "");
}

TEST(node_smoother, carries_the_size_along_a_linear_field_when_asked_to) {
  const auto field = [](const vec3& p) { return 1 + 0.5 * p.x - 0.2 * p.z; };
  for (const bool smooth_sizes : {false, true}) {
    optim_fixture f(starred_icosahedron(off_centre), 0, {.smooth_sizes = smooth_sizes});
    f.set_sizes(field);
    f.ctx.weight = 0.6;
    EXPECT_GT(smooth_centre(f), 1.1);
    // The size starts at 1 + 0.2 + 0.02 = 1.22. Linear interpolation reproduces a linear field, so
    // a size that is carried along matches the field at the new position to rounding.
    EXPECT_NEAR(f.engine.sizes[centre], field(smooth_sizes ? f.engine.pos[centre] : off_centre), 1e-12);
  }
}

TEST(node_smoother, is_not_held_back_by_a_neighbour_without_a_size) {
  optim_fixture sized(starred_icosahedron(off_centre), 1, {.smooth_sizes = true});
  optim_fixture holed(starred_icosahedron(off_centre), 1, {.smooth_sizes = true});
  // A size of 0 stands for none. The gains must agree exactly, so the hole may neither stop the
  // move nor alter it.
  holed.engine.sizes[3] = 0;
  EXPECT_EQ(smooth_centre(holed), smooth_centre(sized));
}

}  // namespace
}  // namespace vx7::korvex::test
