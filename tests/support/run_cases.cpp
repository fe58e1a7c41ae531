/*
 * Builds five small inputs for the mesher: three bounded by surfaces, one finished mesh and one
 * set of points for a hull. `small_runs` builds them afresh at each call without running them;
 * `result` runs on a copy, so a case can be run again from the same input.
 */
#include "support/run_cases.hpp"

#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

unsigned add_node(mesher::data_type& data, const vec3& p, double size = 0) {
  const std::size_t n = data.pos.cols();
  data.pos.push_back({p.x, p.y, p.z});
  // Pads with 0 for nodes that came without a size, so that entry n belongs to column n: after the
  // 12 nodes of `ball(0)`, the first call leaves 13 entries.
  data.metrics.resize(n, 0);
  data.metrics.push_back(size);
  return static_cast<unsigned>(n);
}

/// Cannot be filled without a Steiner node.
run_case knotted_domain() {
  return {"knotted_domain", {.compute_Qh_flag = true, .target_metric = 0.4}, domain_data(twisted_prism(3, 0.5))};
}

/// Has enough faces to be renumbered, and an input of every kind.
run_case furnished_domain() {
  run_case c{"furnished_domain", {}, domain_data(ball(0))};
  c.data.connectE.push_back({0, add_node(c.data, {0.2, 0.1, 0})});
  c.data.isolated_nodes.push_back(add_node(c.data, {-0.1, -0.3, 0.2}, 0.3));
  c.data.repulsive_points.push_back(add_node(c.data, {0, 0.1, -0.4}, 0.2));
  // This tet encloses the unit ball: its slanted side lies on x + y + z = 5, and the ball reaches
  // only 1.73.
  c.data.background_mesh.push_back({add_node(c.data, {9, -2, -2}, 0.4), add_node(c.data, {-2, 9, -2}, 0.5),
                                    add_node(c.data, {-2, -2, 9}, 0.6), add_node(c.data, {-2, -2, -2}, 0.5)});
  return c;
}

run_case open_domain() {
  surface shape = ball(0);
  shape.faces.pop_back();
  return {
      "open_domain", {.strict_constraints_flag = false, .use_default_background_mesh_flag = true}, domain_data(shape)};
}

/// Has two colours, and inner nodes whose sizes take a nested run.
run_case given_mesh() {
  run_case c{"given_mesh", {.basic_mode = 1, .compute_Qh_flag = true}, mesh_data(tet_grid(2, 0.16))};
  c.data.colors.resize(c.data.connectM.cols(), 0);
  // The first tet of the second cell, as `tet_grid` cuts each cell into six.
  c.data.colors[6] = 1;
  return c;
}

run_case hull() {
  run_case c{"hull", {.basic_mode = 2}, hull_data(random_points(24))};
  c.data.connectE.push_back({0, 1});
  c.data.connectB.push_back({2, 3, 4});
  return c;
}

}  // namespace

mesher::data_type run_case::result() const {
  mesher::data_type copy = data;
  mesher(settings).run(copy);
  return copy;
}

std::vector<run_case> small_runs() {
  return {knotted_domain(), furnished_domain(), open_domain(), given_mesh(), hull()};
}

}  // namespace vx7::korvex::test
