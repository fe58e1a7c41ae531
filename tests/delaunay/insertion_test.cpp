#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"
#include "support/mesh_check.hpp"

namespace vx7::korvex::test {
namespace {

/// The number of times that a node of the mesh lies clearly inside the circumsphere of a tet.
std::size_t delaunay_violations(const engine_fixture& fixture) {
  const delaunay_mgr& engine = fixture.engine;
  std::size_t count = 0;
  for (const auto& [a, b, c, d] : fixture.live_block()) {
    const sphere s = tetra_circumsphere(engine.pos[a], engine.pos[b], engine.pos[c], engine.pos[d]);
    for (node_id n = 0; n < engine.node_slots(); ++n) {
      count += engine.in_mesh(n) && sqr_distance(engine.pos[n], s.centre) < s.sqr_radius * (1 - 1e-9);
    }
  }
  return count;
}

TEST(triangulation, takes_every_node_and_leaves_each_circumsphere_empty) {
  const auto askew = [](const vec3& p) { return rotated(p, {1, 2, 3}, 0.4) * 1e-3 + vec3{1, 1, 1}; };
  const std::pair<const char*, point_list> cases[] = {
      {"random", random_points(400)},
      {"lattice", lattice_points(5)},
      {"rounded lattice", transformed(tet_grid(4), askew).points},
      {"cospherical", sphere_points(200)},
      {"cocircular", cylinder(24, 3, 1).points},
  };
  for (const auto& [name, points] : cases) {
    engine_fixture fixture;
    fixture.triangulate(points);
    EXPECT_EQ(check_store(fixture.engine), "") << name;
    EXPECT_EQ(fixture.engine.nodes_in_mesh(), points.size() + 8) << name;
    EXPECT_EQ(boundary_faces(fixture.live_block()).size(), 12U) << name;
    EXPECT_EQ(delaunay_violations(fixture), 0U) << name;
  }
}

TEST(triangulation, gives_up_the_second_of_two_nodes_at_one_place) {
  point_list points = random_points(30);
  points.push_back(points[7]);
  engine_fixture fixture;
  fixture.triangulate(points);
  EXPECT_EQ(fixture.engine.intersecting.nodes.to_list(), node_list{30});
  EXPECT_EQ(check_store(fixture.engine), "");
}

TEST(triangulation, needs_finite_nodes_that_span_a_volume) {
  const std::pair<vec3, int> cases[] = {{{2, 3, 0}, -107}, {{2, std::nan(""), 1}, -102}, {{HUGE_VAL, 0, 1}, -102}};
  for (const auto& [point, code] : cases) {
    engine_fixture fixture;
    fixture.triangulate(point_list{{0, 0, 0}, point, {1, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(fixture.data.error_code, code);
    EXPECT_EQ(fixture.engine.tet_slots(), 0U);
  }
}

// Duplicates, which are refused, have no cavities to count.
TEST(triangulation, adds_a_centre_node_where_cavities_are_large) {
  const auto thrice = [](const point_list& points) {
    point_list copies;
    for (const vec3& p : points) copies.insert(copies.end(), 3, p);
    return copies;
  };
  const struct {
    const char* name;
    point_list points;
    bool hollow;
  } cases[] = {
      {"sphere", sphere_points(200), true},
      {"cube", random_points(200), false},
      {"sphere of triplets", thrice(sphere_points(200)), true},
      {"cube of triplets", thrice(random_points(200)), false},
  };
  for (const auto& [name, points, hollow] : cases) {
    SCOPED_TRACE(name);
    engine_fixture fixture;
    delaunay_mgr& engine = fixture.engine;
    node_list nodes, added;
    for (const vec3& p : points) nodes.push_back(engine.add_node(p, 0));
    engine.triangulate_nodes(nodes, nodes_bbox(engine.pos, nodes), {3, 40, true}, added, engine.task);
    EXPECT_EQ(added.size(), hollow ? 1U : 0U);
    EXPECT_EQ(check_store(engine), "");
    const std::size_t duplicates = points.size() - 200;
    EXPECT_EQ(engine.intersecting.nodes.count(), duplicates);
    EXPECT_EQ(engine.nodes_in_mesh() + duplicates, engine.pos.live_count())
        << "extra nodes that were rejected are freed";
  }
}

// Nodes on a sphere with nothing inside each fall into the circumsphere of every tet that the others have made.
TEST(triangulation, puts_a_node_inside_a_sphere_that_later_nodes_lie_on) {
  const auto cat = [](point_list first, const point_list& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };
  const vec3 middle{0.3, 0.3, 0.3};
  const point_list sphere = placed(ball(4), 0.2, middle).points;
  point_list rounded(sphere.size());
  std::ranges::transform(sphere, rounded.begin(), rounded_to_float);
  // Nodes in general position come first, so that the first cavities are small.
  point_list around;
  for (const vec3& p : random_points(300)) {
    if (distance(p, middle) > 0.25) around.push_back(p);
  }
  // A cap of the unit sphere, and nodes above it: the centre lies outside the enclosing cube.
  point_list above, cap;
  dice draw(2);
  for (unsigned i = 0; i < 200; ++i) {
    above.push_back({draw.real(-0.3, 0.3), draw.real(-0.3, 0.3), draw.real(1.05, 1.5)});
  }
  for (const vec3& p : ball(6).points) {
    if (p.z > 0.95) cap.push_back(p);
  }

  // A small hard face, away from the rest, and after every 31 nodes to come one on that face, which the first
  // insertion refuses: the sphere then shows in the star of the node before.
  const point_list face{{0.9, 0.9, 0.9}, {0.91, 0.9, 0.9}, {0.9, 0.91, 0.9}};
  point_list refused_last = cat(face, point_list(around.begin(), around.begin() + 125));
  for (std::size_t i = 125; i < around.size() + sphere.size(); ++i) {
    refused_last.push_back(i < around.size() ? around[i] : sphere[i - around.size()]);
    if (refused_last.size() % 32 == 31) refused_last.push_back({0.9 + 1e-5 * (i % 997 + 1), 0.9 + 2e-6, 0.9});
  }

  enum class added { none, at_centre, inside };
  const struct {
    const char* name;
    point_list points;
    vec3 centre;
    double radius;
    added node;
    bool first_is_hard_face = false;
  } cases[] = {
      {"a sphere", cat(around, sphere), middle, 0.2, added::at_centre},
      {"a node at its centre still to come", cat(cat(around, sphere), {middle}), middle, 0.2, added::none},
      {"rounded to floats", cat(around, rounded), middle, 0.2, added::none},
      {"a cap", cat(above, cap), {0, 0, 0}, 1, added::inside},
      {"the last node of each batch refused", refused_last, middle, 0.2, added::at_centre, true},
  };
  for (const auto& [name, points, centre, radius, node, first_is_hard_face] : cases) {
    engine_fixture fixture;
    delaunay_mgr& engine = fixture.engine;
    node_list nodes, steiner_nodes;
    for (const vec3& p : points) nodes.push_back(engine.add_node(p, 0));
    if (first_is_hard_face) engine.hard.add_hard_faces(face_list{{nodes[0], nodes[1], nodes[2]}}, twins::ignore);
    engine.triangulate_nodes(nodes, nodes_bbox(engine.pos, nodes), {3, 0, true}, steiner_nodes, engine.task);
    ASSERT_EQ(steiner_nodes.size(), node == added::none ? 0U : 1U) << name;
    if (node != added::none) {
      const double to_centre = distance(engine.pos[steiner_nodes[0]], centre);
      EXPECT_LT(to_centre, node == added::at_centre ? 1e-12 : radius) << name;
    }
    EXPECT_EQ(engine.nodes_in_mesh(), points.size() + 8 + steiner_nodes.size()) << name;
    EXPECT_EQ(engine.pos.live_count(), engine.nodes_in_mesh())
        << name << ": nodes that could not be inserted are freed";
    // The nodes on the face get in once they may take it apart.
    EXPECT_EQ(check_store(engine, {.hard_entities = !first_is_hard_face}), "") << name;
    EXPECT_EQ(delaunay_violations(fixture), 0U) << name;
  }
}

// Into a Delaunay mesh, an insertion replaces every tet in conflict. With a lock it leaves those that the lock keeps
// out.
TEST(triangulation, counts_the_tets_in_conflict_that_an_insertion_leaves) {
  engine_fixture fixture;
  fixture.triangulate(random_points(300));
  delaunay_mgr& engine = fixture.engine;
  dice rolls(3);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(engine.insert_node(engine.add_node(rolls.point(), 0), {}));
  EXPECT_EQ(engine.conflicts_left.total(), 0U);
  EXPECT_EQ(delaunay_violations(fixture), 0U);

  // Only the tet that holds the node is open to it.
  std::size_t total = 0;
  for (int i = 0; i < 20; ++i) {
    const vec3 p = rolls.point();
    const tet_list live = fixture.live_tets();
    const tet_id home = live[find_tetra_brute_force(engine.pos, fixture.live_block(), p, 0)];
    bit_set locked;
    for (const tet_id t : live) {
      if (t != home) locked.insert(t);
    }
    std::size_t in_conflict = 0;
    for (const tet_id t : engine.neighbors[home]) {
      if (t == no_id) continue;
      const tetra& n = engine.tets[t];
      const sphere s = tetra_circumsphere(engine.pos[n[0]], engine.pos[n[1]], engine.pos[n[2]], engine.pos[n[3]]);
      in_conflict += sqr_distance(p, s.centre) < s.sqr_radius;
    }
    total += in_conflict;
    const delaunay_mgr::conflict_counts before = engine.conflicts_left;
    engine.locked_tets = &locked;
    ASSERT_TRUE(engine.insert_node(engine.add_node(p, 0), {}));
    engine.locked_tets = nullptr;
    EXPECT_EQ(engine.conflicts_left.locked - before.locked, in_conflict);
    EXPECT_EQ(engine.conflicts_left.corrected, before.corrected);
    EXPECT_EQ(engine.cavity.tets.size(), 4U);
  }
  EXPECT_GT(total, 10U);
}

/// A grid whose tets are not all Delaunay, so that cavities need correcting.
class insertion : public testing::Test, protected engine_fixture {
 protected:
  insertion() { load(tet_grid(3, 0.16)); }

  bool insert(const vec3& p, bool retry = false) {
    const trial_node node(engine, {p});
    return engine.insert_node(node.id(), {.retry = retry, .octree = true});
  }

  std::size_t insert_all(const point_list& points) {
    return std::count_if(points.begin(), points.end(), [&](const vec3& p) { return insert(p); });
  }

  std::string check() const { return check_store(engine, {.closed = true, .volume = 1}); }
};

TEST_F(insertion, keeps_hard_faces_that_a_cavity_can_grow_around) {
  for (tet_id t = 0; t < engine.tet_slots(); t += 5) {
    engine.hard.add_hard_faces(face_list{engine.face_nodes({t, t % 4})}, twins::ignore);
  }
  engine.insert_mode = insertion_mode::keep_faces_and_edges;
  EXPECT_GT(insert_all(random_points(300)), 290U);
  EXPECT_EQ(check(), "");
}

TEST_F(insertion, keeps_hard_edges_only_when_asked_to) {
  for (tet_id t = 0; t < engine.tet_slots(); t += 3) {
    engine.hard.add_hard_edges(edge_list{engine.edge_nodes({t, t % 5})}, twins::ignore);
  }
  engine.insert_mode = insertion_mode::keep_faces_and_edges;
  EXPECT_GT(insert_all(random_points(200)), 190U);
  EXPECT_EQ(check(), "");

  engine.insert_mode = insertion_mode::keep_faces;
  insert_all(random_points(50, 2));
  EXPECT_TRUE(check().starts_with("hard edge"));
}

TEST_F(insertion, leaves_locked_tets_alone) {
  const tet_block before = live_block();
  bit_set locked;
  for (tet_id t = 0; t < before.size(); t += 4) locked.insert(t);
  engine.locked_tets = &locked;
  for (const vec3& p : random_points(100)) {
    const bool in_locked_tet = locked.contains(find_tetra_brute_force(engine.pos, before, p, 0));
    EXPECT_EQ(insert(p, true), !in_locked_tet);
  }
  for (const tet_id t : locked.to_list()) EXPECT_EQ(engine.tets[t], before[t]);
  EXPECT_EQ(check(), "");
}

TEST_F(insertion, refuses_a_node_outside_on_a_hard_face_or_on_another_node) {
  const faceT3 wall = engine.face_nodes({80, 1});
  engine.hard.add_hard_faces(face_list{wall}, twins::ignore);
  const tet_block before = live_block();
  // Those that get a cavity leave it whole. One outside, or at the very place of a node, is refused before.
  const struct {
    vec3 p;
    bool has_cavity;
  } cases[] = {{{1.1, 0.5, 0.5}, false},
               {{0, 0.4, 0.5}, true},
               {triangle_centroid(engine.pos, wall), true},
               {engine.pos[21], false}};
  for (const auto& [p, has_cavity] : cases) {
    const std::size_t conflicts_before = engine.conflicts_left.corrected;
    EXPECT_FALSE(insert(p, true));
    EXPECT_EQ(live_block(), before);
    EXPECT_EQ(engine.conflicts_left.corrected > conflicts_before, has_cavity) << p.x << " " << p.y;
  }
  EXPECT_EQ(check(), "");
}

// Every retry draws from the engines, and would change whatever is inserted after it.
TEST_F(insertion, refuses_a_node_at_the_very_place_of_another_without_a_walk_or_a_retry) {
  const auto draws = [](auto generator, auto draw) {
    std::vector<unsigned> values(16);
    for (unsigned& value : values) value = draw(generator);
    return values;
  };
  const auto words = [](mt19937& e) { return e.next(); };
  const auto sides = [](random_sides& e) { return e.draw(); };
  const mt19937 random = engine.random;
  const random_sides walk_bits = engine.walk_bits;
  for (const node_id n : {node_id{0}, node_id{21}, node_id{63}}) EXPECT_FALSE(insert(engine.pos[n], true));
  EXPECT_EQ(draws(engine.random, words), draws(random, words));
  EXPECT_EQ(draws(engine.walk_bits, sides), draws(walk_bits, sides));
  EXPECT_EQ(check(), "");
}

TEST_F(insertion, a_cavity_that_swallows_nodes_is_cut_back_until_all_are_on_its_surface) {
  const node_id node = engine.add_node({0.5, 0.45, 0.52}, 0);
  insertion_cavity& cavity = engine.cavity;
  get_ball(engine, 21, cavity.tets);
  ASSERT_TRUE(engine.correct_cavity(node));
  ASSERT_TRUE(engine.star_tetras(cavity.tets, cavity.faces, cavity.star));
  engine.compute_qualities();
  EXPECT_EQ(engine.nodes_in_mesh(), 65U);
  EXPECT_EQ(check(), "");
}

/// 24 times the integral over the block of the linear interpolant of |x - origin|^2 at the corners: the volume under
/// the block lifted to the paraboloid.
double lifted_volume(point_span pos, std::span<const tetra> block, const vec3& origin) {
  double sum = 0;
  for (const tetra& t : block) {
    double lift = 0;
    for (const node_id n : t) lift += sqr_distance(pos[n], origin);
    sum += tetra_volume6(pos, t) * lift;
  }
  return sum;
}

// The 2-3 flips at inner faces, and the 3-2 flips at edges with three tets, that would clearly lower the mesh lifted to
// the paraboloid: between free tets, through no hard entity, into valid tets. A flip lowers it just when the faces that
// it takes away are not Delaunay, so once every face that may be mended is Delaunay, there is none.
std::size_t lowering_flips(mesh_store& store, const bit_set& locked) {
  const auto free = [&](tet_id t) { return t != no_id && store.in_domain(t) && !locked.contains(t); };
  const auto lowers = [&](std::span<const tetra> before, std::span<const tetra> after) {
    const auto valid = [&](const tetra& t) { return tetra_shape_quality(store.pos, t) > quality_floor; };
    const vec3 origin = store.pos[before[0][0]];
    const double lift_before = lifted_volume(store.pos, before, origin);
    return std::ranges::all_of(after, valid) && lifted_volume(store.pos, after, origin) < lift_before * (1 - 1e-9);
  };
  std::size_t count = 0;
  edge_shell shell;
  for (tet_id t = 0; t < store.tet_slots(); ++t) {
    if (!free(t)) continue;
    for (unsigned side = 0; side < 4; ++side) {
      const face_code f(t, side);
      const tet_id u = store.across(f);
      const faceT3 abc = store.face_nodes(f);
      if (u < t || !free(u) || store.hard.has_face(abc)) continue;
      const node_id p = store.apex(f), q = store.apex(store.mirror(f));
      const std::array<tetra, 3> three{{{p, q, abc[0], abc[1]}, {p, q, abc[1], abc[2]}, {p, q, abc[2], abc[0]}}};
      count += lowers(std::array{store.tets[t], store.tets[u]}, three);
    }
    for (unsigned k = 0; k < edge_corners.size(); ++k) {
      const edge2 e = store.edge_nodes({t, k});
      const auto hard_inner_face = [&](node_id n) { return store.hard.has_face({e[0], e[1], n}); };
      if (store.hard.has_edge(e)) continue;
      get_shell(store, e, shell, t);
      const node_list& r = shell.ring;
      if (!shell.closed || shell.tets.size() != 3 || std::ranges::min(shell.tets) != t ||
          !std::ranges::all_of(shell.tets, free) || std::ranges::any_of(r, hard_inner_face))
        continue;
      tet_block before;
      for (const tet_id s : shell.tets) before.push_back(store.tets[s]);
      count += lowers(before, std::array<tetra, 2>{{{r[0], r[1], r[2], e[0]}, {r[0], r[2], r[1], e[1]}}});
    }
  }
  return count;
}

TEST_F(insertion, flips_faces_that_are_not_delaunay_but_no_hard_entity_nor_locked_tet) {
  for (tet_id t = 0; t < engine.tet_slots(); t += 7) {
    engine.hard.add_hard_faces(face_list{engine.face_nodes({t, t % 4})}, twins::ignore);
    engine.hard.add_hard_edges(edge_list{engine.edge_nodes({t, (t + 3) % 6})}, twins::ignore);
  }
  bit_set locked;
  for (tet_id t = 0; t < engine.tet_slots(); t += 11) locked.insert(t);
  engine.locked_tets = &locked;
  const tet_block before = live_block();
  ASSERT_GT(lowering_flips(engine, locked), 10U);

  tet_list written;
  engine.restore_delaunay(live_tets(), written);
  EXPECT_EQ(lowering_flips(engine, locked), 0U);
  EXPECT_EQ(check(), "");
  for (const tet_id t : locked.to_list()) EXPECT_EQ(engine.tets[t], before[t]);
  // Slots are used again, so each tet that is not as it was is listed.
  for (const tet_id t : live_tets()) {
    if (t >= before.size() || engine.tets[t] != before[t]) {
      EXPECT_TRUE(std::ranges::count(written, t) > 0) << t;
    }
  }
}

}  // namespace
}  // namespace vx7::korvex::test
