#pragma once

#include <gtest/gtest.h>

#include <numbers>

#include "mesher/recovery/recovery_context.hpp"
#include "support/engine_fixture.hpp"
#include "support/mesh_check.hpp"

namespace vx7::korvex::test {

inline constexpr double test_tolerance = 1e-12;

/// The two poles of a bipyramid over a ring of `n` nodes, and the node that may be between them.
constexpr edge2 poles(node_id n) { return {n, n + 1}; }
constexpr node_id inner_node(node_id n) { return n + 2; }

/// Nodes 0 to n - 1 on the unit circle and poles at z = -1 and 1. The tets stand around the axis, or with a `centre`
/// around that node.
inline volume_mesh bipyramid(node_id n, std::optional<vec3> centre = {}) {
  volume_mesh mesh;
  for (node_id i = 0; i < n; ++i) {
    const double angle = 2 * std::numbers::pi * i / n;
    mesh.points.push_back({std::cos(angle), std::sin(angle), 0});
  }
  mesh.points.insert(mesh.points.end(), {{0, 0, -1}, {0, 0, 1}});
  if (centre) mesh.points.push_back(*centre);

  const auto [south, north] = poles(n);
  for (const edge2& axis : centre ? edge_list{{south, inner_node(n)}, {inner_node(n), north}} : edge_list{poles(n)}) {
    for (node_id i = 0; i < n; ++i) mesh.tets.push_back({axis[0], axis[1], (i + 1) % n, i});
  }
  return mesh;
}

/// A mesh with a context on which to call the operations one by one. Inner nodes of a loaded mesh are free.
struct recovery_fixture : engine_fixture {
  recovery_fixture() = default;
  explicit recovery_fixture(const volume_mesh& mesh) {
    load(mesh);
    volume = engine.volume6() / 6;
  }

  void harden_all_nodes() {
    for (node_id n = 0; n < engine.node_slots(); ++n) {
      if (engine.in_mesh(n)) engine.hard.nodes.insert(n);
    }
  }

  /// Empty when the mesh is sound and fills what it did.
  std::string faults() const { return check_store(engine, {.hard_entities = volume.has_value(), .volume = volume}); }

  std::optional<double> volume;
  node_list steiner_nodes;
  recovery_context ctx{engine, steiner_nodes};
};

}  // namespace vx7::korvex::test
