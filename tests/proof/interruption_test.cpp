/*
 * Interrupts a run at each of its callbacks in turn and checks what is handed back. A patient host
 * first runs the case to the end and counts the calls; the tests then repeat the run once per call
 * number, with a host that asks to stop or throws from that call on. The host travels through
 * callback_context, so both callbacks share one counter and one record of the progress.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "support/run_cases.hpp"

namespace vx7::korvex::test {
namespace {

// These values and their sum, 0.75, are exact in binary, so the final progress can be compared
// with ==.
constexpr double progress_start = 0.25, progress_range = 0.5;

/// A host that has had enough from its call number `patience` on, counting from 0 and over both callbacks.
struct host {
  enum reaction { stops, throws };

  std::size_t patience = std::numeric_limits<std::size_t>::max();
  reaction how = stops;
  std::size_t calls = 0;
  std::vector<double> progress{};

  mesher::data_type run(run_case c) {
    c.settings.callback_context = this;
    // The answer is dropped here, so a host that stops at a display call takes effect at the next
    // interrupt poll. An exception gets out at once.
    c.settings.display_callback = [](void* self, unsigned, const char*) { static_cast<host*>(self)->answer(); };
    c.settings.interrupt_callback = [](void* self, double value) {
      static_cast<host*>(self)->progress.push_back(value);
      return static_cast<host*>(self)->answer();
    };
    c.settings.progress_start = progress_start;
    c.settings.progress_range = progress_range;
    return c.result();
  }

  bool answer() {
    // With a patience of 2, calls 0 and 1 pass and call 2 and those after it do not.
    if (calls++ < patience) return false;
    // The thrown value is a plain enum, so a handler for std::exception would miss it.
    if (how == throws) throw how;
    return true;
  }

  // Needs at least one poll. An interrupted run must also end by reporting the full range.
  bool saw_orderly_progress() const {
    return std::is_sorted(progress.begin(), progress.end()) && progress.front() >= progress_start &&
           progress.back() == progress_start + progress_range;
  }
};

class interruption : public testing::TestWithParam<run_case> {
 protected:
  // The order of these members matters: `undisturbed` is computed from the two before it, and its
  // run fills in patient.calls.
  const run_case& given = GetParam();
  host patient;
  const mesher::data_type undisturbed = patient.run(given);
};

TEST_P(interruption, at_any_poll_leaves_valid_tets_and_the_inputs) {
  ASSERT_EQ(undisturbed.error_code, 0);
  ASSERT_NE(undisturbed.nb_tets, 0U);
  EXPECT_EQ(digest(undisturbed), digest(given.result()));
  EXPECT_TRUE(patient.saw_orderly_progress());

  // The end of the last stage, "Finalize mesh." and the end of the run only inform the host.
  constexpr std::size_t closing_calls = 3;
  for (std::size_t k = 0; k < patient.calls && !HasFailure(); ++k) {
    SCOPED_TRACE(testing::Message() << "call " << k << " of " << patient.calls);
    host impatient{k};
    const mesher::data_type result = impatient.run(given);
    EXPECT_EQ(result.error_code, 0);
    // With 100 calls, stopping at calls 0 to 96 must give the warning; at the last three it is
    // required only if the result differs from the undisturbed one.
    if (k + closing_calls < patient.calls || digest(result) != digest(undisturbed)) {
      EXPECT_EQ(result.warning_code, -10);
    }
    EXPECT_EQ(check_mesh(result), "");
    EXPECT_EQ(same_inputs(given.data, result), "");
    EXPECT_TRUE(impatient.saw_orderly_progress());
  }
}

TEST_P(interruption, by_an_exception_from_any_callback_is_an_internal_error) {
  for (std::size_t k = 0; k < patient.calls && !HasFailure(); ++k) {
    SCOPED_TRACE(testing::Message() << "call " << k << " of " << patient.calls);
    const mesher::data_type result = host{k, host::throws}.run(given);
    EXPECT_EQ(result.error_code, -200);
    EXPECT_EQ(untouched_inputs(given.data, result), "");
    // Nothing but the input nodes may be counted after the error. The counts become doubles so
    // that one array can hold them with the volume.
    EXPECT_EQ((std::array{result.volume, 1.0 * result.nb_subdomains, 1.0 * result.nb_total_nodes}),
              (std::array{0.0, 0.0, 1.0 * result.pos.cols()}));
  }
}

INSTANTIATE_TEST_SUITE_P(, interruption, testing::ValuesIn(small_runs()), testing::PrintToStringParamName());

}  // namespace
}  // namespace vx7::korvex::test
