#pragma once

#include <gtest/gtest.h>

#include <numbers>

#include "mesher/optim/optim_context.hpp"
#include "support/engine_fixture.hpp"
#include "support/mesh_check.hpp"

namespace vx7::korvex::test {

/// A loaded mesh with a context over it.
struct optim_fixture : engine_fixture {
  explicit optim_fixture(const volume_mesh& mesh, double size = 0, const optim_options& options = {})
      : ctx(engine, engine.task, options) {
    load(mesh, size);
    volume = engine.volume6() / 6;
    first_min_quality = engine.min_quality();
  }

  /// Empty when the mesh is sound and still fills the same domain.
  std::string faults() const { return check_store(engine, {.volume = volume}); }

  bool has_edge(const edge2& e) { return find_tetra_with_edge(engine, e) != no_id; }

  edge_code code_of(const edge2& e) {
    edge_code code{find_tetra_with_edge(engine, e), 0};
    while (sorted_edge(engine.edge_nodes(code)) != sorted_edge(e)) ++code.edge;
    return code;
  }

  optim_context ctx;
  double volume = 0;
  double first_min_quality = 0;
};

/// The edge between the two tips of a `spindle`.
inline constexpr edge2 axis{0, 1};

/// The tets around the axis from z = `top` down to `bottom`, with nodes 2, 3, ... on the unit circle.
inline volume_mesh spindle(unsigned sides, double top, double bottom) {
  volume_mesh mesh{{{0, 0, top}, {0, 0, bottom}}, {}};
  for (unsigned i = 0; i < sides; ++i) {
    const double angle = -2 * std::numbers::pi * i / sides;
    mesh.points.push_back({std::cos(angle), std::sin(angle), 0});
    mesh.tets.push_back({0, 1, 2 + (i + 1) % sides, 2 + i});
  }
  return mesh;
}

/// The unit icosahedron, nodes 0 to 11, starred from node 12 at `centre`.
inline volume_mesh starred_icosahedron(const vec3& centre) {
  const surface hull = ball(0);
  volume_mesh mesh{hull.points, {}};
  mesh.points.push_back(centre);
  for (const auto& [a, b, c] : hull.faces) mesh.tets.push_back({12, a, c, b});
  return mesh;
}

/// With a new node at these weights in one tet, which it cuts into four.
inline volume_mesh with_node_in_tet(volume_mesh mesh, std::size_t index, const tetra_weights& weights) {
  const tetra old = mesh.tets[index];
  const auto node = static_cast<node_id>(mesh.points.size());
  mesh.points.push_back(point_from_barycentrics(mesh.points, old, weights));
  mesh.tets[index] = cone(node, tetra_face_nodes(old, 0));
  for (unsigned side = 1; side < 4; ++side) mesh.tets.push_back(cone(node, tetra_face_nodes(old, side)));
  return mesh;
}

}  // namespace vx7::korvex::test
