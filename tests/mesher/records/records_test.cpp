/*
 * Checks the bookkeeping of the settings and data records without running the mesher.
 * finished_record supplies a small valid record with both mesh and results filled in, and the
 * tests damage, copy or clear it. Much depends on which arrays share storage, so several checks
 * write to one record and then look at another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vx7/korvex.hpp>

namespace vx7::korvex {
namespace {

using data_type = mesher::data_type;
using settings_type = mesher::settings_type;

data_type finished_record() {
  data_type d;
  d.pos.resize(3, 4, 1.0);
  d.connectM.push_back({0, 1, 2, 3});
  d.colors.push_back(0);
  d.shape_qualities.push_back(0.5);
  d.intersecting_faces.push_back(3);
  d.histogram_qs.process(0.5);
  d.nb_tets = 1;
  // These are values that differ from the defaults, so a copy or a reset that misses one shows up.
  d.bbox_max[2] = d.max_min_quality = 0.25;
  d.warning_code = -16;
  std::strcpy(d.msg_title, "title");
  return d;
}

TEST(settings_type, check_gives_the_first_broken_rule) {
  const double nan = std::nan("");
  const struct {
    double gradation, weight, bound;
    int code;
  } cases[] = {{-0.0, 0, 1, 0}, {nan, 1, nan, 0}, {-1, 2, 0, -14}, {0, 2, 0, -15}, {0, nan, 1, -15}, {0, 1, 0, -16}};
  for (const auto& c : cases) {
    settings_type s{.max_gradation = c.gradation, .shape_quality_weight = c.weight, .length_upper_bound = c.bound};
    EXPECT_EQ(s.check(), c.code);
    s.reset();
    EXPECT_TRUE(s.valid());
  }
}

TEST(data_type, check_names_the_faulty_array) {
  // The record has nodes 0 to 3, so 4 is the first bad id. A face with node 3 three times passes,
  // as repeated nodes are allowed, and so does an empty record. The colour 0xFFFFFFFE is refused
  // even though the number of colours is right.
  const struct {
    void (*change)(data_type&);
    int code;
  } cases[] = {
      {[](data_type& d) { d.clear(); }, 0},
      {[](data_type& d) { d.connectB.resize(3, 1, 3); }, 0},
      {[](data_type& d) { d.pos.resize(2, 4); }, -1},
      {[](data_type& d) { d.connectB.resize(3, 1, 4); }, -2},
      {[](data_type& d) { d.connectB.resize(4, 1, 0); }, -2},
      {[](data_type& d) { d.connectE.resize(2, 1, 0xFFFFFFFF); }, -3},
      {[](data_type& d) { d.isolated_nodes.push_back(4); }, -4},
      {[](data_type& d) { d.repulsive_points.push_back(4); }, -5},
      {[](data_type& d) { d.background_mesh.resize(4, 1, 4); }, -6},
      {[](data_type& d) { d.connectM(3, 0) = 4; }, -8},
      {[](data_type& d) { d.colors.push_back(0); }, -13},
      {[](data_type& d) { d.colors[0] = 0xFFFFFFFE; }, -13},
  };
  for (const auto& c : cases) {
    data_type d = finished_record();
    c.change(d);
    EXPECT_EQ(d.check(), c.code) << "row " << &c - cases;
  }
}

TEST(data_type, assignment_is_deep_and_shallow_copy_shares) {
  data_type source = finished_record(), shallow, deep;
  shallow.shallow_copy(source);
  // deep shares the arrays of source at first, so the assignment has to detach it as well as copy
  // the values.
  deep.shallow_copy(source);
  deep = source;
  dense2D<double> nodes;
  dense2D<unsigned> tets;
  source.extract(nodes, tets);
  // This write comes after the copies, so records that share storage see 2 and deep keeps 1 and
  // 0.5. The clear that follows must not empty the arrays shallow still holds.
  source.pos(0, 0) = source.shape_qualities[0] = 2;
  source.clear();

  EXPECT_EQ(shallow.pos(0, 0), 2);
  EXPECT_EQ(nodes(0, 0), 2);
  EXPECT_EQ(tets.data(), shallow.connectM.data());
  EXPECT_EQ(deep.pos(0, 0), 1);
  EXPECT_EQ(deep.shape_qualities[0], 0.5);
  for (const data_type* d : {&shallow, &deep}) {
    EXPECT_EQ(d->histogram_qs.total_hits(), 1u);
    EXPECT_EQ(d->bbox_max[2], 0.25);
    EXPECT_EQ(d->warning_code, -16);
    EXPECT_STREQ(d->msg_title, "title");
  }
}

TEST(data_type, clear_data_out_keeps_the_mesh_and_what_the_host_has_taken) {
  data_type d = finished_record();
  // A second handle on the result array, like one kept by a host.
  const dense1D<unsigned> taken = d.intersecting_faces;
  d.clear_data_out();

  EXPECT_EQ(d.pos.cols(), 4u);
  EXPECT_EQ(d.connectM.cols(), 1u);
  EXPECT_EQ(d.colors.size(), 1u);
  EXPECT_TRUE(d.shape_qualities.empty() && d.intersecting_faces.empty());
  // Both counts are unsigned and small, so a sum of 0 means that each is 0.
  EXPECT_EQ(d.nb_tets + d.histogram_qs.total_hits(), 0u);
  // The hits are dropped but the bins stay, so the histograms can be used for the next run.
  EXPECT_EQ(d.histogram_qs.nb_bins, 11u);
  EXPECT_EQ(d.histogram_qh.nb_bins, 20u);
  EXPECT_EQ(d.max_min_quality, 1);
  EXPECT_FALSE(d.warning_raised());
  EXPECT_STREQ(d.msg_title, "");

  d.intersecting_faces.push_back(8);
  // If clearing kept the old storage for reuse, the 8 would have replaced the 3 seen through
  // taken.
  EXPECT_EQ(taken[0], 3u);
}

}  // namespace
}  // namespace vx7::korvex
