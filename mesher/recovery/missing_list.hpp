#pragma once

#include "mesher/recovery/steiner_removal.hpp"

namespace vx7::korvex {

/// Hard edges, or hard faces, that are not in the mesh.
template <class Entity>
class missing_list {
 public:
  std::vector<Entity> pending;   ///< Still worth an attempt.
  std::vector<Entity> given_up;  ///< Found `impossible`.

  std::size_t size() const { return given_up.size() + pending.size(); }
  bool empty() const { return size() == 0; }

  void clear() {
    pending.clear();
    given_up.clear();
  }

  /// Gives another chance to those that were given up, but for those that are still found hopeless.
  template <class Hopeless>
  void reopen(Hopeless hopeless) {
    const auto reopened = std::stable_partition(given_up.begin(), given_up.end(), hopeless);
    pending.insert(pending.begin(), reopened, given_up.end());
    given_up.erase(reopened, given_up.end());
  }

  /// Calls `attempt` for each pending entity, until the run is stopped. Those found impossible are recorded in
  /// `engine.intersecting` with their conflicts. Returns how many attempts gave `recovered`.
  template <class Attempt>
  std::size_t run_pass(recovery_context& ctx, Attempt&& attempt) {
    std::size_t position = given_up.size(), recovered = 0;
    bool stopped = false;
    settle_each(pending, [&](const Entity& entity) {
      stopped = stopped || (++position % poll_period == 0 && ctx.task.check_interrupt());
      if (stopped) return false;

      const std::size_t first_new = ctx.steiner_nodes.size();
      const recovery_result result = attempt(entity);
      if (result == recovery_result::postponed || result == recovery_result::blocked) return false;

      if (result == recovery_result::recovered) ++recovered;
      if (result == recovery_result::impossible) give_up(entity, ctx.conflicts, ctx.engine.intersecting);
      // The nodes that were added for a settled entity have done their work.
      remove_steiner_nodes_from(ctx, first_new);
      return true;
    });
    return recovered;
  }

 private:
  static constexpr std::size_t poll_period = 500;

  void give_up(const Entity& entity, const conflict_lists& conflicts, hard_entity_set& intersecting) {
    given_up.push_back(entity);
    intersecting.nodes.insert_list(conflicts.nodes);
    for (const edge2& e : conflicts.edges) intersecting.record_edge(e);
    for (const faceT3& f : conflicts.faces) intersecting.record_face(f);
    if constexpr (std::is_same_v<Entity, edge2>) {
      intersecting.record_edge(entity);
    } else {
      intersecting.record_face(entity);
    }
  }
};

}  // namespace vx7::korvex
