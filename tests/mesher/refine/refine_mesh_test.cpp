#include "mesher/refine/refine_mesh.hpp"

#include <gtest/gtest.h>

#include <set>

#include "mesher/refine/front_points.hpp"
#include "mesher/refine/refinement_front.hpp"
#include "mesher/sizing/background_mesh.hpp"
#include "support/engine_fixture.hpp"
#include "support/mesh_check.hpp"

namespace vx7::korvex::test {
namespace {

struct refinement_fixture : engine_fixture {
  refinement_fixture() { context.long_edge_flag = context.cluster_flag = false; }

  /// The Delaunay mesh of a sphere, with tets outside it as in a run. Its surface needs no recovery.
  void load_ball(double size) {
    triangulate(ball(2));
    for (const tet_id t : live_tets()) {
      if (engine.hard.all_nodes_hard(engine.tets[t])) engine.colors[t] = 0;
    }
    engine.update_node_tetras();
    engine.insert_mode = insertion_mode::keep_faces;
    set_sizes([&](const vec3&) { return size; });
  }

  /// Returns the number of nodes made.
  std::size_t refine() {
    const mesh_demands demands{.volume = engine.volume6() / 6};
    const std::size_t before = engine.node_slots();
    refine_mesh(engine, context, engine.task.stage_subtask(stage::refinement));
    EXPECT_EQ(check_store(engine, demands), "");
    EXPECT_EQ(engine.locked_tets, nullptr);
    return engine.node_slots() - before;
  }

  /// The metric lengths of the edges of a tet that are not hard.
  std::multiset<double> inner_lengths(tet_id t) const {
    std::multiset<double> lengths;
    for (unsigned k = 0; k < 6; ++k) {
      const edge2 e = engine.edge_nodes({t, k});
      if (engine.in_domain(t) && !engine.hard.has_edge(e)) lengths.insert(engine.edge_length_ratio(e[0], e[1]));
    }
    return lengths;
  }

  bool is_coarse(tet_id t) const {
    const std::multiset<double> lengths = inner_lengths(t);
    return lengths.upper_bound(context.length_upper_bound) != lengths.end();
  }

