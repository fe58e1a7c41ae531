#include <numeric>

#include "mesher/pipeline/length_unit.hpp"
#include "mesher/run_fixture.hpp"

namespace vx7::korvex::test {
namespace {

struct model {
  const char* name;
  data_type data;
  settings_type settings;
};

/// One of each mode, each sized in its own way: by its faces and a target, by the faces of the mesh with the inner
/// sizes interpolated in a run of its own, and not at all.
std::vector<model> models() {
  return {{"a ball", domain_data(ball(2)), {.target_metric = 0.3}},
          {"a mesh", mesh_data(tet_grid(3, 0.1)), {.basic_mode = 1}},
          {"a cloud", hull_data(random_points(300)), {.basic_mode = 2}}};
}

/// Every length of the host's times `factor`, and then moved by `offset`.
model placed(model m, double factor, const vec3& offset = {}) {
  for (std::size_t j = 0; j < m.data.pos.cols(); ++j) {
    for (unsigned axis = 0; axis < 3; ++axis) m.data.pos(axis, j) = m.data.pos(axis, j) * factor + offset[axis];
  }
  for (double& size : m.data.metrics) size *= factor;
  m.settings.target_metric *= factor;
  return m;
}

/// The lengths of a result, which is exact: times 2^exponent.
data_type scaled_by_power_of_two(data_type d, int exponent) {
  for (double& x : d.pos) x = std::ldexp(x, exponent);
  for (double& size : d.metrics) size = std::ldexp(size, exponent);
  d.volume = std::ldexp(d.volume, 3 * exponent);
  for (unsigned axis = 0; axis < 3; ++axis) {
    d.bbox_min[axis] = std::ldexp(d.bbox_min[axis], exponent);
    d.bbox_max[axis] = std::ldexp(d.bbox_max[axis], exponent);
  }
  return d;
}

double mean_quality(const data_type& d) {
  return std::accumulate(d.shape_qualities.begin(), d.shape_qualities.end(), 0.0) / d.nb_tets;
}

// Where products of lengths, such as the sixth powers in a quality, would underflow or overflow, the engine measures
// in a unit of its own. A power of two converts exactly, and the tolerances are relative, so that nothing may differ.
TEST(length_unit, meshes_a_model_at_any_power_of_two_size_as_at_size_1) {
  for (const model& m : models()) {
    const data_type at_1 = meshed(m.data, m.settings);
    ASSERT_EQ(check_mesh(at_1), "") << m.name;
    ASSERT_GT(at_1.nb_tets, 0U) << m.name;
    for (const int exponent : {-996, -600, -350, -200, -100, -50, 50, 100, 200, 600, 996}) {
      SCOPED_TRACE(testing::Message() << m.name << " at 2^" << exponent);
      const model scaled = placed(m, std::ldexp(1.0, exponent));
      const data_type d = meshed(scaled.data, scaled.settings);
      // Down to volumes below the least normal double, a mesh is judged where it is.
      if (std::abs(exponent) <= 350) {
        EXPECT_EQ(check_mesh(d), "");
      }
      // The volume is the one length that may be out of range.
      EXPECT_EQ(d.volume, std::ldexp(at_1.volume, 3 * exponent));
      // The digest takes in every array of the result, the coordinates, sizes and qualities among them.
      const data_type back = scaled_by_power_of_two(d, -exponent);
      EXPECT_EQ(digest(back), digest(at_1));
      EXPECT_EQ(back.qmin, at_1.qmin);
      EXPECT_EQ(std::to_array(back.bbox_min), std::to_array(at_1.bbox_min));
      EXPECT_EQ(std::to_array(back.bbox_max), std::to_array(at_1.bbox_max));
    }
  }
}

// Other factors round the coordinates, and the mesh may differ a little; far from the origin they round to a 500th
// of the cloud. Brought back to about size 1, which is exact, the result must be sound and measure what the model
// does, to that rounding.
TEST(length_unit, meshes_a_model_at_any_size_and_offset_like_at_size_1) {
  const struct {
    double factor;
    vec3 offset;
  } placements[] = {{1e-60, {}}, {1e60, {}}, {1e-3, {1e10, -1e10, 1e10}}};
  for (const model& m : models()) {
    const data_type at_1 = meshed(m.data, m.settings);
    const double extent = max_coordinate(vec3{at_1.bbox_max[0], at_1.bbox_max[1], at_1.bbox_max[2]} -
                                         vec3{at_1.bbox_min[0], at_1.bbox_min[1], at_1.bbox_min[2]});
    for (const auto& [factor, offset] : placements) {
      SCOPED_TRACE(testing::Message() << m.name << " at " << factor << " from " << offset.x);
      const model scaled = placed(m, factor, offset);
      const data_type d = meshed(scaled.data, scaled.settings);
      EXPECT_EQ(d.error_code, 0) << d.msg_text;
      EXPECT_EQ(d.warning_code, at_1.warning_code) << d.msg_text;
      EXPECT_NEAR(d.nb_tets, at_1.nb_tets, 0.05 * at_1.nb_tets);
      if (m.settings.basic_mode == 2) {
        EXPECT_EQ(d.nb_nodes, at_1.nb_nodes);
      }
      EXPECT_NEAR(mean_quality(d), mean_quality(at_1), 0.02);

      const int exponent = -std::ilogb(factor);
      const data_type back = scaled_by_power_of_two(d, exponent);
      EXPECT_EQ(check_mesh(back), "");
      // Moving each node by up to `shift` changes the volume by up to the surface times that, and no model here has a
      // larger surface than its box. A coordinate is rounded by less than sqrt(3) 2^-53 of the largest one.
      const double size = std::ldexp(factor, exponent);
      const double shift = std::sqrt(3) * std::ldexp(std::abs(offset.x) + extent * factor, exponent) * 0x1p-53;
      EXPECT_NEAR(back.volume, at_1.volume * size * size * size, 6 * sqr(extent * size) * shift + 1e-12 * at_1.volume);
    }
  }
}

// The host's unit stays for the widths from 2^-64 up to 2^65, in which no product of lengths that the engine takes
// leaves the range of doubles; outside, the engine measures in a unit of its own.
TEST(length_unit, stays_the_host_unit_for_widths_from_2_to_the_minus_64_to_2_to_the_65) {
  const struct {
    double width;
    bool kept;
  } cases[] = {
      {0x1p-64, true}, {std::nextafter(0x1p-64, 0.0), false}, {std::nextafter(0x1p65, 0.0), true}, {0x1p65, false}};
  for (const auto& [width, kept] : cases) {
    SCOPED_TRACE(width);
    const data_type d = hull_data({{0, 0, 0}, {width, width / 2, width / 3}});
    EXPECT_EQ(length_unit::for_run(d, {}).volume_to_host(1) == 1, kept);
  }
}

// An improved mesh is measured in the unit of its tets: a hard node or a node of the background mesh far beyond them
// would take their volumes below the least double, and a mesh given inside out would be taken for one that is not.
TEST(length_unit, measures_a_given_mesh_in_the_unit_of_its_tets) {
  const auto with_far_background = [](data_type d) {
    d.background_mesh = to_matrix(std::vector<tetra>{
        {add_point(d, {0, 0, 0}), add_point(d, {1, 0, 0}), add_point(d, {0, 1, 0}), add_point(d, {0, 0, 1e300})}});
    d.metrics.resize(d.pos.cols(), 0.3);
    return d;
  };
  for (const bool inside_out : {false, true}) {
    volume_mesh mesh = tet_grid(3, 0.1);
    if (inside_out) {
      for (tetra& t : mesh.tets) std::swap(t[1], t[2]);
    }
    for (const data_type& given :
         {with_nodes(mesh_data(mesh), {{0.5, 0.5, 1e300}}), with_far_background(mesh_data(mesh))}) {
      SCOPED_TRACE(testing::Message() << given.isolated_nodes.size() << " far hard nodes"
                                      << (inside_out ? ", inside out" : ""));
      const data_type d = meshed(given, {.basic_mode = 1});
      // The far node is none of the mesh's, and by its spread the judge cannot tell the volume.
      EXPECT_EQ(check_mesh(d, {.hard_entities = false, .swapped = inside_out, .volume = 1}), "");
      EXPECT_NEAR(d.volume, 1, 1e-12);
    }
  }
}

// A domain and a point set are measured in the unit of their hard nodes: a repulsive point or a node of the background
// mesh far beyond them keeps away or sizes nothing there, and would take the volumes of their tets below the least
// double. So each is meshed as without it, but for the numbers of its Steiner nodes.
TEST(length_unit, measures_a_domain_or_a_point_set_in_the_unit_of_its_hard_nodes) {
  const auto with_far_repulsive_point = [](data_type d) {
    d.repulsive_points.push_back(add_point(d, {0.5, 0.5, 1e300}));
    return d;
  };
  const auto with_far_background = [](data_type d) {
    d.background_mesh = to_matrix(std::vector<tetra>{
        {add_point(d, {0, 0, 0}), add_point(d, {1, 0, 0}), add_point(d, {0, 1, 0}), add_point(d, {0, 0, 1e300})}});
    d.metrics.resize(d.pos.cols(), 0.3);
    return d;
  };
  const std::vector<model> all = models();
  const struct {
    const model& m;
    data_type given;
  } cases[] = {{all[0], with_far_repulsive_point(all[0].data)},
               {all[2], with_far_repulsive_point(all[2].data)},
               {all[2], with_far_background(all[2].data)}};
  for (const auto& [m, given] : cases) {
    SCOPED_TRACE(testing::Message() << m.name << " beside a far "
                                    << (given.repulsive_points.empty() ? "size" : "point"));
    const data_type at_1 = meshed(m.data, m.settings), d = meshed(given, m.settings);
    EXPECT_EQ(d.nb_tets, at_1.nb_tets);
    EXPECT_EQ(d.volume, at_1.volume);
    EXPECT_EQ(d.qmin, at_1.qmin);
  }
}

// A length that the unit fit for the model would round, here a coordinate or a size next to nothing beside the
// others, holds it back: no hard node may move, and no size may change.
TEST(length_unit, gives_back_every_length_of_the_host_exactly) {
  data_type given = placed({"a mesh", mesh_data(tet_grid(3, 0.1)), {}}, 0x1p996).data;
  given.pos(0, 0) = 1e-10;
  given.metrics.resize(given.pos.cols());
  given.metrics.push_back(3e-10);
  add_point(given, {0, 0, 0});
  const data_type d = meshed(given, {.basic_mode = 1});
  ASSERT_EQ(d.error_code, 0) << d.msg_text;
  EXPECT_GT(d.qmin, 0.1);
  EXPECT_EQ(d.metrics[given.pos.cols() - 1], 3e-10);
  const point_list before = to_points(given.pos), after = to_points(d.pos);
  for (const node_id n : d.connectB) EXPECT_TRUE(after[n] == before[n]) << n;
  EXPECT_EQ(after[0].x, 1e-10);
}

}  // namespace
}  // namespace vx7::korvex::test
