#include "mesher/optim/surface_filler.hpp"

#include <algorithm>
#include <utility>

#include "delaunay/geometry/exact.hpp"
#include "delaunay/geometry/primitives.hpp"
#include "delaunay/geometry/quality.hpp"
#include "delaunay/mesh/numbering.hpp"

namespace vx7::korvex {
namespace {

/// A face turned so that its least node comes first, which keeps its orientation: equal faces are then equal arrays.
faceT3 least_first(const faceT3& f) {
  const auto least = std::ranges::min_element(f) - f.begin();
  return {f[least], f[(least + 1) % 3], f[(least + 2) % 3]};
}

faceT3 reversed_face(const faceT3& f) { return least_first({f[0], f[2], f[1]}); }

}  // namespace

bool surface_filler::fill(point_span pos, std::span<const faceT3> surface, std::span<const node_id> nodes,
                          double floor) {
  pos_ = pos;
  nodes_ = nodes;
  steps_ = 0;
  to_beat_ = floor;
  best_.clear();
  chosen_.clear();
  front_.clear();
  cones_.clear();
  left_ = 0;
  for (const faceT3& f : surface) {
    open_up(least_first(f));
    left_ += tetra_volume6(pos, cone(nodes[0], f));
  }
  // Tets that overlap could go round and round; what they fill shows it. Rounding is far below this slack.
  left_ *= 1 + 1e-9;
  search(1);
  return !best_.empty();
}

const std::vector<surface_filler::closing>& surface_filler::cones_over(const faceT3& open) {
  const auto [at, added] = cones_.try_emplace(open);
  std::vector<closing>& cones = at->second;
  if (!added) return cones;
  for (const node_id n : nodes_) {
    if (holds(open, n)) continue;
    const tetra t = cone(n, open);
    const double volume6 = tetra_volume6(pos_, t);
    if (!(volume6 > 0)) continue;
    const double quality = tetra_shape_quality(pos_, t);
    const vec3 &a = pos_[t[0]], &b = pos_[t[1]], &c = pos_[t[2]], &d = pos_[t[3]];
    if (quality > to_beat_ && steady_last_corner(a, b, c, d) < 4 && !is_flat_to_rounding(a, b, c, d)) {
      cones.push_back({quality, volume6, t});
    }
  }
  std::ranges::sort(cones, [](const closing& a, const closing& b) {
    return std::pair(-a.quality, a.tet) < std::pair(-b.quality, b.tet);
  });
  return cones;
}

bool surface_filler::usable(const closing& c) const { return c.quality > to_beat_ && c.volume6 <= left_; }

void surface_filler::search(double worst) {
  // Enough for a few cells of a lattice, whose first triangulation takes some tens of steps.
  constexpr std::size_t most_steps = 1 << 9;
  // Triangulations whose worst tets differ by less than this share are as good: on a lattice turned in space, whose
  // tets rounding leaves of nearly equal shapes, each would otherwise be found a little better than the last.
  constexpr double better_by = 1.01;
  if (front_.empty()) {
    to_beat_ = worst * better_by;
    best_ = chosen_;
    return;
  }
  // The open face that the fewest tets can close comes first: one that none can ends the try soonest.
  std::size_t open = 0, fewest = nodes_.size();
  for (std::size_t i = 0; i < front_.size() && fewest > 0; ++i) {
    const auto count =
        static_cast<std::size_t>(std::ranges::count_if(*front_[i].cones, [&](const closing& c) { return usable(c); }));
    if (count < fewest) {
      open = i;
      fewest = count;
    }
  }
  if (fewest == 0) return;
  const std::vector<closing>& cones = *front_[open].cones;
  // The front as it is at this depth, kept in a buffer that later fills use again.
  const std::size_t depth = chosen_.size();
  if (saved_fronts_.size() <= depth) saved_fronts_.resize(depth + 1);
  saved_fronts_[depth] = front_;
  for (const closing& c : cones) {
    // A later one may no longer beat the best found meanwhile.
    if (c.quality <= to_beat_ || ++steps_ > most_steps) return;
    if (c.volume6 > left_) continue;
    chosen_.push_back(c.tet);
    front_.erase(front_.begin() + static_cast<std::ptrdiff_t>(open));
    close(c.tet);
    left_ -= c.volume6;
    search(std::min(worst, c.quality));
    left_ += c.volume6;
    chosen_.pop_back();
    front_ = saved_fronts_[depth];
  }
}

void surface_filler::open_up(const faceT3& face) { front_.push_back({face, &cones_over(face)}); }

void surface_filler::close(const tetra& t) {
  for (unsigned side = 1; side < 4; ++side) {
    const faceT3 face = least_first(tetra_face_nodes(t, side));
    if (const auto held = std::ranges::find(front_, face, &open_face::face); held != front_.end()) {
      front_.erase(held);
    } else {
      open_up(reversed_face(face));
    }
  }
}

}  // namespace vx7::korvex
