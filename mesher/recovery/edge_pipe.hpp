#pragma once

#include <optional>

#include "mesher/recovery/crossings.hpp"

namespace vx7::korvex {

/// The chain of tets through which a missing edge (a, b) runs, as the faces by which it leaves them. The first tet has
/// the node a, the one beyond the last face has b, and no face has either. An empty pipe means that the edge is there.
///
/// The operations keep the pipe in step with their changes of the mesh; any other change makes it stale. Its faces are
/// `ctx.pipe_faces`, so there is one pipe at a time.
class edge_pipe {
 public:
  /// `tol` is the length within which the edge counts as meeting something.
  edge_pipe(recovery_context& ctx, const edge2& edge, double tol)
      : ctx_(ctx), engine_(ctx.engine), faces_(ctx.pipe_faces), edge_(edge), tol_(tol) {}

  const edge2& edge() const { return edge_; }
  std::size_t size() const { return faces_.size(); }
  bool empty() const { return faces_.empty(); }

  /// Finds the pipe. Where the edge grazes mesh edges there are several, and a random one is taken. After `lost` the
  /// faces are no pipe, only as far as the walk got.
  crossing_search get_edge_pipe();

  /// The same from b, which thereby becomes a.
  crossing_search get_edge_pipe_backwards();

  /// Appends the hard faces of the pipe. The operations below must not be used when there is one.
  void get_hard_faces(face_list& hard_faces) const;

  /// Shortens the pipe by 2-3 flips.
  void flip_pipe_faces();

  /// Shortens the pipe by merging free nodes of its faces into their neighbours along it.
  void remove_pipe_nodes();

  /// Alternates the two, from both ends, while that helps.
  void shorten();

  /// Cuts the pipe at Steiner nodes until flips can do away with it.
  recovery_result split_missing_edge(node_budget& budget);

 private:
  faceT3 face(std::size_t i) const { return engine_.face_nodes(faces_[i]); }

  /// The face by which the edge enters tet `i`, from 1 to `size()`.
  face_code entry(std::size_t i) const { return engine_.mirror(faces_[i - 1]); }

  /// The node of tet `i` that the tet before it lacks, and the one that the tet after it lacks.
  node_id gained_node(std::size_t i) const { return engine_.apex(entry(i)); }
  node_id dropped_node(std::size_t i) const { return engine_.apex(faces_[i]); }

  bool holds_end(tet_id t) const { return holds(engine_.tets[t], edge_[1]); }
  bool is_crossed(face_code f) const;
  bool is_connected() const;
  void erase(std::size_t first, std::size_t count);
  void reverse_edge_pipe();

  std::optional<face_code> first_exit();
  std::optional<face_code> next_exit(tet_id t);

  bool try_flip(std::size_t i);

  bool remove_front_node();
  bool remove_pipe_node(node_id node, node_id target, std::size_t first, std::size_t count);

  // In pipe_split.cpp.
  std::size_t count_fan_faces(node_id hub) const;
  std::optional<double> visible_pull(node_id hub) const;
  bool add_fan_nodes(node_id hub, std::size_t count, node_list& added);
  bool split_fan(node_id hub, std::size_t count);
  bool walk_segment_tets(std::size_t count);
  bool find_pipe_again();

  recovery_context& ctx_;
  delaunay_mgr& engine_;
  face_code_list& faces_;
  edge2 edge_;
  double tol_;
};

}  // namespace vx7::korvex
