/*
 * Exercises the edits that must keep a tet mesh consistently linked: replacing tets by others,
 * starring a cavity from a node, dropping the outside, compacting, attaching a block, and telling
 * which balls have changed. After an edit check_store inspects the whole mesh, down to its volume,
 * and a refused edit has to leave the live tets as they were. The commit tests share a mesh of
 * three tets, small enough to follow slot by slot; the mesh_store tests use a grid of four cells
 * to a side.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/engine_fixture.hpp"
#include "support/mesh_check.hpp"

namespace vx7::korvex::test {
namespace {

/// Two tets on the triangle 0-1-2, with apexes 3 and 4, and a third that leans on the first.
class commit : public testing::Test, protected engine_fixture {
 protected:
  commit() {
    load({{{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {1, 1, 1}, {1, 1, -1}, {1, -3, 2}},
          {{3, 0, 1, 2}, {4, 2, 1, 0}, {5, 0, 1, 3}}});
  }

  bool replace(const tet_list& old, const tet_block& block) {
    std::vector<double> qualities;
    for (const tetra& t : block) qualities.push_back(tetra_shape_quality(engine.pos, t));
    return engine.replace_tetras(old, block, qualities, ids);
  }

  // Tets 0 and 1 stand on a triangle of area 4.5 with height 1 and have a volume of 1.5 each; tet
  // 2 has 2.5. The edits checked here must keep the sum, 5.5.
  std::string check() const { return check_store(engine, {.closed = true, .volume = 5.5}); }

  const tet_block around_axis{{3, 4, 0, 1}, {3, 4, 1, 2}, {3, 4, 2, 0}};
  tet_list ids;
};

TEST_F(commit, flips_take_over_the_old_slots_in_order_and_stamp_them) {
  const tet_block before = live_block();
  ++engine.pass;
  ASSERT_TRUE(replace({1, 0}, around_axis));
  // New tets take the old slots in the order given: 1, then 0. The third finds no old slot left
  // and goes to 3, the first past the end.
  EXPECT_EQ(ids, (tet_list{1, 0, 3}));
  EXPECT_TRUE(engine.is_new(0) && engine.is_new(3) && !engine.is_new(2));
  EXPECT_EQ(check(), "");

  ASSERT_TRUE(replace({3, 1, 0}, {before[0], before[1]}));
  // Two tets replace three: they take slots 3 and 1, and slot 0, the last in the list, is left
  // free.
  EXPECT_EQ(live_tets(), (tet_list{1, 2, 3}));
  EXPECT_EQ(check(), "");
}

TEST_F(commit, a_refused_replacement_changes_nothing) {
  const tet_block before = live_block();
  const auto [a, b, c] = std::tuple(around_axis[0], around_axis[1], around_axis[2]);
  // The old tets and the block have to fill the same space with the same outer faces. "A tet
  // turned over" swaps nodes 3 and 4 of c, which makes its volume negative; "more than the old
  // tets fill" adds a copy of tet 2, which is still in the mesh.
  const struct {
    const char* name;
    tet_list old;
    tet_block block;
  } cases[] = {
      {"an old tet twice", {0, 1, 0}, {a, b, c}},
      {"a new tet twice", {0, 1}, {a, b, c, c}},
      {"a repeated node", {0, 1}, {a, b, c, {3, 3, 4, 4}}},
      {"a tet turned over", {0, 1}, {a, b, {4, 3, 2, 0}}},
      {"a gap", {0, 1}, {a, b}},
      {"more than the old tets fill", {0, 1}, {a, b, c, before[2]}},
      {"nothing new", {0}, {}},
      {"nothing old", {}, {a}},
  };
  for (const auto& refused : cases) {
    EXPECT_FALSE(replace(refused.old, refused.block)) << refused.name;
    EXPECT_EQ(live_block(), before) << refused.name;
    EXPECT_EQ(check(), "") << refused.name;
  }
}

TEST_F(commit, a_trial_node_stays_only_while_a_tet_uses_it) {
  const tetra first = engine.tets[0];
  // This trial node is a temporary that ends with the statement, before a tet uses it. Its id is
  // free again, and the next trial node gets the same one.
  const node_id refused = trial_node(engine, {{9, 9, 9}}).id();
  {
    const trial_node node(engine, {{1, 1, 0.5}});
    EXPECT_EQ(node.id(), refused);
    engine.cavity.tets = {0};
    ASSERT_TRUE(engine.correct_cavity(node.id()));
    ASSERT_TRUE(engine.star_tetras(engine.cavity.tets, engine.cavity.faces, engine.cavity.star));
    engine.compute_qualities();
  }
  // The four faces of tet 0 give four tets, one in slot 0 and the rest appended. They use the
  // node, so it outlives its trial_node.
  EXPECT_EQ(engine.cavity.tets, (tet_list{0, 3, 4, 5}));
  EXPECT_EQ(check(), "");

  ASSERT_TRUE(replace(engine.cavity.tets, {first}));
  EXPECT_FALSE(engine.in_mesh(refused));
  EXPECT_EQ(check(), "");
}

TEST_F(commit, a_star_over_a_pinched_surface_is_refused) {
  const tet_block before = live_block();
  // Tets 1 and 2 meet only in the edge 0-1. Each has two faces at that edge, so the triangle from
  // the new node to it would belong to four new tets, where a face can have two at most.
  tet_list sharing_an_edge{1, 2};
  const node_id node = engine.add_node({1, 0, 0}, 0);
  face_code_list faces;
  tet_block star;
  for (const tet_id t : sharing_an_edge) {
    for (unsigned side = 0; side < 4; ++side)
      star.push_back(cone(node, engine.face_nodes(faces.emplace_back(t, side))));
  }
  EXPECT_FALSE(engine.star_tetras(sharing_an_edge, faces, star));
  EXPECT_EQ(live_block(), before);
  EXPECT_EQ(check(), "");
}

// Every other test trusts the checker.
TEST_F(commit, damage_does_not_escape_the_checker) {
  const auto detects = [&](auto& entry, std::remove_reference_t<decltype(entry)> wrong) {
    std::swap(entry, wrong);
    const std::string fault = check();
    // The swap left the true value in wrong, so this puts it back, and each damage is judged on
    // its own.
    entry = wrong;
    return !fault.empty();
  };
  EXPECT_TRUE(detects(engine.tets[2], {5, 1, 0, 3}));
  EXPECT_TRUE(detects(engine.neighbors[0][0], no_id));
  EXPECT_TRUE(detects(engine.neighbors[2][1], 1));
  EXPECT_TRUE(detects(engine.node_tets[4], 0));
  EXPECT_TRUE(detects(engine.qualities[1], 0.99));
  EXPECT_TRUE(detects(engine.colors[1], outside_color));
  // This comes last because it is not undone. Nodes 3 and 4 lie on opposite sides of the triangle
  // 0-1-2, and no tet holds both.
  engine.hard.add_hard_edges(edge_list{{3, 4}}, twins::ignore);
  EXPECT_EQ(check(), "hard edge 3-4 is absent");
}

TEST(mesh_store, dropping_the_outside_and_compacting_leaves_a_sound_mesh) {
  engine_fixture fixture;
  fixture.load(tet_grid(4));
  fixture.set_sizes([](const vec3& p) { return 1 + p.y; });
  mesh_store& store = fixture.engine;
  for (const tet_id t : fixture.live_tets()) {
    if (store.pos[store.tets[t][0]].x >= 0.5) store.colors[t] = outside_color;
  }
  // Nodes on the wall x = 0.5 touch tets of both colours; after the rebuild each of them must name
  // one in the domain.
  store.rebuild_node_tetras();
  for (node_id n = 0; n < store.node_slots(); ++n) EXPECT_EQ(store.in_domain(store.tet_of(n)), store.pos[n].x <= 0.5);

  const mesh_demands half{.hard_entities = false, .volume = 0.5};
  store.remove_outside_tetras();
  for (node_id n = 0; n < store.node_slots(); ++n) {
    if (!store.in_mesh(n)) store.remove_node(n);
  }
  // Node 4, at x = 1, went in the loop above; removing a node twice must do no harm.
  store.remove_node(4);
  EXPECT_EQ(check_store(store, half), "");

  store.compact_tetras();
  const node_list map = store.compact_nodes();
  EXPECT_EQ(check_store(store, half), "");
  EXPECT_EQ(store.tet_slots(), 6U * 32);
  // Ids run along x first: nodes 3 and 4, at x = 0.75 and 1, are gone, so node 5 moves up to 3.
  EXPECT_EQ(node_list(map.begin(), map.begin() + 6), (node_list{0, 1, 2, no_id, no_id, 3}));
  for (node_id n = 0; n < store.node_slots(); ++n) EXPECT_EQ(store.sizes[n], 1 + store.pos[n].y);
  // 3 * 5 * 5 = 75 nodes are left, so the next id is 75, unless a slot freed before compaction
  // were still on offer.
  EXPECT_EQ(store.add_node({}, 0), 75U);
}

TEST(mesh_store, tets_attached_beside_the_mesh_take_the_links_given_where_each_is_one_triangle_turned_round) {
  engine_fixture fixture;
  fixture.load(tet_grid(4));
  mesh_store& store = fixture.engine;
  tet_block cut_off;
  for (const tet_id t : fixture.live_tets()) {
    if (store.pos[store.tets[t][0]].x < 0.5) continue;
    cut_off.push_back(store.tets[t]);
    store.colors[t] = outside_color;
  }
  store.remove_outside_tetras();
  // The links that the faces of the block and of the mesh, turned round, make. A face is keyed by its nodes from the
  // least, which keeps its way round.
  std::map<faceT3, face_code> mesh_faces;
  for (const tet_id t : fixture.live_tets()) {
    for (unsigned side = 0; side < 4; ++side) {
      if (store.neighbors[t][side] == no_id)
        mesh_faces.emplace(smallest_first(store.face_nodes({t, side})), face_code(t, side));
    }
  }
  std::map<faceT3, face_code> block_faces;
  for (tet_id i = 0; i < cut_off.size(); ++i) {
    for (unsigned side = 0; side < 4; ++side)
      block_faces.emplace(smallest_first(tetra_face_nodes(cut_off[i], side)), face_code(i, side));
  }
  std::vector<neighbor_set> across(cut_off.size(), no_neighbors);
  std::vector<mesh_store::block_link> links;
  for (const auto& [f, code] : block_faces) {
    // A neighbour sees the shared face the other way round: 1-5-7 here is 1-7-5 there. Found in
    // the block, it gives a neighbour; found in the mesh, a link; found in neither, the face is on
    // the hull and keeps no_id.
    const faceT3 turned = smallest_first({f[0], f[2], f[1]});
    if (const auto other = block_faces.find(turned); other != block_faces.end()) {
      across[code.tet()][code.side()] = other->second.tet();
    } else if (const auto outer = mesh_faces.find(turned); outer != mesh_faces.end()) {
      links.push_back({code, outer->second});
    }
  }
  std::vector<double> qualities;
  for (const tetra& t : cut_off) qualities.push_back(tetra_shape_quality(store.pos, t));
  tet_list ids;

  const tet_block before = fixture.live_block();
  // A neighbour that does not name the tet back, and a face of the mesh that the block sees the same way round.
  std::vector<neighbor_set> one_sided = across;
  one_sided[0] = {0, 0, 0, 0};
  std::vector<mesh_store::block_link> same_way = links;
  same_way[0].inner = {links[0].inner.tet(), (links[0].inner.side() + 1) % 4};
  const struct {
    std::span<const neighbor_set> across;
    std::span<const mesh_store::block_link> links;
  } refused[] = {{one_sided, links}, {across, same_way}};
  for (const auto& r : refused) {
    EXPECT_FALSE(store.attach_tetras(cut_off, r.across, r.links, qualities, 0, ids));
    EXPECT_EQ(fixture.live_block(), before);
  }
  ASSERT_TRUE(store.attach_tetras(cut_off, across, links, qualities, 0, ids));
  EXPECT_EQ(ids.size(), cut_off.size());
  EXPECT_EQ(check_store(store, {.closed = true, .volume = 1}), "");
}

/// All that an operation on the ball of a node can see.
struct ball_view {
  tet_list tets;
  tet_block corners;
  point_list points;
  std::vector<double> qualities;

  ball_view(mesh_store& store, node_id n) {
    get_ball(store, n, tets);
    for (const tet_id t : tets) {
      corners.push_back(store.tets[t]);
      for (const node_id corner : store.tets[t]) points.push_back(store.pos[corner]);
      qualities.push_back(store.qualities[t]);
    }
  }
  bool operator==(const ball_view&) const = default;
};

TEST(mesh_store, a_ball_that_has_not_changed_since_a_count_is_as_it_was) {
  engine_fixture fixture;
  fixture.load(tet_grid(4, 0.1));
  mesh_store& store = fixture.engine;
  std::vector<ball_view> before;
  for (node_id n = 0; n < store.node_slots(); ++n) before.emplace_back(store, n);
  const std::uint64_t count = store.change_count();

  // A tet split at its middle, and a node far from it moved, with the tets at it measured again.
  const tetra split = store.tets[0];
  const double split_quality = store.qualities[0];
  std::set<node_id> touched(split.begin(), split.end());
  vec3 centroid;
  for (const node_id corner : split) centroid += store.pos[corner] * 0.25;
  const node_id middle = store.add_node(centroid, 0);
  tet_block star;
  std::vector<double> qualities;
  for (unsigned side = 0; side < 4; ++side) {
    star.push_back(cone(middle, tetra_face_nodes(split, side)));
    qualities.push_back(tetra_shape_quality(store.pos, star.back()));
  }
  tet_list ids;
  ASSERT_TRUE(store.replace_tetras(tet_list{0}, star, qualities, ids));
  EXPECT_EQ(check_store(store, {.closed = true, .volume = 1}), "");

  const node_id moved = 3 + 3 * 5 + 3 * 25;
  tet_list ball;
  get_ball(store, moved, ball);
  // The move shows from every node of these tets, since the ball of each holds a tet whose points
  // and quality change.
  for (const tet_id t : ball) touched.insert(store.tets[t].begin(), store.tets[t].end());
  store.pos[moved].x += 0.01;
  ASSERT_TRUE(store.check_tetras_quality(ball, 0, qualities));
  store.set_qualities(ball, qualities);

  std::set<node_id> changed;
  for (node_id n = 0; n < before.size(); ++n) {
    if (store.ball_changed_since(n, count)) {
      changed.insert(n);
    } else {
      EXPECT_EQ(ball_view(store, n), before[n]) << n;
    }
  }
  // Equality tests both directions: a change that is missed fails, and so does a ball reported as
  // changed without cause.
  EXPECT_EQ(changed, touched);
  EXPECT_TRUE(store.ball_changed_since(middle, count));

  // Undoing the split leaves gaps, and closing them renumbers the tets of every ball.
  ASSERT_TRUE(store.replace_tetras(ids, tet_block{split}, {{split_quality}}, ball));
  const std::uint64_t later = store.change_count();
  store.compact_tetras();
  for (node_id n = 0; n < store.node_slots(); ++n) EXPECT_TRUE(store.ball_changed_since(n, later)) << n;
}

}  // namespace
}  // namespace vx7::korvex::test
