/*
 * Checks how a run reports progress, stops on request and keeps one message for the caller. The
 * fixture's callback records each progress value in `polls` and answers with `stop`, so a test
 * sees both what was reported and how often the host was asked. Messages raised through `root` end
 * up in `data`.
 */
#include <gtest/gtest.h>

#include "delaunay/task/task_mgr.hpp"

namespace vx7::korvex {
namespace {

class task : public testing::Test {
 protected:
  /// Records each poll, and asks to stop when `stop` is set.
  mesher::settings_type polling_settings() {
    mesher::settings_type result;
    result.progress_start = 10;
    result.progress_range = 100;
    result.callback_context = this;
    result.interrupt_callback = [](void* context, double progress) {
      task& self = *static_cast<task*>(context);
      self.polls.push_back(progress);
      return self.stop;
    };
    return result;
  }

  double progress() {
    root.check_interrupt();
    return polls.back();
  }

  // The order of the members matters: `settings` carries a pointer to this fixture and `root` is
  // built from `settings` and `data`, so `root` comes last.
  std::vector<double> polls;
  bool stop = false;
  const mesher::settings_type settings = polling_settings();
  mesher::data_type data;
  const task_mgr root{settings, data};
};

TEST_F(task, progress_adds_up_by_weight_within_each_share_and_never_falls_back) {
  EXPECT_EQ(progress(), 10);
  root.end_stage(stage::initialization);
  EXPECT_DOUBLE_EQ(polls.back(), 11);
  {
    const subtask pass(root.stage_subtask(stage::refinement), 0.4, 8);
    const subtask idle(pass, 1, 0);
    // A subtask of zero steps adds nothing when it advances. `pass` then does 4 of its 8 steps,
    // which gives 11 + 55 * 0.4 * 0.5 = 22, and further steps stop at its full share, 33.
    idle.advance();
    pass.advance(4);
    EXPECT_DOUBLE_EQ(progress(), 11 + 55 * 0.4 * 0.5);
    pass.advance(100);
    EXPECT_DOUBLE_EQ(progress(), 11 + 55 * 0.4);
  }
  EXPECT_DOUBLE_EQ(progress(), 11 + 55 * 0.4);

  // A weight of 3 asks for more than the 0.6 of the stage still left, so progress ends at 66 and
  // not beyond.
  const subtask greedy(root.stage_subtask(stage::refinement), 3, 1);
  greedy.advance();
  EXPECT_DOUBLE_EQ(progress(), 11 + 55);
  root.end_run();
  EXPECT_EQ(polls.back(), 110);
}

TEST_F(task, an_interruption_replaces_a_warning_and_is_asked_for_once) {
  root.raise(messages::colliding_nodes);
  stop = true;
  // Ending a stage reports progress but does not act on the answer. The first check_interrupt
  // makes the second poll, and the next one answers from the stored stop.
  root.end_stage(stage::front);
  EXPECT_FALSE(root.stopped());
  EXPECT_TRUE(root.check_interrupt());
  EXPECT_TRUE(root.check_interrupt());
  EXPECT_EQ(polls.size(), 2U);
  EXPECT_EQ(data.warning_code, -10);
  EXPECT_STREQ(data.msg_title, "INTERRUPTION RAISED");
  EXPECT_STREQ(data.msg_text, "");
}

TEST_F(task, the_first_error_stays_and_else_the_first_warning_nearest_to_zero) {
  for (const message& m : {messages::poor_quality_in_domain, messages::nodes_not_enforced, messages::nodes_outside,
                           messages::colliding_faces}) {
    root.raise(m);
  }
  EXPECT_EQ(data.warning_code, -12);
  EXPECT_STREQ(data.msg_text, "Hard node(s) could not be enforced.\nFile = delaunay_th4, line = 1045.");
  EXPECT_FALSE(root.check_interrupt());

  EXPECT_FALSE(root.try_allocate(messages::no_memory, [] { throw std::bad_alloc(); }));
  for (const message& m : {messages::bad_data, messages::nodes_limit_reached}) root.raise(m);
  // The error does not erase the warning code, but it takes over title and text. Neither a later
  // error nor a later warning displaces it, and the run counts as stopped without another poll.
  EXPECT_EQ(std::pair(data.error_code, data.warning_code), std::pair(-199, -12));
  EXPECT_STREQ(data.msg_title, "MEMORY ERROR");
  EXPECT_STREQ(data.msg_text, "\nFile = mesher_th4_iso, line = 125.");
  EXPECT_TRUE(root.check_interrupt());
  EXPECT_EQ(polls.size(), 1U);
}

}  // namespace
}  // namespace vx7::korvex
