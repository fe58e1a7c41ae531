/*
 * Carries the progress of a run to the host, and the host's wish to stop back to the tasks. Copies
 * share the settings, the record and the root bar, so an error or interruption raised through one
 * is seen by all. The host is shown the root bar's value, whichever bar a task advances.
 */
#include "delaunay/task/task_mgr.hpp"

#include <array>

namespace vx7::korvex {
namespace {

/// The share of each `stage` in the progress of a run.
std::array<double, 6> stage_weights(int basic_mode) {
  // Each row adds up to 1, the total of the root bar.
  constexpr std::array<std::array<double, 6>, 3> by_mode{{
      {0.01, 0.09, 0.1, 0.55, 0.25, 0},  // domain_mode
      {0.1, 0, 0, 0, 0.9, 0},            // optimization_mode
      {0.1, 0.9, 0, 0, 0, 0},            // hull_mode
  }};
  // A negative mode becomes a huge index, and so gets zero weights like one that is too large.
  const auto mode = static_cast<std::size_t>(basic_mode);
  return mode < by_mode.size() ? by_mode[mode] : std::array<double, 6>{};
}

}  // namespace

task_mgr::task_mgr(const mesher::settings_type& settings, mesher::data_type& data)
    : settings_(&settings),
      data_(&data),
      root_bar_(new progress_bar(1, settings.progress_start, settings.progress_range)),
      bar_(root_bar_) {
  // One child for each stage, even of weight 0, because stages are looked up by their index.
  for (const double weight : stage_weights(settings.basic_mode)) bar_->add_child(weight, 1);
}

task_mgr::task_mgr(const task_mgr& parent, Ptr<progress_bar> bar)
    : settings_(parent.settings_), data_(parent.data_), root_bar_(parent.root_bar_), bar_(std::move(bar)) {}

task_mgr task_mgr::stage_subtask(stage s) const { return {*this, root_bar_->child(static_cast<std::size_t>(s))}; }

void task_mgr::end_stage(stage s) const {
  root_bar_->child(static_cast<std::size_t>(s))->finish();
  poll_host();
}

void task_mgr::end_run() const {
  root_bar_->finish();
  poll_host();
}

bool task_mgr::check_interrupt() const {
  if (!stopped() && poll_host()) raise(messages::interrupted);
  return stopped();
}

void task_mgr::display(unsigned level, const char* text) const {
  if (settings_->display_callback != nullptr) settings_->display_callback(settings_->callback_context, level, text);
}

bool task_mgr::poll_host() const {
  return settings_->interrupt_callback != nullptr &&
         settings_->interrupt_callback(settings_->callback_context, root_bar_->value());
}

}  // namespace vx7::korvex
