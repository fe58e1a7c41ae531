#pragma once

#include "delaunay/delaunay_mgr.hpp"
#include "support/shapes.hpp"

namespace vx7::korvex::test {

/// An engine with the record it reports to, for tests below the level of a run. Fill it once, by one of the operations
/// here; node and tet ids are then those of the input.
struct engine_fixture {
  explicit engine_fixture(const mesher::settings_type& settings = {}) : engine(settings, data) {}

  /// Loads a mesh as a finished domain of colour 0, every node with the size given (0 is none). Its boundary faces are
  /// hard, insertions keep them, and the locator knows its nodes.
  void load(const volume_mesh& mesh, double size = 0);

  /// Builds the Delaunay mesh of the points, which become hard nodes, inside the enclosing cube. No tet has a colour.
  void triangulate(const point_list& points) { triangulate(surface{points, {}}); }

  /// The same for all points of a surface. Its faces, and `edges`, are registered as hard and put in `data`, but they
  /// are not recovered.
  void triangulate(const surface& shape, const edge_list& edges = {});

  /// Gives every node the size that `field` has at its place.
  template <class Field>
  void set_sizes(Field field) {
    for (node_id n = 0; n < engine.node_slots(); ++n) engine.sizes[n] = field(engine.pos[n]);
  }

  /// The ids, or the nodes, of the tets that are not deleted.
  tet_list live_tets() const;
  tet_block live_block() const;

  mesher::data_type data;
  delaunay_mgr engine;
};

}  // namespace vx7::korvex::test
