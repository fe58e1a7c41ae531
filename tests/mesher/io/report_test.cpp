/*
 * Checks the printed summary of a run character by character. warned_record fills a result with
 * known figures, and report_of gathers the pieces that print_info hands to its callback into one
 * string, which is compared with the expected text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vx7/korvex.hpp>

namespace vx7::korvex {
namespace {

std::string report_of(const mesher::data_type& data) {
  // The callback has no captures, so it can only reach `text` because that is static. It has to be
  // cleared on each call, or the report before would stay in front.
  static std::string text;
  text.clear();
  data.print_info([](void*, unsigned, const char* piece) { text += piece; });
  return text;
}

mesher::data_type warned_record() {
  mesher::data_type d;
  // The counts differ from one another, so two figures printed in each other's place would show
  // up.
  d.nb_enforced_nodes = 1, d.nb_hard_nodes = 2, d.nb_enforced_edges = 3, d.nb_hard_edges = 4;
  d.nb_enforced_faces = 5, d.nb_hard_faces = 6, d.nb_nodes = 7, d.nb_tets = 8;
  d.missing_faces.resize(9);
  d.nb_subdomains = 10, d.nb_steiner_nodes = 11;
  d.volume = 1234.5, d.qmin = 0.005;
  d.front_time = 0.25, d.refine_time = 1.5, d.optim_time = 2, d.total_time = 3.756, d.speed = 2.13;
  d.warning_code = -16;
  std::strcpy(d.msg_title, "TITLE");
  std::strcpy(d.msg_text, "Text.");

  dense1D<double> bounds;
  // Four bounds make three bins. The value 1 falls between -1 and 2.5 into bin 1 and 20 into bin
  // 2, with a mean of 10.5. The outermost bounds are the limits of double and are printed as -INF
  // and +INF.
  bounds.append({std::numeric_limits<double>::lowest(), -1, 2.5, std::numeric_limits<double>::max()});
  d.histogram_qh = auxlib::histogram(bounds);
  d.histogram_qh.process(1.0);
  d.histogram_qh.process(20.0);
  return d;
}

TEST(print_info, prints_the_figures_and_the_histograms_that_have_hits) {
  EXPECT_EQ(report_of(warned_record()), R"(*******************************************************
*               VX7 Korvex(R) (5.4.1.0)               *
*******************************************************
Hard nodes      : 1/2
Hard edges      : 3/4
Hard faces      : 5/6
Nodes           : 7
Tets            : 8
Missing faces   : 9
Subdomains      : 10
Volume          : 1.234500E+03
Qmin            : 5.000000E-03 (max-min: 1.000000E+00)
Steiner nodes   : 11
Front time      : 0.25 s.
Refine time     : 1.50 s.
Optim time      : 2.00 s.
Total time      : 3.76 s. (2.13 th/s.)
Warning: -16 (TITLE).
Text.

************ HISTOGRAM QH *************
Total number of bins     :            3
Total number of counts   :            2
Number of larger values  :            0
Number of smaller values :            0
V max                    : 2.000000E+01
V mean                   : 1.050000E+01
V min                    : 1.000000E+00

Bin number       -- Bin boundaries --          Hits

    2            2.50            +INF             1
    1           -1.00            2.50             1
    0            -INF           -1.00             0
)");
}

TEST(print_info, an_error_hides_the_warning_and_the_histograms) {
  mesher::data_type d = warned_record();
  d.error_code = -108;
  d.speed = std::numeric_limits<double>::max();
  const std::string report = report_of(d);
  // Comparing all that follows "Total time" also shows that nothing comes after the error text.
  // The speed is the largest double, which is printed as INF.
  EXPECT_EQ(report.substr(report.find("Total time")),
            "Total time      : 3.76 s. (INF th/s.)\nError: -108 (TITLE).\nText.\n");
  // There is no output to compare without a callback; the call only has to return.
  d.print_info(nullptr);
}

}  // namespace
}  // namespace vx7::korvex
