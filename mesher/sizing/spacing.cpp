/*
 * Looks for a sized node too close to a point, among those the store's tree finds in a box around
 * it.
 */
#include "mesher/sizing/spacing.hpp"

namespace vx7::korvex {

bool check_spacing(const mesh_store& store, const sized_point& p, const spacing_rule& rule) {
  if (store.node_tree.empty()) return true;
  return !store.node_tree.any_in_box(box3::around(p.point, rule.box_factor * p.size), [&](node_id n) {
    // The negated comparison makes a ratio equal to the threshold, or NaN, count as too close.
    return store.sizes[n] != 0 && !(edge_length_ratio(p, store.sized_node(n)) > rule.threshold);
  });
}

}  // namespace vx7::korvex
