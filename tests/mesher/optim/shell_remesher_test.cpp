/*
 * Checks how an edge is removed by triangulating the ring of nodes around it. The tables of ring
 * patterns are verified first, by counting sides. Then the remesher is asked for replacements of
 * the axis of a spindle, whose ring is known, and its proposed tets, qualities and new edges are
 * read back after each call. Nothing is committed, so one shell serves for several calls.
 */
#include "mesher/optim/shell_remesher.hpp"

#include <map>
#include <set>

#include "optim_fixture.hpp"

namespace vx7::korvex::test {
namespace {

// Triangles that all turn the same way, and whose sides add up to the ring, tile it.
TEST(ring_tables, hold_every_triangulation_once_with_its_diagonals) {
  // The counts are the Catalan numbers. A ring of n corners takes n - 2 triangles and n - 3
  // diagonals, and only that many entries of a pattern are read.
  for (const auto& [n, catalan] : std::map<unsigned, std::size_t>{{3, 1}, {4, 2}, {5, 5}, {6, 14}, {7, 42}}) {
    const ring_tables tables = ring_triangulation_tables(n);
    std::set<std::set<ring_diagonal>> distinct;
    for (const ring_pattern& pattern : tables.patterns) {
      std::multiset<edge2> sides, expected;
      for (unsigned i = 0; i < n - 2; ++i) {
        const auto [p, q, r] = tables.triangles[pattern.triangles[i]];
        for (const edge2& side : face_edges({p, q, r})) sides.insert(side);
      }
      const std::set diagonals(pattern.diagonals.begin(), pattern.diagonals.begin() + (n - 3));
      // The two triangles at a diagonal run along it in opposite directions. For n = 4 this gives
      // 2 + 4 = 6 sides, those of two triangles.
      for (const auto& [p, q] : diagonals) expected.insert({edge2{p, q}, edge2{q, p}});
      for (unsigned i = 0; i < n; ++i) expected.insert({i, (i + 1) % n});
      EXPECT_EQ(sides, expected) << n << " corners, pattern " << distinct.size();
      distinct.insert(diagonals);
    }
    EXPECT_EQ(tables.patterns.size(), catalan);
    EXPECT_EQ(distinct.size(), catalan);
  }
}

TEST(shell_remesher, offers_each_triangulation_of_a_convex_ring_once) {
  // A ring of eight corners gets no offer at all.
  for (const auto& [n, count] : std::map<unsigned, std::size_t>{{3, 1}, {5, 5}, {7, 42}, {8, 0}}) {
    optim_fixture f(spindle(n, 1, -1));
    edge_shell shell;
    get_shell(f.engine, axis, shell);
    shell_remesher& remesher = f.ctx.remesher;
    std::vector<double> offers;
    // The mask remembers which patterns were offered, so it must live across the calls; the loop
    // ends when none is left.
    for (pattern_mask tried = 0; remesher.remove_edge_for_recovery(axis, shell.ring, tried);) {
      double volume6 = 0;
      for (const tetra& t : remesher.tets()) volume6 += std::abs(tetra_volume6(f.engine.pos, t));
      EXPECT_NEAR(volume6 / 6, f.volume, 1e-12);
      offers.push_back(lowest_quality(remesher.qualities()));
    }
    EXPECT_EQ(offers.size(), count);
    EXPECT_TRUE(std::is_sorted(offers.rbegin(), offers.rend())) << "best first";
  }
}

TEST(shell_remesher, the_three_criteria_choose_differently) {
  volume_mesh mesh = spindle(4, 1, -1);
  // Pulling node 2 out to x = 3 makes the diagonal 2-4 four long, while 3-5 stays at two.
  mesh.points[2].x = 3;
  const edge2 long_diagonal{2, 4}, short_diagonal{3, 5};
  optim_fixture f(mesh, 1);
  shell_remesher& remesher = f.ctx.remesher;
  const node_list ring{2, 3, 4, 5};
  const tet_list shell = f.live_tets();
  topo_reference reference(f.ctx.topo, shell);

  const std::optional<double> best = remesher.remove_edge(axis, ring, quality_floor, 0, f.ctx.rule(), reference);
  ASSERT_TRUE(best);
  EXPECT_EQ(remesher.new_edges()[0], short_diagonal);
  EXPECT_FALSE(remesher.remove_edge(axis, ring, quality_floor, *best, f.ctx.rule(), reference)) << "must be beaten";
  EXPECT_FALSE(remesher.remove_edge(axis, ring, *best, 0, f.ctx.rule(), reference)) << "floor";

  // With a target size of 4, the long diagonal measures 1 and the short one only a half.
  f.set_sizes([](const vec3&) { return 4; });
  ASSERT_TRUE(remesher.remove_edge(axis, ring, quality_floor, 0, {f.engine, 0.1}, reference));
  EXPECT_EQ(remesher.new_edges()[0], long_diagonal) << "it has the target size";

  pattern_mask tried = 0;
  ASSERT_TRUE(remesher.remove_edge_by_quality(axis, ring, tried));
  EXPECT_EQ(remesher.new_edges()[0], long_diagonal) << "it comes first";

  f.engine.hard.add_hard_edges({&long_diagonal, 1}, twins::ignore);
  // The mask is cleared within the call, since the pattern offered just before would otherwise
  // count as tried.
  ASSERT_TRUE(remesher.remove_edge_for_recovery(axis, ring, tried = 0));
  EXPECT_EQ(remesher.new_edges()[0], long_diagonal) << "it is hard";
}

}  // namespace
}  // namespace vx7::korvex::test
