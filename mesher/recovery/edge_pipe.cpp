#include "mesher/recovery/edge_pipe.hpp"

#include "delaunay/geometry/proximity.hpp"
#include "mesher/optim/flips.hpp"
#include "mesher/recovery/steiner_removal.hpp"

namespace vx7::korvex {

bool edge_pipe::is_crossed(face_code f) const {
  return edge_face_intersect(engine_.pos, engine_.face_nodes(f), edge_, tol_);
}

bool edge_pipe::is_connected() const {
  for (std::size_t i = 1; i < size(); ++i) {
    if (engine_.across(faces_[i - 1]) != faces_[i].tet()) return false;
  }
  return empty() || (dropped_node(0) == edge_[0] && gained_node(size()) == edge_[1]);
}

void edge_pipe::erase(std::size_t first, std::size_t count) {
  const auto from = faces_.begin() + static_cast<std::ptrdiff_t>(first);
  faces_.erase(from, from + static_cast<std::ptrdiff_t>(count));
}

void edge_pipe::reverse_edge_pipe() {
  edge_ = reversed_edge(edge_);
  for (face_code& f : faces_) f = engine_.mirror(f);
  std::reverse(faces_.begin(), faces_.end());
}

crossing_search edge_pipe::get_edge_pipe() {
  faces_.clear();
  get_ball(engine_, edge_[0], ctx_.ball);
  random_shuffle(ctx_.ball, ctx_.random);
  if (std::any_of(ctx_.ball.begin(), ctx_.ball.end(), [&](tet_id t) { return holds_end(t); })) {
    return crossing_search::present;
  }

  // The marked tets, which the walk does not enter, are the ball and the pipe so far.
  for (std::optional<face_code> exit = first_exit(); exit;) {
    faces_.push_back(*exit);
    const tet_id next = engine_.across(*exit);
    if (holds_end(next)) return crossing_search::found;
    engine_.marks.mark(next);
    exit = next_exit(next);
  }
  return crossing_search::lost;
}

crossing_search edge_pipe::get_edge_pipe_backwards() {
  edge_ = reversed_edge(edge_);
  return get_edge_pipe();
}

std::optional<face_code> edge_pipe::first_exit() {
  for (const tet_id t : ctx_.ball) {
    const face_code f{t, position_of(engine_.tets[t], edge_[0])};
    if (engine_.across(f) != no_id && is_crossed(f)) return f;
  }
  return std::nullopt;
}

std::optional<face_code> edge_pipe::next_exit(tet_id t) {
  const unsigned first_side = ctx_.random_bits.draw();
  for (unsigned k = 0; k < 4; ++k) {
    const face_code f{t, (first_side + k) % 4};
    const tet_id next = engine_.across(f);
    if (next != no_id && !engine_.marks.is_marked(next) && is_crossed(f)) return f;
  }
  return std::nullopt;
}

void edge_pipe::get_hard_faces(face_list& hard_faces) const {
  for (std::size_t i = 0; i < size(); ++i) {
    if (engine_.hard.has_face(face(i))) hard_faces.push_back(face(i));
  }
}

void edge_pipe::flip_pipe_faces() {
  // A flip may enable the one before it.
  for (std::size_t i = 0; i < size();) i = try_flip(i) ? std::max<std::size_t>(i, 1) - 1 : i + 1;
  assert(is_connected());
}

bool edge_pipe::try_flip(std::size_t i) {
  // Only when the faces before and after share an edge does a single new tet join them; else the pipe gets no shorter.
  const bool last = i + 1 == size();
  if (i > 0 && !last && gained_node(i) != dropped_node(i + 1)) return false;

  // The new edge must not get in the way of the missing one.
  const node_id p = dropped_node(i), q = gained_node(i + 1);
  const point_span pos = engine_.pos;
  if (!holds(edge_, p) && !holds(edge_, q) &&
      !(segments_closest_points(pos[edge_[0]], pos[edge_[1]], pos[p], pos[q]).sqr_distance > sqr(tol_))) {
    return false;
  }

  ctx_.block.clear();
  ctx_.qualities.clear();
  if (!try_flip_2_3(engine_, faces_[i], quality_floor, ctx_.block, ctx_.qualities)) return false;
  const face_code beyond = last ? face_code{} : entry(i + 2);
  if (!ctx_.commit(std::array{faces_[i].tet(), engine_.across(faces_[i])})) return false;
  if (!last) faces_[i + 1] = engine_.mirror(beyond);
  erase(i, 1);
  return true;
}

void edge_pipe::remove_pipe_nodes() {
  while (!empty() && remove_front_node()) {
  }
  // A node that only one face has can be merged into the node whose place it takes there.
  for (std::size_t i = 1; i < size();) {
    if (!remove_pipe_node(gained_node(i), dropped_node(i), i, 1)) ++i;
  }
  assert(is_connected());
}

// A node that the first few faces have can be merged into a, whose ball then reaches past them.
bool edge_pipe::remove_front_node() {
  for (const node_id n : face(0)) {
    std::size_t count = 1;
    while (count < size() && holds(face(count), n)) ++count;
    if (remove_pipe_node(n, edge_[0], 0, count)) return true;
  }
  return false;
}

// The `count` faces from `first` on have the node, and go with it. No other face may have it.
bool edge_pipe::remove_pipe_node(node_id node, node_id target, std::size_t first, std::size_t count) {
  if (!ctx_.is_free_node(node)) return false;
  std::size_t holders = 0;
  for (std::size_t i = 0; i < size(); ++i) holders += holds(face(i), node);
  if (holders != count) return false;

  // The face after them stays, but its tet is rewritten. The tet beyond is not.
  const bool last = first + count == size();
  const face_code beyond = last ? face_code{} : entry(first + count + 1);
  if (!merge_node(ctx_, node, target)) return false;
  erase(first, count);
  if (!last) faces_[first] = engine_.mirror(beyond);
  return true;
}

void edge_pipe::shorten() {
  const edge2 given = edge_;
  const auto shortens = [&](auto&& operation) {
    const std::size_t before = size();
    operation();
    return size() < before;
  };
  const auto flips = [&] { flip_pipe_faces(); };
  const auto merges = [&] {
    remove_pipe_nodes();
    reverse_edge_pipe();
    remove_pipe_nodes();
  };
  flips();
  while (shortens(merges) && shortens(flips)) {
  }
  if (edge_ != given) reverse_edge_pipe();
}

}  // namespace vx7::korvex
