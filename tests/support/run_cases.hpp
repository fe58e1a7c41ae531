// Whole runs, for tests that disturb a run and compare what comes of it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/mesh_check.hpp"

namespace vx7::korvex::test {

struct run_case {
  std::string name;
  mesher::settings_type settings;
  mesher::data_type data;

  /// The outcome of a run on a copy of `data`.
  mesher::data_type result() const;

  friend std::ostream& operator<<(std::ostream& out, const run_case& c) { return out << c.name; }
};

/// Runs of a few milliseconds each that between them pass through every stage of the three modes.
std::vector<run_case> small_runs();

}  // namespace vx7::korvex::test