  refine_context context{engine.settings};
};

/// Follows the front through passes that insert nodes at random, and compares it with one worked out from scratch.
/// Once the lock is lifted, the nodes also fall into closed tets, but never into those outside.
void check_front_of_each_pass(refinement_fixture& f, bool lock_lifted) {
  delaunay_mgr& engine = f.engine;
  const double volume = engine.volume6() / 6;
  refinement_front front(engine, f.context);
  if (lock_lifted) front.lift_lock();
  std::set<tetra> given_up;
  const auto is_open = [&](tet_id t) { return f.is_coarse(t) && !given_up.contains(engine.tets[t]); };
  dice rolls(1);
  for (int pass = 0;; ++pass) {
    front.prepare_refine_pass({});
    face_code_list expected;
    for (tet_id t = 0; t < engine.tet_slots(); ++t) {
      ASSERT_EQ(front.closed_tets().contains(t), !engine.is_deleted(t) && !is_open(t)) << t;
      for (unsigned side = 0; side < 4 && is_open(t); ++side) {
        if (!is_open(engine.across({t, side}))) expected.emplace_back(t, side);
      }
    }
    std::stable_sort(expected.begin(), expected.end(), [&](face_code a, face_code b) {
      return smallest_first(engine.face_nodes(a))[0] < smallest_first(engine.face_nodes(b))[0];
    });
    ASSERT_EQ(front.faces(), expected);
    if (expected.empty()) break;

    for (const face_code face : expected) given_up.insert(engine.tets[face.tet()]);
    engine.locked_tets = &front.locked_tets();
    // Then the front gives up, pass by pass.
    for (int i = 0; i < (pass < 10 ? 30 : 0); ++i) {
      const node_id node = engine.add_node(rolls.point(-0.55, 0.55), 0.3);
      engine.insert_node(node, {.octree = true, .written = front.written_tets()});
    }
  }
  engine.locked_tets = nullptr;
  EXPECT_EQ(check_store(engine, {.volume = volume}), "");
}

TEST(refinement_front, keeps_track_of_rewritten_freed_and_refilled_slots) {
  for (const auto& [with_background, lock_lifted] : {std::pair{false, false}, {true, false}, {false, true}}) {
    refinement_fixture f;
    f.load_ball(0.3);
    // More free slots than one pass fills.
    tet_list spare(250);
    for (tet_id& t : spare) t = f.engine.new_tetra({0, 1, 2, 3}, 0, 0);
    for (const tet_id t : spare) f.engine.remove_tetra(t);
    if (with_background) {
      volume_mesh around = placed(tet_grid(2, 0.1), 4, {-2, -2, -2});
      for (node_id& n : flat_ids(around.tets)) n += f.engine.node_slots();
      for (const vec3& p : around.points) f.engine.add_node(p, 0.3);
      ASSERT_EQ(setup_background_mesh(f.engine, around.tets, std::vector<color_id>(48), f.engine.bbox),
                background_result::installed);
    }
    check_front_of_each_pass(f, lock_lifted);
  }
}

// Where the boundary could not be recovered, nothing but the lock keeps the cavities in the domain.
TEST(refinement_front, still_locks_the_outside_once_the_lock_is_lifted) {
  refinement_fixture f;
  f.load_ball(0.3);
  delaunay_mgr& engine = f.engine;
  engine.insert_mode = insertion_mode::free;
  const double volume = engine.volume6() / 6;
  refinement_front front(engine, f.context);
  front.prepare_refine_pass({});
  front.lift_lock();
  engine.locked_tets = &front.locked_tets();
  dice rolls(2);
  std::size_t inserted = 0;
  for (int i = 0; i < 200; ++i) {
    const node_id node = engine.add_node(rolls.point(-1, 1), 0.3);
    inserted += engine.insert_node(node, {.octree = true, .written = front.written_tets()});
  }
  EXPECT_GT(inserted, 60U);
  engine.locked_tets = nullptr;
  EXPECT_EQ(check_store(engine, {.volume = volume}), "");
}

TEST(refinement_front, starts_on_both_sides_of_a_wall_and_proposes_nothing_in_another_subdomain) {
  refinement_fixture f;
  f.load(tet_grid(1), 0.6);
  delaunay_mgr& engine = f.engine;
  const auto count_faces = [&] {
    refinement_front front(engine, f.context);
    front.prepare_refine_pass({});
    return front.faces().size();
  };
  EXPECT_EQ(count_faces(), 12U);

  // A wall has hard edges, which would close the tets, so only the face is recorded.
  const unsigned inner_side = engine.neighbors[0][0] != no_id ? 0 : 1;
  engine.hard.record_face(engine.face_nodes({0, inner_side}));
  EXPECT_EQ(count_faces(), 14U);

  // The cube's tets are so thin that some apexes lie beyond the tet of their face.
  refinement_front front(engine, f.context);
  front.prepare_refine_pass({});
  random_sides sides;
  candidate_list in_one_subdomain, in_six;
  generate_front_points(engine, front, 0.6, sides, in_one_subdomain);
  for (tet_id t = 0; t < 6; ++t) engine.colors[t] = t;
  generate_front_points(engine, front, 0.6, sides, in_six);
  EXPECT_LT(in_six.size(), in_one_subdomain.size());
}

TEST(refine_mesh, gives_unit_edges_with_each_kind_of_candidate) {
  std::set<std::size_t> node_counts;
  for (const bool cluster : {false, true}) {
    refinement_fixture f;
    f.load_ball(0.3);
    f.context.cluster_flag = cluster;
    node_counts.insert(f.refine());

    std::multiset<double> lengths;
    for (const tet_id t : f.live_tets()) lengths.merge(f.inner_lengths(t));
    const auto good = std::distance(lengths.upper_bound(sqrt_half), lengths.upper_bound(sqrt_two));
    EXPECT_GT(*lengths.begin(), sqrt_half);
    EXPECT_LT(*lengths.rbegin(), 2.2);
    EXPECT_GT(good, 0.85 * lengths.size());
  }
  EXPECT_EQ(node_counts.size(), 2U);
}

TEST(refine_mesh, leaves_a_fine_mesh_alone) {
  refinement_fixture f;
  f.load(tet_grid(3), 0.41);
  f.context.long_edge_flag = true;
  EXPECT_EQ(f.refine(), 0U);
}

// On faces far larger than the size, the edges pull each apex down to just above the centroid.
TEST(refine_mesh, keeps_nodes_off_the_faces_when_centroids_count) {
  const double size = 0.1;
  for (const bool centroids : {false, true}) {
    refinement_fixture f;
    f.load_ball(size);
    f.context.centroid_flag = centroids;
    f.context.budget = node_budget(20);
    f.refine();
    double nearest = max_double;
    for (const faceT3& face : f.engine.hard.faces.to_list()) {
      for (const vec3& p : f.engine.pos)
        nearest = std::min(nearest, distance(p, triangle_centroid(f.engine.pos, face)));
    }
    EXPECT_EQ(nearest / size > sqrt_half * apex_height_per_perimeter, centroids) << nearest;
  }
}

// No apex fits into this flat octahedron, so the front gives up at once and leaves the edge along its axis as it is.
TEST(refine_mesh, cuts_the_edges_that_the_front_left_long) {
  const volume_mesh lens{{{0, 0, 0}, {5, 0, 0}, {2, 1, 0}, {0.1, 0, 0.001}, {2, -1, 0}, {0.1, 0, -0.001}},
                         {{0, 1, 3, 2}, {0, 1, 4, 3}, {0, 1, 5, 4}, {0, 1, 2, 5}}};
  const struct {
    bool long_edge_flag;
    node_budget budget;
    std::size_t nodes;
  } cases[] = {{false, node_budget::unlimited(), 0},
               {true, node_budget::unlimited(), 4},
               {true, node_budget(3), 2},
               {true, node_budget(1), 0}};
  for (const auto& c : cases) {
    refinement_fixture f;
    f.load(lens, 1);
    f.context.long_edge_flag = c.long_edge_flag;
    f.context.budget = c.budget;
    ASSERT_EQ(f.refine(), c.nodes);
    EXPECT_EQ(f.engine.nodes_in_mesh(), 6 + c.nodes);
    for (node_id k = 0; k < c.nodes; ++k) EXPECT_NEAR(f.engine.pos[6 + k].x, 5.0 * (k + 1) / (c.nodes + 1), 1e-12);
  }
}

TEST(refine_mesh, spends_its_budget_and_no_more) {
  for (const std::uint64_t allowed : {0, 5, 70}) {
    refinement_fixture f;
    f.load_ball(0.3);
    f.context.budget = node_budget(allowed);
    EXPECT_EQ(f.refine(), allowed);
    EXPECT_TRUE(f.context.budget.exhausted());
  }
}

TEST(refine_mesh, brings_pending_nodes_to_the_target_and_no_other_old_ones) {
  for (const bool pending : {false, true}) {
    refinement_fixture f;
    f.load_ball(0.3);
    const node_id centre = f.engine.add_node({0, 0, 0}, 0.3);
    ASSERT_TRUE(f.engine.insert_node(centre, {.octree = true}));
    if (pending) f.context.pending_nodes = {centre};
    f.context.target_metric = 0.33;
    f.refine();
    EXPECT_EQ(f.engine.sizes[centre], pending ? 0.33 : 0.3);
    EXPECT_EQ(f.engine.sizes[0], 0.3);
  }
}

}  // namespace
}  // namespace vx7::korvex::test
