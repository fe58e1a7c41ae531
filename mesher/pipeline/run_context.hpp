// The state of one run, and the steps that its three modes share.
#pragma once

#include <chrono>

#include "delaunay/delaunay_mgr.hpp"
#include "mesher/pipeline/length_unit.hpp"
#include "mesher/pipeline/mesh_input.hpp"

namespace vx7::korvex {

/// Seconds of wall-clock time since it was made, in whole milliseconds.
class stopwatch {
 public:
  double seconds() const {
    return static_cast<double>(std::chrono::round<std::chrono::milliseconds>(clock::now() - start_).count()) * 0.001;
  }

 private:
  using clock = std::chrono::steady_clock;
  clock::time_point start_ = clock::now();
};

/// A pipeline writes figures, lists and codes into `data` as it goes, but leaves the mesh in the engine. All that the
/// engine, the input and the context measure is in the engine's unit of length.
class run_context {
 public:
  run_context(const mesher::settings_type& run_settings, mesher::data_type& host_data)
      : data(host_data),
        unit(length_unit::for_run(host_data, run_settings)),
        engine(unit.to_engine(run_settings), host_data),
        input(host_data, unit) {}

  mesher::data_type& data;
  const length_unit unit;
  delaunay_mgr engine;
  mesh_input input;
  box3 hard_box;      ///< Of the hard nodes.
  double volume = 0;  ///< Of the tets of the domain.

  const mesher::settings_type& settings() const { return engine.settings; }
  const task_mgr& task() const { return engine.task; }

  /// Shows the title of a stage, unless the run is to stop; returns whether it goes on.
  bool begin_stage(const char* title) const;
  void begin_finalization() const;

  /// Puts every node of the host into the engine, with its size. False when there is no memory.
  bool load_input_nodes();

  /// Registers the hard nodes, edges and faces of the input.
  void set_hard_entities(twins policy);

  /// Reports the number and the bounding box of the hard entities, and checks their coordinates.
  void measure_hard_entities();

  /// Makes insertions respect the hard entities from now on.
  void protect_hard_entities();

  /// Installs the host's background mesh, if it gave one that is of use.
  void check_background_mesh();

  /// Gives the hard nodes their sizes, from `faces` and the hard edges, but for those known to be missing.
  void compute_hard_node_sizes(const face_list& faces);

  /// Edge removals and flips only: no node is added, moved or removed.
  void light_regularize(unsigned levels);

  /// The stage "Regularize mesh." with all that the settings allow.
  void regularize_mesh();

  /// Sets `qmin` and raises one of the two when it is too low.
  void check_final_quality(const message& degenerate, const message& poor);

  /// Warns when the finished mesh has too many nodes: the recovery puts the hard entities before the limit.
  void check_nodes_limit() const;

  /// Drops the tets outside the domain and the nodes of our own making that no tet uses, and closes the gaps.
  void purge_unused_nodes();
};

/// In which order the hard nodes enter the first mesh.
enum class node_order {
  spread_sample_first,  ///< By id, after a sample from all over that keeps the first cavities small.
  shuffled,
};

node_list order_hard_nodes(delaunay_mgr& engine, node_order order);

}  // namespace vx7::korvex
