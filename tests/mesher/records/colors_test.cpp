/*
 * Checks how colours pass between boundary faces and the subdomains they enclose, on tiny records
 * whose topology is written by hand. get_colors_on_boundaries reads a colour for each face from
 * the tets beside it, and set_colors_by_boundaries goes the other way and returns a map from
 * subdomain to new colour. Both find the tets through neighbors and ancestors, so these arrays
 * have to agree with connectM unless a single colour makes the search needless.
 */
#include <gtest/gtest.h>

#include <vector>
#include <vx7/korvex.hpp>

namespace vx7::korvex {
namespace {

using data_type = mesher::data_type;
using ids = std::vector<unsigned>;
constexpr unsigned none = 0xFFFFFFFF;

// Copies the values out, so a snapshot stays the same when the array is changed later.
ids contents(const dense1D<unsigned>& v) { return {v.begin(), v.end()}; }

dense1D<unsigned> list(const ids& values) {
  dense1D<unsigned> v;
  v.append(values);
  return v;
}

/// Two tets, each a subdomain, on either side of the face 1-2-3.
data_type two_tets() {
  data_type d;
  d.pos.resize(3, 5);
  d.connectM.push_back({0, 1, 2, 3});
  d.connectM.push_back({4, 1, 3, 2});
  // Entry i is the tet across the face opposite local node i. Face 1-2-3 is opposite node 0 in
  // both tets, so they name each other in the first row.
  d.neighbors.push_back({1, none, none, none});
  d.neighbors.push_back({0, none, none, none});
  // Each node names one tet that contains it; nodes 1, 2 and 3 could name either.
  d.ancestors = list({0, 1, 1, 0, 1});
  d.colors = list({0, 1});
  d.nb_subdomains = 2;
  d.boundary_orientation = 1;
  d.connectB.push_back({2, 3, 1});  // Points into the first tet, out of the second.
  d.connectB.push_back({1, 3, 0});  // Points into the first.
  d.connectB.push_back({1, 3, 4});  // Points into nothing, out of the second.
  d.connectB.push_back({0, 1, 4});  // No face of the mesh.
  return d;
}

TEST(colors, orientation_picks_the_side_of_a_face) {
  const data_type d = two_tets();
  // The sign selects the side: positive takes the tet a face points into, negative the one it
  // points out of. With 1 or -1 the other side serves if that one is empty, while 2 and -2 then
  // give none. The third face, for example, gets 1 under orientation 1 but none under 2.
  const struct {
    int orientation;
    ids colors;
  } cases[] = {
      {2, {0, 0, none, none}}, {1, {0, 0, 1, none}},     {0, {0, 0, 1, none}},
      {-1, {1, 0, 1, none}},   {-2, {1, none, 1, none}},
  };
  for (const auto& c : cases) {
    dense1D<unsigned> colors;
    EXPECT_EQ(d.get_colors_on_boundaries(d.connectB, c.orientation, colors), 0);
    EXPECT_EQ(contents(colors), c.colors) << "orientation " << c.orientation;
  }
}

TEST(colors, a_face_is_found_where_bodies_only_touch_and_a_stray_one_has_no_color) {
  data_type d;
  d.pos.resize(3, 7);
  d.connectM.push_back({0, 1, 2, 3});
  d.connectM.push_back({0, 1, 4, 5});
  d.neighbors.resize(4, 2, none);
  // The tets share only the edge 0-1, and both its nodes name tet 0. Face 0-1-4 can therefore be
  // found only by starting from node 4, as no neighbor leads across.
  d.ancestors = list({0, 0, 0, 0, 1, 1, none});
  d.colors = list({0, 1});
  d.connectB.push_back({6, 0, 1});
  d.connectB.push_back({0, 1, 2});
  d.connectB.push_back({0, 1, 4});
  dense1D<unsigned> out;
  EXPECT_EQ(d.get_colors_on_boundaries(out), 0);
  EXPECT_EQ(contents(out), (ids{none, 0, 1}));
  // The stray face's 3 is ignored, and the other two faces give 5 and 7 to their tets.
  EXPECT_EQ(d.set_colors_by_boundaries(list({3, 5, 7}), out), 0);
  EXPECT_EQ(contents(d.colors), (ids{5, 7}));
}

TEST(colors, mode_settles_faces_that_disagree) {
  const struct {
    int mode;
    ids colors;
  } cases[] = {{0, {3, 1}}, {1, {5, 1}}, {2, {10, 1}}};
  for (const auto& c : cases) {
    data_type d = two_tets();
    dense1D<unsigned> map;
    // Orientation 2 assigns the first two faces to subdomain 0, which is offered 3 and 5. Modes 0
    // and 1 pick one of them, and mode 2 gives 10, one above the largest face colour. No face
    // counts for subdomain 1, so it keeps its 1.
    EXPECT_EQ(d.set_colors_by_boundaries(d.connectB, list({3, 5, 7, 9}), c.mode, 2, map), 0);
    EXPECT_EQ(contents(d.colors), c.colors) << "mode " << c.mode;
    EXPECT_EQ(contents(map), c.colors);
  }
}

TEST(colors, one_color_needs_no_topology) {
  data_type d = two_tets();
  d.neighbors.clear();
  dense1D<unsigned> map, face_colors;
  EXPECT_EQ(d.set_colors_by_boundaries(list({7, 7, 7, 7}), map), 0);
  EXPECT_EQ(contents(map), (ids{7, 7}));
  EXPECT_EQ(d.get_colors_on_boundaries(face_colors), 0);
  // Even the last face, which is not in the mesh, gets 7, since nothing is looked up when all tets
  // have one colour.
  EXPECT_EQ(contents(face_colors), (ids{7, 7, 7, 7}));
}

TEST(colors, a_damaged_mesh_is_refused_and_left_alone) {
  const struct {
    void (*damage)(data_type&);
    int get, set;
  } cases[] = {
      {[](data_type& d) { d.connectB.resize(2, 4); }, -1, -1},
      {[](data_type& d) { d.connectB.resize(3, 3); }, 0, -1},
      {[](data_type& d) { d.neighbors.clear(); }, -2, -2},
      {[](data_type& d) {
         // Emptying the matrix first lets the fill value reach both columns, so every tet has node
         // 2 four times.
         d.connectM.resize(4, 0);
         d.connectM.resize(4, 2, 2);
       },
       -3, -3},
      {[](data_type& d) { d.colors.push_back(0); }, -4, -4},
      {[](data_type& d) { d.connectM(0, 1) = 5; }, -4, -4},
      {[](data_type& d) { d.neighbors(2, 1) = 2; }, -4, -4},
      {[](data_type& d) { d.ancestors[2] = 2; }, -4, -4},
      {[](data_type& d) {
         // Tet 1 is a valid index but does not contain node 0, so being in range is not enough for
         // an ancestor.
         d.connectB(0, 0) = 0;
         d.ancestors[0] = 1;
       },
       -4, -4},
      {[](data_type& d) { d.colors[1] = none; }, 0, -4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    data_type d = two_tets();
    c.damage(d);
    const ids before = contents(d.colors);
    dense1D<unsigned> out;
    EXPECT_EQ(d.get_colors_on_boundaries(out), c.get);
    EXPECT_EQ(d.set_colors_by_boundaries(list({3, 5, 7, 9}), out), c.set);
    // A refused call must not leave some tets recoloured.
    EXPECT_EQ(contents(d.colors), before);
  }
}

TEST(colors, tets_are_grouped_by_color_however_large) {
  data_type d;
  d.colors = list({4'000'000'000, 2, 4'000'000'000, 2, 0});
  // order starts out as a copy of d.colors, and the last check makes sure that the sort does not
  // write through to it.
  dense1D<unsigned> order = d.colors, offsets;
  d.IDs_sorted_by_color(order, offsets);
  EXPECT_EQ(contents(order), (ids{4, 1, 3, 0, 2}));
  // Group k runs from offsets[k] up to offsets[k + 1], with one group per colour in use: tet 4,
  // then 1 and 3, then 0 and 2.
  EXPECT_EQ(contents(offsets), (ids{0, 1, 3, 5}));
  EXPECT_EQ(d.colors[1], 2u);
}

}  // namespace
}  // namespace vx7::korvex
