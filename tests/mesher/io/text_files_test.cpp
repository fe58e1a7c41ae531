/*
 * Checks that settings and results survive being written to a text file and read back, and that
 * damaged or unreachable files give the right error code. The fixture gives each test a file name
 * of its own and sets a global locale with a decimal comma, so output or parsing that followed the
 * host's locale would fail. Tests either write raw text with file_with and load it, or save a
 * record and compare the file from a given marker on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vx7/korvex.hpp>

#include "mesher/io/text_reader.hpp"

namespace vx7::korvex {
namespace {

using data_type = mesher::data_type;
using settings_type = mesher::settings_type;
using limits = std::numeric_limits<double>;

/// Gives a test a file of its own, and a host whose locale writes 1000.5 as "1.000,5".
class text_files : public testing::Test {
 protected:
  ~text_files() override {
    std::remove(path());
    std::locale::global(old_locale_);
  }

  const char* path() const { return path_.c_str(); }

  const char* file_with(const std::string& text) const {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(path_, std::ios::binary) << text;
    return path();
  }

  std::string saved_from(const char* marker) const {
    const std::string text = read_file(path()).value();
    // If the marker is absent, find gives npos and substr throws, so the test fails rather than
    // comparing the wrong part.
    return text.substr(text.find(marker));
  }

 private:
  struct decimal_comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // A grouping is read as character codes, so this is the number 3 and not the digit '3'.
    std::string do_grouping() const override { return "\3"; }
  };

  std::string path_ = testing::TempDir() + "korvex_" + std::to_string(std::random_device()());
  // Setting the global locale returns the one before, which the destructor puts back. The locale
  // owns the new facet and deletes it.
  std::locale old_locale_ = std::locale::global(std::locale(std::locale::classic(), new decimal_comma));
};

TEST_F(text_files, settings_have_a_fixed_layout_and_are_read_back) {
  const std::string body =
      "\nSETTINGS\nbasic_mode\n2\nstrict_constraints_flag\n0\nsubdomains_forcing\n-1\nrefine_flag\n0"
      "\nuse_default_background_mesh_flag\n1\nnode_smoothing_flag\n0\nnode_inserting_flag\n0\nnode_removing_flag\n0"
      "\nshell_remeshing_flag\n0\nno_clamped_edges_flag\n1\ndefault_numbering_flag\n0\ncompute_Qh_flag\n1"
      "\nnodes_limit\n4000000000\noptim_level\n7\ntarget_metric\ninf\nmax_gradation\nnan"
      "\nshape_quality_weight\n1.0000000000000001e-01\nlength_upper_bound\n1.7976931348623157e+308"
      "\nprogress_start\n-inf\nprogress_range\n4.9406564584124654e-324";
  settings_type s;
  ASSERT_EQ(s.load(file_with(body)), 0);
  EXPECT_EQ(s.shape_quality_weight, 0.1);
  ASSERT_EQ(s.save(path()), 0);
  // Starting at the first line break leaves the first line of the file out of the comparison. The
  // text loaded above comes back unchanged, with 0.1 written to 17 significant digits.
  EXPECT_EQ(saved_from("\n"), "\nVX7 Korvex(R)\nVERSION : 5.4.1.0\nBUILD   : Mar 20 2024\n" + body);
}

TEST_F(text_files, settings_load_takes_exact_keys_and_whole_values) {
  // A key must fill its line exactly, so a trailing space or another case makes it an ignored
  // remark. Reading stops at the first malformed value and keeps what was set before: 4 stays when
  // nodes_limit is -5. A well-formed value out of range, such as a length_upper_bound of 0, gives
  // -16 yet lets the later lines take effect.
  const struct {
    const char* text;
    int result;
    unsigned optim_level;
  } cases[] = {
      {"", 0, 3},
      {"optim_level 5\nOptim_level\n5\noptim_level \n5", 0, 3},
      {"remark\r\noptim_level\r\n4\r\noptim_level\r\n\r\n +5 remark\r\n", 0, 5},
      {"optim_level\n-1", -1, 3},
      {"optim_level\n4\nnodes_limit\n-5\noptim_level\n6", -1, 4},
      {"length_upper_bound\n0\noptim_level\n5", -16, 5},
      {"optim_level\n", -1, 3},
      {"optim_level\n4294967296", -1, 3},
      {"optim_level\n4\nrefine_flag\n2\noptim_level\n5", -1, 4},
      {"target_metric\n0,5", -1, 3},
      {"target_metric\n1e999", -1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    settings_type s;
    EXPECT_EQ(s.load(file_with(c.text)), c.result);
    EXPECT_EQ(s.optim_level, c.optim_level);
    // Neither "0,5" nor 1e999 may leave anything behind, though the host's locale would accept the
    // comma.
    EXPECT_EQ(s.target_metric, 0);
  }
}

TEST_F(text_files, data_has_a_fixed_layout) {
  data_type d;
  d.pos.push_back({0.5, -1000, 0});
  d.connectE.push_back({0, 1000});
  d.connectE.push_back({2, 3});
  d.isolated_nodes.resize(20, 1);
  d.metrics.resize(7, 1.0);
  d.volume = 1234567;
  d.total_time = 0.1;
  d.speed = 1500.25;
  ASSERT_EQ(d.save(path(), 1), 0);

  // The marker takes 10 of the 34 characters, so the time stamp has 24. Its text changes with each
  // run, so only its length is checked.
  EXPECT_EQ(saved_from("RUN     : ").find("\n\n****"), 34u);
  EXPECT_EQ(saved_from("Volume"),
            "Volume          : 1.23457e+06\nQmin            : 0 (max-min: 1)\nSteiner nodes   : 0\n"
            "Front time      : 0 s.\nRefine time     : 0 s.\nOptim time      : 0 s.\n"
            "Total time      : 0.1 s. (1500.25 th/s.)\n"
            "\nDATA\n"
            "\npos\n1 x 3[ \n     5.0e-01 -1.0e+03 0.0e+00 ]\n"
            "\nconnectB\n0 x 0[ ]\n"
            "\nconnectE\n2 x 2[ \n     0 1000 \n     2 3 ]\n"
            "\nisolated_nodes\n20[1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 \n]\n"
            "\nrepulsive_points\n0[]\n"
            "\nbackground_mesh\n0 x 0[ ]\n"
            "\nmetrics\n7[1.0e+00 1.0e+00 1.0e+00 1.0e+00 1.0e+00 1.0e+00 \n1.0e+00 ]\n"
            "\nconnectM\n0 x 0[ ]\n"
            "\ncolors\n0[]\n");
}

TEST_F(text_files, data_is_read_back_exactly) {
  data_type d, loaded;
  d.pos.push_back({limits::max(), -limits::infinity(), limits::denorm_min()});
  // The largest k * k is 4999 * 4999 = 24990001, which still fits an unsigned.
  for (unsigned k = 1; k < 5000; ++k) {  // Several buffers full.
    d.pos.push_back({1.0 / k, -std::sqrt(k), std::pow(0.9, k)});
    d.connectM.push_back({k, 0, 0xFFFFFFFF, k * k});
  }
  d.metrics.push_back(limits::quiet_NaN());
  d.colors.resize(3, 8);
  d.error_code = loaded.error_code = -102;

  // Sixteen digits after the point make 17 significant ones, enough to get every finite double
  // back exactly.
  ASSERT_EQ(d.save(path(), 16), 0);
  ASSERT_EQ(loaded.load(path()), 3);
  EXPECT_EQ(loaded.pos, d.pos);
  EXPECT_EQ(loaded.connectM, d.connectM);
  EXPECT_TRUE(std::isnan(loaded.metrics[0]));
  EXPECT_FALSE(loaded.error_raised());

  for (const unsigned precision : {0u, 3u}) {  // The largest double is rounded up, out of range.
    ASSERT_EQ(d.save(path(), precision), 0);
    ASSERT_EQ(loaded.load(path()), 3);
    // With three digits the largest double is written as 1.798e+308. It has to come back as the
    // largest double and not as infinity.
    EXPECT_EQ(loaded.pos(0, 0), limits::max());
  }
}

TEST_F(text_files, data_load_is_lenient_in_form_and_distrusts_counts) {
  const std::string pos = "pos\n1 x 3[ 0 0 0 ]\n";
  // The result equals the number of colours read, so 3 values under a stated 5 give 3: the count
  // of a list is only a hint. A matrix must match its stated size. 9223372036854775808 x 2 would
  // wrap to 0 in 64 bits and so seem to fit the empty brackets. Without usable positions the
  // result is -2; damage further on gives -1 and keeps the positions.
  const struct {
    std::string text;
    int result;
    std::size_t nodes;
  } cases[] = {
      {"pos \r\n1 3\r\n 0 1e-999 +2\r\ncolors\r\n[1 2]", 2, 1},
      {"pos\n1x3[0 0 0]", 0, 1},
      {pos + "colors\n5[1 2 3 ]\n", 3, 1},
      {pos + "colors\n9999999999999999[1 ]\n", 1, 1},
      {pos + "colors\n2 1 2 ]\n", -1, 1},
      {pos + "colors\n2[1 2", -1, 1},
      {pos + "connectE\n1 x 2[ 0 1", -1, 1},
      {pos + "connectE\n1 x 2[ 0 1.5 ]\n", -1, 1},
      {pos + "connectE\n2 x 2[ 0 1      ]\n", -1, 1},
      {pos + "connectE\n9223372036854775808 x 2[ ]\n", -1, 1},
      {pos + "connectM\n4000000000 x 4[ 0 1 2 3 ]\n", -1, 1},
      {"colors\n1[0 ]\n", -2, 0},
      {"pos\n1 x 3[ 0 zero 0 ]\n", -2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    data_type d;
    EXPECT_EQ(d.load(file_with(c.text)), c.result);
    EXPECT_EQ(d.pos.cols(), c.nodes);
    EXPECT_TRUE(d.connectE.empty());
  }
}

TEST_F(text_files, files_out_of_reach_are_reported) {
  const std::string folder = testing::TempDir(), missing = std::string(path()) + "/file";
  // The cast gives the list one element type, const char*. The last name treats the test's own
  // path as a folder, which it is not.
  for (const char* name : {static_cast<const char*>(nullptr), folder.c_str(), missing.c_str()}) {
    data_type d(dense2D<double>(3, 1), {});
    EXPECT_EQ(d.save(name, 16), -1);
    EXPECT_EQ(d.load(name), -1);
    // The record started with one node, so a failed load also drops what was there before.
    EXPECT_TRUE(d.pos.empty());
    EXPECT_EQ(settings_type().save(name), -1);
    EXPECT_EQ(settings_type().load(name), -1);
  }
#ifdef __linux__
  // Writes to this device fail for lack of space, which buffered output may notice only when it is
  // flushed.
  EXPECT_EQ(data_type().save("/dev/full", 16), -1);
  EXPECT_EQ(settings_type().save("/dev/full"), -1);
#endif
}

}  // namespace
}  // namespace vx7::korvex
