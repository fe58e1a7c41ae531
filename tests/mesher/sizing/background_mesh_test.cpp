/*
 * Checks when setup_background_mesh accepts a tet mesh as a source of sizes, and what an installed
 * one keeps. The nodes go into the engine first, because the tets passed in refer to engine ids;
 * has_background and size_locator then show the outcome. The second test hands the engine its own
 * tets and changes a node afterwards, to show that the lookup still sees the earlier state.
 */
#include "mesher/sizing/background_mesh.hpp"

#include <gtest/gtest.h>

#include "mesher/sizing/hard_node_sizes.hpp"
#include "support/engine_fixture.hpp"

namespace vx7::korvex::test {
namespace {

TEST(background_mesh, is_installed_only_when_it_is_sound_and_meets_the_domain) {
  using enum background_result;
  const volume_mesh cube = tet_grid(1);
  const auto with_tet = [&](const tetra& t) {
    volume_mesh mesh = cube;
    mesh.tets.push_back(t);
    return mesh;
  };
  const tetra& first = cube.tets[0];
  const struct {
    const char* name;
    volume_mesh mesh;
    background_result expected;
  } cases[] = {
      {"touching the domain", placed(cube, 1, {1, 0, 0}), installed},
      {"beside it", placed(cube, 1, {1.001, 0, 0}), unused},
      {"over it", cube, installed},
      {"flat",
       transformed(cube,
                   [](vec3 p) {
                     return vec3{p.x, p.y, 0};
                   }),
       invalid},
      {"infinite",
       transformed(cube,
                   [](vec3 p) {
                     return p.x > 0 ? vec3{INFINITY, p.y, p.z} : p;
                   }),
       invalid},
      {"an inverted tet", with_tet({first[1], first[0], first[2], first[3]}), invalid},
      {"a tet twice", with_tet(first), invalid},
  };
  engine_fixture f;  // One for all, since each call must also drop what the last one installed.
  for (const auto& c : cases) {
    tet_block tets = c.mesh.tets;
    // The ids must be shifted before the nodes are added, while node_slots is still the id that
    // the first new node will get.
    for (node_id& n : flat_ids(tets)) n += f.engine.node_slots();
    for (const vec3& p : c.mesh.points) f.engine.add_node(p, 1);
    const box3 domain{{0, 0, 0}, {1, 1, 1}};
    EXPECT_EQ(setup_background_mesh(f.engine, tets, std::vector<color_id>(tets.size()), domain), c.expected) << c.name;
    // This must be false after a refused or unused mesh even when the case before it installed
    // one, as "over it" does right before "flat".
    EXPECT_EQ(f.engine.has_background(), c.expected == installed) << c.name;
  }
}

TEST(background_mesh, made_of_the_mesh_itself_does_not_follow_its_free_nodes) {
  engine_fixture f;
  delaunay_mgr& engine = f.engine;
  f.load(tet_grid(2), 1);
  const node_id centre = 13;
  engine.sizes[centre] = 3;
  ASSERT_EQ(setup_background_mesh(engine, engine.tets, engine.colors, engine.bbox), background_result::installed);
  // Of the 27 grid nodes the centre is the one off the boundary, whose faces load made hard. The
  // 28th slot is its copy for the background.
  EXPECT_EQ(engine.node_slots(), 28U);

  // The sizes are then computed afresh, and the optimisation moves the node.
  compute_hard_node_sizes(engine, {}, {}, std::vector<double>(27, 1));
  engine.pos[centre] = {0.6, 0.6, 0.6};
  tet_id hint = no_id;
  // The point is halfway between the node at {0, 0.5, 0.5}, now of size 1, and the centre as it
  // was at installation, of size 3, hence (1 + 3) / 2 = 2.
  EXPECT_NEAR(engine.size_locator().interpolate_metric({0.25, 0.5, 0.5}, hint).value_or(0), 2, 1e-12);
}

}  // namespace
}  // namespace vx7::korvex::test
