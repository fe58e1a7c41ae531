/*
 * Tests the reference-counted pointer and the dense vector and matrix built on shared blocks.
 * Copies and views are written through one holder and read through another, which shows whether
 * they still share. Other cases feed a container its own storage while it grows, or ask for sizes
 * that cannot be had and check that the contents survive.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>
#include <vx7/dense1D.hpp>
#include <vx7/dense2D.hpp>

namespace vx7 {
namespace {

using ids = std::vector<unsigned>;

template <class Array>
ids contents(const Array& array) {
  // Iterators do not convert to unsigned, so the braces pick the range constructor and not a list
  // of two values.
  return {array.begin(), array.end()};
}

/// Entry (i, j) is 10 j + i.
dense2D<unsigned> numbered(unsigned rows, unsigned cols) {
  dense2D<unsigned> m(rows, cols);
  // Runs down the columns: with 3 rows, k = 5 lands on (2, 1) and stores 12.
  for (unsigned k = 0; k < rows * cols; ++k) m(k % rows, k / rows) = k / rows * 10 + k % rows;
  return m;
}

TEST(Ptr, destroys_the_object_with_its_last_holder) {
  struct link : ref_counted {
    // The increment yields the counter itself, so the member refers to it and the destructor
    // lowers the same one.
    explicit link(int& count) : alive(++count) {}
    ~link() override { --alive; }
    int& alive;
    Ptr<link> next;
  };
  int alive = 0;
  Ptr<link> head = new link(alive);
  head->next = new link(alive);
  // The second link must be held before the first is released, as destroying the first also drops
  // its `next`.
  head = head->next;  // The old object is the new one's only holder.
  EXPECT_EQ(alive, 1);
  head = nullptr;
  EXPECT_EQ(alive, 0);
}

TEST(dense1D, copies_and_views_share_the_block_also_after_it_has_grown) {
  dense1D<unsigned> a(4, 7);
  dense1D<unsigned> b = a, view = a.sub_vector(1, 1);
  ASSERT_TRUE(view.reserve(1000));  // Must carry over what only the others see.
  view[0] = 1;
  b[3] = 3;
  EXPECT_EQ(contents(a), (ids{7, 1, 7, 3}));
  EXPECT_TRUE(a.reserved_overlaps(view));

  b.clear_hard();
  EXPECT_FALSE(a.reserved_overlaps(b));
  EXPECT_EQ(a.size(), 4u);
}

TEST(dense1D, copy_leaves_any_shared_block) {
  const dense1D<unsigned> source(2, 1), bystander(3, 2);
  // The list holds copies that share their blocks, so the first pass copies `source` onto its own
  // block and the second starts on that of `bystander`. The 9 written later would show up in
  // either if `a` still shared it.
  for (dense1D<unsigned> a : {source, bystander}) {
    ASSERT_TRUE(a.copy(source));
    EXPECT_EQ(contents(a), (ids{1, 1}));
    a = 9;
  }
  EXPECT_EQ(contents(source), (ids{1, 1}));
  EXPECT_EQ(contents(bystander), (ids{2, 2, 2}));
}

TEST(dense1D, resize_keeps_what_was_written_into_reserved_room) {
  dense1D<unsigned> v(1, 5);
  ASSERT_TRUE(v.reserve(4));
  // Lies past the size of 1 but within the reserved room; the resize to 3 must keep the 6.
  v.data()[1] = 6;
  ASSERT_TRUE(v.resize(3));
  ASSERT_TRUE(v.resize(5, 8));
  EXPECT_EQ(contents(v), (ids{5, 6, 0, 8, 8}));
}

TEST(dense1D, appends_grow_by_doubling_and_may_read_from_the_vector_itself) {
  dense1D<unsigned> v;
  for (unsigned k = 0; k < 5; ++k) ASSERT_TRUE(v.push_back(k));
  EXPECT_EQ(v.capacity(), 8u);
  // Ten entries exceed the capacity of 8, so the block is replaced while it is also the source.
  ASSERT_TRUE(v.append(v) && v.push_back_n(9, 2));
  EXPECT_EQ(contents(v), (ids{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 9, 9}));
}

TEST(dense, impossible_sizes_fail_and_keep_the_contents) {
  dense1D<unsigned> v(3, 1);
  dense1D<unsigned> view = v.sub_vector(2, 1);
  EXPECT_FALSE(view.reserve(SIZE_MAX) || v.reserve(4, SIZE_MAX) || v.push_back_n(0, SIZE_MAX) || v.resize(SIZE_MAX));
  EXPECT_EQ(contents(v), (ids{1, 1, 1}));

  dense2D<unsigned> m = numbered(2, 2);
  // Twice this is SIZE_MAX + 3, which wraps to 2, so an unchecked product would pass for a tiny
  // matrix.
  const std::size_t wraps_when_doubled = SIZE_MAX / 2 + 2;
  EXPECT_FALSE(m.resize(2, wraps_when_doubled) || m.reserve(2, wraps_when_doubled));
  EXPECT_EQ(m, numbered(2, 2));
  EXPECT_TRUE(dense2D<unsigned>(2, wraps_when_doubled).empty());
}

TEST(dense2D, resize_keeps_the_common_entries) {
  const struct {
    unsigned rows, cols;
    // Column by column: growing from 2 to 3 rows moves entry 10 from index 2 to index 3.
    ids entries;
  } cases[] = {
      {2, 1, {0, 1}}, {1, 2, {0, 10}}, {2, 3, {0, 1, 10, 11, 7, 7}}, {3, 2, {0, 1, 7, 10, 11, 7}}, {0, 5, {}},
  };
  for (const auto& c : cases) {
    dense2D<unsigned> m = numbered(2, 2);
    ASSERT_TRUE(m.resize(c.rows, c.cols, 7));
    EXPECT_EQ(contents(m.as_vector()), c.entries);
    EXPECT_EQ(m.cols(), c.rows == 0 ? 0 : c.cols);
  }
}

TEST(dense2D, a_sub_matrix_is_a_view_and_its_copy_is_contiguous) {
  dense2D<unsigned> m = numbered(3, 3);
  // The view is 2 high but its columns lie 3 apart; `packed` starts on the same block, so the copy
  // must leave it.
  dense2D<unsigned> view = m.sub_matrix(1, 1, 2, 2), packed = m;
  EXPECT_LE(view.end(), m.end());
  ASSERT_TRUE(packed.copy(view));
  EXPECT_EQ(packed, view);
  view(1, 1) = 99;
  EXPECT_EQ(contents(m), (ids{0, 1, 2, 10, 11, 12, 20, 21, 99}));
  EXPECT_EQ(contents(packed), (ids{11, 12, 21, 22}));

  ASSERT_TRUE(view.reallocate());
  view(0, 0) = 0;
  EXPECT_EQ(m(1, 1), 11u);
}

TEST(dense2D, appends_columns_of_its_own_height_only_even_its_own) {
  dense2D<unsigned> m;
  ASSERT_TRUE(m.push_back({1, 2}) && m.push_back({3, 4}));
  EXPECT_FALSE(m.push_back({1, 2, 3}) || m.append(numbered(3, 1)));
  ASSERT_TRUE(m.append(m));
  // With no spare room, the next append must reallocate while it reads its own column.
  ASSERT_EQ(m.capacity(), m.size());
  ASSERT_TRUE(m.push_back(std::span(m.col(1), 2)));
  ASSERT_TRUE(m.append_columns(numbered(2, 3), ids{2, 0}));
  EXPECT_EQ(contents(m), (ids{1, 2, 3, 4, 1, 2, 3, 4, 3, 4, 20, 21, 0, 1}));

  dense2D<unsigned> full = numbered(2, 2);
  // Column 0 holds 0 and 1, so the matrix supplies both the columns and the list that selects
  // them.
  ASSERT_TRUE(full.append_columns(full, std::span(full.col(0), 2)));
  EXPECT_EQ(contents(full), (ids{0, 1, 10, 11, 0, 1, 10, 11}));
}

template <class Array>
constexpr bool takes_braced_pair = requires(Array a) {
  // As the expression depends on the template parameter, an ill-formed one gives false instead of
  // an error.
  a = {2, 5};
}
|| requires { Array{2, 5}; };
static_assert(!takes_braced_pair<dense1D<unsigned>> && !takes_braced_pair<dense1D<double>> &&
                  !takes_braced_pair<dense2D<unsigned>>,
              "two values in braces must not pass for a size");

}  // namespace
}  // namespace vx7
