#include "mesher/recovery/subdomains.hpp"

#include <deque>
#include <map>

namespace vx7::korvex {
namespace {

void flood_region(mesh_store& store, tet_id seed, color_id color) {
  tet_list& stack = store.work_stack;
  stack.assign(1, seed);
  store.marks.mark(seed);
  while (!stack.empty()) {
    const tet_id t = stack.back();
    stack.pop_back();
    store.colors[t] = color;
    for (unsigned side = 0; side < 4; ++side) {
      const tet_id next = store.neighbors[t][side];
      if (next == no_id || store.marks.is_marked(next) || store.hard.has_face(store.face_nodes({t, side}))) continue;
      store.marks.mark(next);
      stack.push_back(next);
    }
  }
}

/// Gives each region a colour, the one of `outside_tet` that of the outside. Returns the number of the others.
color_id color_subdomains(mesh_store& store, tet_id outside_tet) {
  store.marks.next();
  flood_region(store, outside_tet, outside_color);
  color_id regions = 0;
  for (tet_id t = 0; t < store.tet_slots(); ++t) {
    if (!store.is_deleted(t) && !store.marks.is_marked(t)) flood_region(store, t, regions++);
  }
  return regions;
}

/// Walks inwards layer by layer, a void and a solid one in turn, and decides what each region is as it enters it.
class subdomain_numbering {
 public:
  subdomain_numbering(mesh_store& store, color_id regions, int forcing)
      : store_(store), forcing_(forcing), numbers_(regions, undecided) {}

  subdomain_summary number_subdomains(tet_id outside_tet) {
    store_.marks.next();
    voids_.push_back(outside_tet);
    while (!voids_.empty() || !solids_.empty()) {
      drain(voids_, layer::empty);
      drain(solids_, layer::solid);
      if (voids_.empty()) solids_.swap(behind_twins_);
    }
    for (tet_id t = 0; t < store_.tet_slots(); ++t) {
      if (store_.in_domain(t)) store_.colors[t] = numbers_[store_.colors[t]];
    }
    return {count_, consistent_ ? orientation_ : 0};
  }

 private:
  using tet_queue = std::deque<tet_id>;
  enum class layer : bool { empty, solid };
  static constexpr color_id undecided = deleted_color;

  void drain(tet_queue& queue, layer kind) {
    for (; !queue.empty(); queue.pop_front()) {
      const tet_id t = queue.front();
      if (!store_.marks.visit(t)) continue;
      const color_id region = store_.colors[t];
      if (region != outside_color && numbers_[region] == undecided) {
        numbers_[region] = kind == layer::solid ? count_++ : outside_color;
      }
      for (unsigned side = 0; side < 4; ++side) {
        const tet_id next = store_.neighbors[t][side];
        if (next == no_id || store_.marks.is_marked(next)) continue;
        (store_.colors[next] == region ? queue : queue_behind({t, side})).push_back(next);
      }
    }
  }

  /// +1 when the hard face points into the region behind it, -1 when it points back, 0 when it was given both ways.
  int crossing_sign(face_code f) const {
    const faceT3 nodes = store_.face_nodes(f);
    const auto* stored = store_.hard.faces.find(nodes);
    return stored == nullptr || store_.hard.twin_faces.contains(nodes) ? 0 : -compare_faces(nodes, stored->key);
  }

  tet_queue& queue_behind(face_code f) {
    const int sign = crossing_sign(f);
    const bool leaving_outside = count_ == 0;
    if (leaving_outside && (sign == 0 || sign == -orientation_)) consistent_ = false;
    if (forcing_ == 0) compare_with_wall(store_.colors[f.tet()], store_.colors[store_.across(f)], sign);
    if (sign == 0) return behind_twins_;
    if (orientation_ == 0) orientation_ = sign;
    return leaving_outside || forcing_ == 1 || (forcing_ == 0 && sign == orientation_) ? solids_ : voids_;
  }

  /// The faces between two regions must be turned one way, or some call a region solid and others void. They have no
  /// say where both regions border on the outside, which the walk has left behind before it crosses any other wall.
  void compare_with_wall(color_id from, color_id to, int sign) {
    if (from == outside_color) {
      outer_regions_.insert(to);
    } else if (sign != 0 && !(outer_regions_.contains(from) && outer_regions_.contains(to))) {
      const int upwards = from < to ? sign : -sign;
      if (wall_signs_.try_emplace(std::minmax(from, to), upwards).first->second != upwards) consistent_ = false;
    }
  }

  mesh_store& store_;
  int forcing_;
  std::vector<color_id> numbers_;  ///< Of each region: its subdomain, or the outside colour for a void.
  tet_queue voids_, solids_;
  tet_queue behind_twins_;  ///< Solid, unless some face that has a direction says otherwise first.
  bit_set outer_regions_;
  std::map<std::pair<color_id, color_id>, int> wall_signs_;  ///< As crossed from the lower colour to the higher.
  unsigned count_ = 0;
  int orientation_ = 0;
  bool consistent_ = true;
};

}  // namespace

subdomain_summary find_subdomains(delaunay_mgr& engine, int forcing) {
  if (engine.tets.empty()) return {};
  const tet_id outside_tet = engine.tet_of(engine.box_nodes[0]);
  const color_id regions = color_subdomains(engine, outside_tet);
  if (regions == 0) return {};
  return subdomain_numbering(engine, regions, forcing).number_subdomains(outside_tet);
}

}  // namespace vx7::korvex
