#pragma once

#include <new>

#include "delaunay/tables/stepped_sort.hpp"
#include "delaunay/task/messages.hpp"
#include "delaunay/task/progress_bar.hpp"

namespace vx7::korvex {

/// The values of `settings_type::basic_mode`: what a run does.
enum run_mode : int { domain_mode = 0, optimization_mode = 1, hull_mode = 2 };

/// The children of the root bar.
enum class stage { initialization, front, recovery, refinement, regularization, spare };

/// The channel through which a step talks to the host: progress, interruption, texts, errors and warnings. Tasks are
/// cheap to copy, and those of one run differ only in the bar that they advance.
class task_mgr {
 public:
  /// The root task of a run, with the stage bars of its mode. Both records must outlive it.
  task_mgr(const mesher::settings_type& settings, mesher::data_type& data);

  /// These three are for the root task.
  task_mgr stage_subtask(stage s) const;
  /// Completes the bar of a stage and shows the host the progress; its answer is ignored.
  void end_stage(stage s) const;
  /// The same for the whole run.
  void end_run() const;

  /// Asks the host whether to stop, unless the run is stopped already, and returns `stopped()`.
  bool check_interrupt() const;

  bool has_error() const { return data_->error_code != 0; }
  bool stopped() const { return has_error() || data_->warning_code == messages::interrupted.code; }

  void raise(const message& m) const { write_message(*data_, m); }
  void display(unsigned level, const char* text) const;

  void advance(std::uint64_t steps = 1) const { bar_->done += steps; }
  void set_done(std::uint64_t steps) const { bar_->done = steps; }

  /// Runs `allocate`, which must leave things sound if it throws; running out of memory raises `m` and gives false.
  template <class Allocate>
  bool try_allocate(const message& m, Allocate&& allocate) const {
    try {
      allocate();
      return true;
    } catch (const std::bad_alloc&) {
      raise(m);
      return false;
    }
  }

 private:
  friend class subtask;

  task_mgr(const task_mgr& parent, Ptr<progress_bar> bar);
  bool poll_host() const;

  const mesher::settings_type* settings_;
  mesher::data_type* data_;
  Ptr<progress_bar> root_bar_;
  Ptr<progress_bar> bar_;
};

/// The question to the host whether to stop, asked once in `interval` steps of a loop, so that the host's answer is
/// heard within a few milliseconds. Between the questions it only tells whether the run has stopped.
class interrupt_poll {
 public:
  interrupt_poll(const task_mgr& task, std::uint32_t interval) : task_(task), interval_(interval), left_(interval) {}

  /// After a step: whether to stop.
  bool stop() {
    if (--left_ != 0) return task_.stopped();
    left_ = interval_;
    return task_.check_interrupt();
  }

 private:
  const task_mgr& task_;
  std::uint32_t interval_;
  std::uint32_t left_;
};

/// A sort that asks the host whether to stop between its steps: false when it did.
template <class T, class Less = std::ranges::less, class Key = std::identity>
bool interruptible_sort(std::vector<T>& items, const task_mgr& task, Less less = {}, Key key = {}) {
  return stepped_sort(
      items, [&] { return task.check_interrupt(); }, less, key);
}

/// A task of `count` steps that is worth `weight` steps of its parent, until the end of the scope.
class subtask : public task_mgr {
 public:
  subtask(const task_mgr& parent, double weight, std::uint64_t count)
      : task_mgr(parent, parent.bar_->add_child(weight, count)), parent_bar_(parent.bar_) {}
  subtask(const subtask&) = delete;
  subtask& operator=(const subtask&) = delete;
  ~subtask() { parent_bar_->remove_child(*bar_); }

 private:
  Ptr<progress_bar> parent_bar_;
};

}  // namespace vx7::korvex
