/*
 * Runs the whole regularization on a deliberately poor mesh and checks what it improves, what each
 * option lets it change and what it must leave alone. The fixture builds the mesh, gives it sizes
 * and a weight, and checks after each run that the mesh is sound and fills the same volume. Most
 * tests then compare the engine with the input, by node slot or tet id, to see what was moved,
 * added, removed or reconnected. The last test calls the pass over single elements directly, on a
 * triangulation without colours.
 */
#include "mesher/optim/delaunay_th4_reg.hpp"
#include "mesher/optim/selection.hpp"
#include "optim_fixture.hpp"

namespace vx7::korvex::test {
namespace {

constexpr regularize_options everything{.levels = 6,
                                        .smoothing = true,
                                        .inserting = true,
                                        .removing = true,
                                        .shell_remeshing = true,
                                        .extra_iterations = 3};

/// A grid with badly placed extra nodes, too coarse for its sizes at x = 0 and too fine at x = 1.
struct poor_mesh : optim_fixture {
  static volume_mesh build() {
    volume_mesh mesh = tet_grid(4, 0.16);
    // Cuts 30 of the 384 grid tets. The weight of 0.02 leaves one of the four pieces a fiftieth of
    // the volume. A cut reuses its own index and appends the other three tets, so the indices
    // still to come stay those of grid tets.
    for (std::size_t t = 0; t < 384; t += 13) mesh = with_node_in_tet(mesh, t, {0.02, 0.3, 0.6});
    return mesh;
  }

  poor_mesh() : optim_fixture(build(), 0, {.smooth_sizes = true, .topo_scoring = true}) {
    // The sizes run from 0.15 to 0.45 over a grid spacing of about 0.25. They must be set here,
    // since the fixture loads the mesh with size 0.
    set_sizes([](const vec3& p) { return 0.15 + 0.3 * p.x; });
    ctx.weight = 0.6;
  }

