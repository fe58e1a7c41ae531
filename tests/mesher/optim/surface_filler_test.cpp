#include "mesher/optim/surface_filler.hpp"

#include <gtest/gtest.h>

#include <map>

#include "delaunay/geometry/exact.hpp"
#include "delaunay/geometry/primitives.hpp"
#include "delaunay/geometry/quality.hpp"
#include "delaunay/mesh/numbering.hpp"
#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

/// A row of unit cells along x, turned in space, so that its squares are flat only to rounding. Its node i + (n + 1)
/// (j + 2k) is at (i, j, k). Bit s of `diagonals` splits square s along the diagonal from its first corner, rather
/// than from its second.
struct row_of_cells {
  point_list points;
  std::vector<faceT3> surface;

  row_of_cells(unsigned cells, std::uint64_t diagonals) {
    const auto id = [&](unsigned i, unsigned j, unsigned k) { return node_id{i + (cells + 1) * (j + 2 * k)}; };
    for (unsigned k = 0; k < 2; ++k) {
      for (unsigned j = 0; j < 2; ++j) {
        for (unsigned i = 0; i <= cells; ++i) points.push_back(rotated({1.0 * i, 1.0 * j, 1.0 * k}, {1, 2, 3}, 0.7));
      }
    }
    // Each square by its corners in turn.
    std::vector<std::array<node_id, 4>> squares;
    for (unsigned i = 0; i < cells; ++i) {
      for (unsigned j = 0; j < 2; ++j) squares.push_back({id(i, j, 0), id(i + 1, j, 0), id(i + 1, j, 1), id(i, j, 1)});
      for (unsigned k = 0; k < 2; ++k) squares.push_back({id(i, 0, k), id(i + 1, 0, k), id(i + 1, 1, k), id(i, 1, k)});
    }
    for (const unsigned i : {0U, cells}) squares.push_back({id(i, 0, 0), id(i, 1, 0), id(i, 1, 1), id(i, 0, 1)});
    const vec3 middle = rotated({cells / 2.0, 0.5, 0.5}, {1, 2, 3}, 0.7);
    for (std::size_t s = 0; s < squares.size(); ++s) {
      const auto [a, b, c, d] = squares[s];
      const bool from_first = (diagonals >> s & 1) != 0;
      for (faceT3 f :
           from_first ? std::array<faceT3, 2>{{{a, b, c}, {a, c, d}}} : std::array<faceT3, 2>{{{a, b, d}, {b, c, d}}}) {
        // What the surface bounds is on the side of its cones.
        if (tetra_volume6(middle, points[f[0]], points[f[1]], points[f[2]]) < 0) std::swap(f[1], f[2]);
        surface.push_back(f);
      }
    }
  }

  node_list nodes() const {
    node_list all(points.size());
    for (node_id n = 0; n < all.size(); ++n) all[n] = n;
    return all;
  }

  /// Empty where `tets` tile the row: each positive and no sliver, their faces paired but those of the surface.
  std::string tiling_fault(std::span<const tetra> tets) const {
    std::map<faceT3, int> faces;  // By their sorted nodes: +1 for a face turned as a tet has it, -1 for the other way.
    const auto add = [&](const faceT3& f, int turn) {
      const faceT3 sorted = sorted_nodes(f);
      // An even permutation of the sorted nodes keeps the turn.
      const bool even = (f[0] == sorted[0] && f[1] == sorted[1]) || (f[1] == sorted[0] && f[2] == sorted[1]) ||
                        (f[2] == sorted[0] && f[0] == sorted[1]);
      faces[sorted] += even ? turn : -turn;
    };
    for (const tetra& t : tets) {
      const vec3 &a = points[t[0]], &b = points[t[1]], &c = points[t[2]], &d = points[t[3]];
      if (orient_sign(a, b, c, d) <= 0) return "a tet that is not positive";
      if (is_flat_to_rounding(a, b, c, d)) return "a sliver";
      for (unsigned side = 0; side < 4; ++side) add(tetra_face_nodes(t, side), 1);
    }
    for (const faceT3& f : surface) add(f, -1);
    for (const auto& [face, count] : faces) {
      if (count != 0) return "faces that do not pair up";
    }
    return "";
  }
};

double worst_of(point_span pos, std::span<const tetra> tets) {
  double worst = 1;
  for (const tetra& t : tets) worst = std::min(worst, tetra_shape_quality(pos, t));
  return worst;
}

// A cell whose squares are split every way: the 74 triangulations of a cube's corners give 46 of them, among them the
// split around a diagonal into six and the split into five around a tet of four corners, the best there is.
TEST(surface_filler, fills_a_cell_as_far_as_the_diagonals_of_its_squares_allow) {
  std::size_t filled = 0;
  for (std::uint64_t diagonals = 0; diagonals < 64; ++diagonals) {
    SCOPED_TRACE(diagonals);
    const row_of_cells cell(1, diagonals);
    const node_list nodes = cell.nodes();
    surface_filler filler;
    if (!filler.fill(cell.points, cell.surface, nodes, quality_floor)) continue;
    ++filled;
    EXPECT_EQ(cell.tiling_fault(filler.tets()), "");
    // All from the corner 0 and its far corner 7; every other corner of the tet of 0, 3, 5 and 6.
    if (diagonals == 63 || diagonals == 21) {
      EXPECT_EQ(filler.tets().size(), diagonals == 63 ? 6U : 5U);
      EXPECT_NEAR(worst_of(cell.points, filler.tets()), diagonals == 63 ? 2 - std::sqrt(2.0) : std::sqrt(3.0) - 1,
                  1e-9);
    }
  }
  EXPECT_EQ(filled, 46U);
}

// Two and three cells, their squares between them open: tets may cross from one cell into the next.
TEST(surface_filler, fills_rows_of_cells_with_tets_that_tile_them) {
  dice draw(4);
  for (const unsigned cells : {2U, 3U}) {
    std::size_t filled = 0;
    for (unsigned i = 0; i < 32; ++i) {
      const std::uint64_t diagonals = draw.below(1U << (4 * cells + 2));
      SCOPED_TRACE(testing::Message() << cells << " cells, diagonals " << diagonals);
      const row_of_cells row(cells, diagonals);
      const node_list nodes = row.nodes();
      surface_filler filler;
      if (!filler.fill(row.points, row.surface, nodes, quality_floor)) continue;
      ++filled;
      EXPECT_EQ(row.tiling_fault(filler.tets()), "");
    }
    EXPECT_GT(filled, 16U);
  }
}

}  // namespace
}  // namespace vx7::korvex::test
