/*
 * Checks the small containers and the random source under the mesher. Where order matters, the
 * expected lists are exact, down to which slot an erased entry leaves behind; the face map is
 * instead compared with a std::map under random inserts and erases.
 */
#include <gtest/gtest.h>

#include <map>

#include "delaunay/tables/column_pool.hpp"
#include "delaunay/tables/hard_entity_set.hpp"
#include "delaunay/tables/node_budget.hpp"
#include "delaunay/tables/random.hpp"
#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

TEST(hash_set, lists_the_heads_and_then_the_overflow_and_refills_erased_entries) {
  node_set set;
  for (const node_id n : {28, 5, 2, 25, 51}) set.add(n);  // Two chains of a table of 23 buckets.
  EXPECT_EQ(set.to_list(), (node_list{2, 28, 5, 25, 51}));
  set.erase(5);
  EXPECT_FALSE(set.add(51));
  // Modulo 23, the keys 28, 5, 51 and 74 all fall into bucket 5, and 2 and 25 into bucket 2. The
  // first key of a bucket is its head and the others overflow in order of arrival, so 74 takes the
  // slot that 5 left.
  set.add(74);
  EXPECT_EQ(set.to_list(), (node_list{2, 28, 74, 25, 51}));
}

TEST(hash_set, grows_at_the_key_that_would_exceed_two_to_a_bucket) {
  node_set set;
  for (node_id n = 46; n > 0; --n) set.add(n);
  // With 23 buckets, 46 falls into bucket 0 and is listed first. The 47th key exceeds 2 * 23 and
  // makes the table grow, after which the keys come out in ascending order.
  EXPECT_EQ(set.to_list().front(), 46U);
  set.add(47);
  const node_list list = set.to_list();
  EXPECT_TRUE(list.size() == 47 && std::is_sorted(list.begin(), list.end()));
}

TEST(hash_set, agrees_with_an_ordered_map_on_faces_in_any_order_of_their_nodes) {
  face_value_map table;
  std::map<faceT3, std::uint32_t> model;
  dice draw(1);
  for (std::uint32_t i = 0; i < 5000; ++i) {
    // Fourteen nodes form only 364 sets of three, so 5000 draws meet the same faces again and
    // again. The model needs sorted keys, while the table gets the nodes as drawn.
    const faceT3 face{draw.below(14), draw.below(14), draw.below(14)};
    if (!is_proper(face)) continue;
    faceT3 key = face;
    std::sort(key.begin(), key.end());
    if (draw.below(3) == 0) {
      ASSERT_EQ(table.erase(face), model.erase(key) == 1);
    } else {
      ASSERT_EQ(table.insert(face, i).first->value, model.try_emplace(key, i).first->second);
    }
    ASSERT_EQ(table.size(), model.size());
  }
}

TEST(hard_entity_set, only_an_entity_given_again_the_other_way_round_is_a_twin) {
  for (const twins policy : {twins::keep, twins::ignore}) {
    const std::size_t twin = policy == twins::keep ? 1 : 0;
    hard_entity_set hard;
    hard.add_hard_edges(edge_list{{7, 8}, {7, 8}, {8, 7}, {9, 9}}, policy);
    // {2, 3, 1} is {1, 2, 3} rotated and adds nothing; {3, 2, 1} is its twin. {4, 5, 5} is no face
    // but leaves edge 4-5, as {9, 9} leaves just node 9.
    EXPECT_EQ(hard.add_hard_faces(face_list{{1, 2, 3}, {2, 3, 1}, {3, 2, 1}, {4, 5, 5}}, policy), 1 + twin);
    EXPECT_EQ(hard.edge_count(), 5 + twin);
    EXPECT_EQ(hard.nodes.to_list(), (node_list{1, 2, 3, 4, 5, 7, 8, 9}));
    EXPECT_TRUE(hard.has_face({1, 3, 2}) && hard.has_edge({5, 4}) && !hard.has_edge({1, 700}));
    hard.erase_face({1, 2, 3});
    EXPECT_EQ(hard.face_count(), 0U);
  }
}

TEST(column_pool, reuses_the_id_freed_last_and_compacts_in_order) {
  column_pool<edge2, node_id> pool;
  for (node_id n = 0; n < 100; ++n) pool.add({n, n + 1});
  for (const node_id id : {5, 0, 9}) pool.free(id);
  EXPECT_EQ(pool.add({77, 77}), 9U);

  const node_list map = pool.compact();
  // Ids 0 and 5 are still free, so old id 6 moves down by two to 4. The 98 live columns become 0
  // to 97, and the next one added gets 98.
  EXPECT_EQ(node_list(map.begin(), map.begin() + 7), (node_list{no_id, 0, 1, 2, 3, no_id, 4}));
  EXPECT_EQ(pool.add({1, 2}), 98U);
  const edge_list shared = to_elements<2>(pool.share());
  ASSERT_EQ(shared.size(), 99U);
  EXPECT_EQ(shared[map[9]], (edge2{77, 77}));
  EXPECT_EQ(shared[map[99]], (edge2{99, 100}));
}

TEST(node_budget, never_wraps_and_stays_unlimited) {
  EXPECT_TRUE(node_budget(10).minus(12).exhausted());
  EXPECT_TRUE(node_budget(0xFFFFFFFF).minus(12).is_unlimited());
  EXPECT_EQ(node_budget(10).minus(3).left(), 7U);
}

// Meshes are reproducible only as long as these are.
TEST(random, draws_come_from_the_published_sequence_in_a_fixed_way) {
  constexpr std::uint32_t words[] = {1791095845, 4282876139, 3093770124, 4005303368};
  mt19937 engine;
  node_list list{0, 1, 2, 3};
  random_shuffle(list, engine);
  EXPECT_EQ(list, (node_list{3, 1, 2, 0}));
  // Shuffling four items takes exactly three draws, which leaves the fourth word next.
  EXPECT_EQ(engine.next(), words[3]);

  random_bits<3> bits;
  // A 32-bit word yields ten draws of three bits, lowest bits first, and its top two bits are
  // dropped. Draw 13 is bits 9 to 11 of the second word.
  for (unsigned i = 0; i < 20; ++i) EXPECT_EQ(bits.draw(), words[i / 10] >> 3 * (i % 10) & 7);
}

}  // namespace
}  // namespace vx7::korvex::test