  // The budget is a copy that the run draws on, and what is left of it is returned.
  node_budget run(const regularize_options& options, node_budget budget = node_budget::unlimited()) {
    regularize(ctx, options, budget);
    EXPECT_EQ(faults(), "");
    return budget;
  }
};

TEST(regularize, improves_a_poor_mesh) {
  poor_mesh f;
  f.run(everything);
  EXPECT_LT(f.first_min_quality, 0.03);
  EXPECT_GT(f.engine.min_quality(), 0.3);
}

TEST(regularize, does_just_what_each_flag_allows) {
  struct effects {
    bool moved, added, removed, reconnected;
    bool operator==(const effects&) const = default;
  };
  // Without a flag, or with no levels, nothing may change. Smoothing alone keeps the tets as they
  // are, whereas adding or removing a node necessarily reconnects.
  const std::pair<regularize_options, effects> cases[] = {
      {{.levels = 4}, {false, false, false, false}},
      {{.levels = 0, .smoothing = true, .shell_remeshing = true}, {false, false, false, false}},
      {{.levels = 4, .smoothing = true}, {true, false, false, false}},
      {{.levels = 4, .inserting = true}, {false, true, false, true}},
      {{.levels = 4, .removing = true}, {false, false, true, true}},
      {{.levels = 4, .shell_remeshing = true}, {false, false, false, true}},
  };
  const volume_mesh given = poor_mesh::build();
  for (const auto& row : cases) {
    poor_mesh f;
    f.run(row.first);
    effects seen{false, false, false, f.live_block() != given.tets};
    for (node_id n = 0; n < f.engine.node_slots(); ++n) {
      // Slots past the given points are new nodes. No case both inserts and removes, so a freed
      // slot that is taken again cannot blur this.
      const bool old = n < given.points.size();
      seen.moved |= old && f.engine.pos[n] != given.points[n];
      seen.removed |= old && !f.engine.in_mesh(n);
      seen.added |= !old && f.engine.in_mesh(n);
    }
    EXPECT_EQ(seen, row.second) << "case " << &row - cases;
  }
}

TEST(regularize, spends_the_budget_and_no_more) {
  for (const std::size_t allowed : {0, 1, 7}) {
    poor_mesh f;
    const std::size_t before = f.engine.nodes_in_mesh();
    EXPECT_TRUE(f.run({.levels = 4, .inserting = true}, node_budget(allowed)).exhausted());
    // Insertion alone must use up the budget, one node for each unit.
    EXPECT_EQ(f.engine.nodes_in_mesh(), before + allowed);

    poor_mesh g;
    const node_budget left = g.run(everything, node_budget(allowed));
    // Here removals lower the count, so only a bound holds: with 7 allowed, 7 spent and 3 removed,
    // the sum is before + 4. A removal must not pay for a further insertion.
    EXPECT_LE(g.engine.nodes_in_mesh() + left.left(), before + allowed);
  }
}

TEST(regularize, leaves_outside_tets_and_inner_hard_entities_alone) {
  poor_mesh f;
  std::vector<std::pair<tet_id, tetra>> outside;
  for (const tet_id t : f.live_tets()) {
    const tetra& nodes = f.engine.tets[t];
    // No hard face protects these.
    if (std::ranges::all_of(nodes, [&](node_id n) { return f.engine.pos[n].z < 0.3; })) {
      f.engine.colors[t] = outside_color;
      outside.emplace_back(t, nodes);
    }
    if (t % 41 == 0) f.engine.hard.add_hard_faces(face_list{tetra_face_nodes(nodes, 1)}, twins::ignore);
    if (t % 41 == 13) f.engine.hard.add_hard_edges(edge_list{tetra_edge_nodes(nodes, 1)}, twins::ignore);
  }
  f.engine.insert_mode = insertion_mode::keep_faces_and_edges;
  // The fixture took its volume before the tets were coloured, and the check in each run compares
  // with this value.
  f.volume = f.engine.volume6() / 6;
  const point_list points(f.engine.pos.begin(), f.engine.pos.end());

  f.run(everything);
  // More than ten new slots show that the run did real work around the protected parts.
  EXPECT_GT(f.engine.node_slots(), points.size() + 10);
  for (const node_id n : f.engine.hard.nodes.to_list()) EXPECT_EQ(f.engine.pos[n], points[n]);
  for (const auto& [t, nodes] : outside) {
    EXPECT_EQ(f.engine.tets[t], nodes);
    for (const node_id n : nodes) EXPECT_EQ(f.engine.pos[n], points[n]);
  }
}

TEST(regularize, splits_clamped_edges_and_all_hard_tets_on_request) {
  // In a single tet every edge is on the hull, so there is no clamped edge to split, and only a
  // node inside can help. In the spindle it is the axis that joins two boundary nodes through the
  // inside.
  const volume_mesh single_tet{tet_grid(1).points, {tet_grid(1).tets[0]}};
  for (const volume_mesh& mesh : {spindle(5, 0.5, -0.5), single_tet, tet_grid(2)}) {
    for (const bool unclamp : {false, true}) {
      optim_fixture f(mesh);
      node_budget budget = node_budget::unlimited();
      regularize(f.ctx, {.levels = 1, .inserting = true, .no_clamped_edges = unclamp}, budget);
      EXPECT_EQ(f.faults(), "");

      std::vector<edge_code> clamped;
      get_clamped_edges(f.ctx, clamped);
      tet_list all_hard = f.live_tets();
      keep_all_hard_edge_tets(f.engine, all_hard);
      // Without the request at least one of the lists must keep an entry, which shows that each
      // mesh has something to split.
      EXPECT_EQ(clamped.empty() && all_hard.empty(), unclamp) << mesh.tets.size() << " tets";
    }
  }
}

TEST(regularize, does_nothing_in_a_stopped_run) {
  poor_mesh f;
  f.engine.task.raise(messages::interrupted);
  f.run(everything);
  EXPECT_EQ(f.live_block(), poor_mesh::build().tets);
}

TEST(regularize_elements, works_on_uncoloured_tets_and_drops_those_it_rewrote) {
  engine_fixture f;
  f.triangulate(random_points(60));
  optim_context ctx(f.engine, f.engine.task);
  // Copied by tet id before the pass, because an id may hold other nodes afterwards. Ids still
  // listed must have kept theirs.
  const std::vector<tetra> before(f.engine.tets.begin(), f.engine.tets.end());
  tet_list tets = f.live_tets();
  const std::size_t listed = tets.size();

  EXPECT_GT(regularize_elements(ctx, tets, edge_pass::removals(1.01)), 2);
  EXPECT_LT(tets.size(), listed);
  for (const tet_id t : tets) EXPECT_EQ(f.engine.tets[t], before[t]);
  EXPECT_EQ(check_store(f.engine), "");
}

}  // namespace
}  // namespace vx7::korvex::test
