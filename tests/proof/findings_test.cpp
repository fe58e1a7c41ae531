// One small case for each fault that a campaign has found.
#include <gtest/gtest.h>

#include "support/shapes.hpp"
#include "support/solids.hpp"

namespace vx7::korvex::test {
namespace {

/// Two bodies, one inside the other, that have nothing in common but their middle node.
volume_mesh bodies_sharing_an_inner_node() {
  constexpr node_id middle = 13;
  volume_mesh mesh = tet_grid(2);
  // The shift of 0.1 keeps the middle node inside the small ball but away from its centre.
  const surface inner = placed(ball(0), 0.2, mesh.points[middle] + vec3{0.1, 0, 0});
  const auto first = static_cast<node_id>(mesh.points.size());
  mesh.points.insert(mesh.points.end(), inner.points.begin(), inner.points.end());
  // Each face of the ball is joined to the middle node. The ball's own nodes have new ids, so
  // these tets share no face with the grid, and comparing faces alone cannot reveal that the two
  // bodies overlap.
  for (const auto& [a, b, c] : inner.faces) mesh.tets.push_back({first + a, first + b, first + c, middle});
  return mesh;
}

TEST(findings, a_given_mesh_that_is_not_valid_is_refused) {
  // In the last case three tets surround the edge from node 3 to node 4. Replacing them by two
  // would create the face 0, 1, 2, which the fourth tet already has, with its tip at node 5 inside
  // the space of the others.
  const struct {
    const char* what;
    volume_mesh mesh;
    const char* title;
  } cases[] = {
      {"a repeated node, with a quality that rounds to above 0",
       {{{0.84624561833020784, 1.1417645053070320, 0.20674179035190948},
         {0.71874498619120963, 0.79831290387295106, 0.81154306868762960},
         {0.49124875015640207, 0.82840536891370420, 0.36731350400539653}},
        {{0, 0, 1, 2}}},
       "NON VALID INITIAL MESH: NULL OR NEGATIVE QUALITY"},
      {"two balls around one node", bodies_sharing_an_inner_node(), "NON-CONFORMAL INITIAL MESH"},
      {"an edge whose removal makes a face of an overlapping tet",
       {{{1, 0, 0}, {-0.5, 0.9, 0}, {-0.5, -0.9, 0}, {0, 0, 1.4}, {0, 0, -1.4}, {0, 0, -1}},
        {{0, 1, 3, 4}, {1, 2, 3, 4}, {2, 0, 3, 4}, {0, 1, 2, 5}}},
       "NON-CONFORMAL INITIAL MESH"},
  };
  for (const auto& c : cases) {
    // The error code is the same for each case, so the title is what tells a bad quality from a
    // mesh that does not conform.
    const mesher::data_type result = run_case{c.what, {.basic_mode = 1}, mesh_data(c.mesh)}.result();
    EXPECT_EQ(result.error_code, -102) << c.what;
    EXPECT_STREQ(result.msg_title, c.title) << c.what;
  }
}

TEST(findings, the_highest_optim_level_comes_to_an_end) {
  // The smoothing of this solid never ceases to gain a little.
  solid_case solid = random_solid(31);
  // The callback counts this down and asks for a stop when it reaches 0, at poll number 20000,
  // which bounds a run that would otherwise go on. The counter must outlive the run, since the
  // settings hold only its address.
  unsigned polls_left = 20000;
  solid.settings.optim_level = 0xFFFFFFFF;
  solid.settings.callback_context = &polls_left;
  solid.settings.interrupt_callback = [](void* left, double) { return --*static_cast<unsigned*>(left) == 0; };
  EXPECT_EQ(check_filling(solid, solid.result()), "");
}

}  // namespace
}  // namespace vx7::korvex::test
