#include "mesher/io/report.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vx7::korvex {
namespace {

constexpr const char* product_name = "VX7 Korvex(R)";
constexpr const char* build_date = "Mar 20 2024";
constexpr int banner_width = 55;

/// A short, terminated text. Being on the stack, it lets a report be printed after memory has run out.
using piece = std::array<char, 768>;

/// printf, for integers and texts only: it would write a real with the decimal point of the host's locale.
template <class... Arguments>
piece formatted(const char* format, Arguments... arguments) {
  piece text;
  if (std::snprintf(text.data(), text.size(), format, arguments...) < 0) text[0] = '\0';
  return text;
}

piece real_text(double value, std::chars_format format, int precision) {
  piece text;
  *std::to_chars(text.data(), text.data() + text.size() - 1, value, format, precision).ptr = '\0';
  return text;
}

/// As "%g".
piece general_text(double value) { return real_text(value, std::chars_format::general, 6); }

/// As "%.2f".
piece fixed_text(double value) { return real_text(value, std::chars_format::fixed, 2); }

/// As "%E".
piece exponent_text(double value) {
  piece text = real_text(value, std::chars_format::scientific, 6);
  for (char* c = text.data(); *c; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
  return text;
}

/// The host may have filled a message to the brim.
piece message_text(const char (&message)[256]) { return formatted("%.256s", message); }

/// Where the pieces of a report go, and how its reals look there.
struct printer {
  void (*callback)(void* context, unsigned level, const char* text);
  void* context;
  piece (*real)(double);
  piece (*timing)(double);

  /// Sends each argument as a piece of its own.
  template <class... Pieces>
  void operator()(const Pieces&... pieces) const {
    (send(pieces), ...);
  }

  void send(const char* text) const { callback(context, 0, text); }
  void send(const piece& text) const { send(text.data()); }
  void send(unsigned count) const { send(formatted("%u", count)); }
  void send(int code) const { send(formatted("%d", code)); }
};

void print_banner(const printer& print, const char* name, const char* version_text, int width) {
  piece stars{};
  std::fill_n(stars.begin(), width, '*');
  const piece title = formatted("%s (%s)", name, version_text);
  const int blanks = std::max(width - 2 - static_cast<int>(std::strlen(title.data())), 0);
  print(stars, "\n");
  print(formatted("*%*s%s%*s*", blanks / 2, "", title.data(), blanks - blanks / 2, ""), "\n");
  print(stars, "\n");
}

void print_report(const printer& print, const mesher::data_type& d) {
  const auto timing = [&](double value) { return print.timing(static_cast<float>(value)); };

  print_banner(print, product_name, version(), banner_width);
  print("Hard nodes      : ", d.nb_enforced_nodes, "/", d.nb_hard_nodes, "\n");
  print("Hard edges      : ", d.nb_enforced_edges, "/", d.nb_hard_edges, "\n");
  print("Hard faces      : ", d.nb_enforced_faces, "/", d.nb_hard_faces, "\n");
  print("Nodes           : ", d.nb_nodes, "\n");
  print("Tets            : ", d.nb_tets, "\n");
  print("Missing faces   : ", static_cast<unsigned>(d.missing_faces.size()), "\n");
  print("Subdomains      : ", d.nb_subdomains, "\n");
  print("Volume          : ", print.real(d.volume), "\n");
  print("Qmin            : ", print.real(d.qmin), " (max-min: ", print.real(d.max_min_quality), ")\n");
  print("Steiner nodes   : ", d.nb_steiner_nodes, "\n");
  print("Front time      : ", timing(d.front_time), " s.\n");
  print("Refine time     : ", timing(d.refine_time), " s.\n");
  print("Optim time      : ", timing(d.optim_time), " s.\n");
  print("Total time      : ", timing(d.total_time));
  if (d.speed < std::numeric_limits<float>::max()) {
    print(" s. (", timing(d.speed), " th/s.)\n");
  } else {
    print(" s. (INF th/s.)\n");
  }

  if (!d.error_raised() && !d.warning_raised()) return;
  print(d.error_raised() ? "Error: " : "Warning: ", d.error_raised() ? d.error_code : d.warning_code);
  print(" (", message_text(d.msg_title), ").\n", message_text(d.msg_text), "\n");
}

/// As "% 16.2f", but the extreme doubles stand for no bound.
piece bound_text(double bound) {
  if (std::abs(bound) >= std::numeric_limits<double>::max()) return formatted("%16s", bound < 0 ? "-INF" : "+INF");
  return formatted(std::signbit(bound) ? "%16s" : " %15s", fixed_text(bound).data());
}

void print_histogram(const printer& print, const auxlib::histogram& h) {
  print(formatted("Total number of bins     : %12u\n", h.nb_bins));
  print(formatted("Total number of counts   : %12u\n", h.total_hits()));
  print(formatted("Number of larger values  : %12u\n", h.larger_hits));
  print(formatted("Number of smaller values : %12u\n", h.smaller_hits));
  print(formatted("V max                    : %s\n", exponent_text(h.max_value).data()));
  print(formatted("V mean                   : %s\n", exponent_text(h.mean_value()).data()));
  print(formatted("V min                    : %s\n", exponent_text(h.min_value).data()));
  print("\nBin number       -- Bin boundaries --          Hits\n\n");
  for (unsigned k = h.nb_bins; k-- > 0;) {
    const piece lower = bound_text(h.lower_bin_bound(k)), upper = bound_text(h.lower_bin_bound(k + 1));
    print(formatted("%5u%s%s%14u\n", k, lower.data(), upper.data(), h.hits(k)));
  }
}

}  // namespace

void write_header(text_writer& file, const char* title) {
  file << title << '\n' << product_name << "\nVERSION : " << version() << "\nBUILD   : " << build_date << '\n';
}

void write_report(text_writer& file, const mesher::data_type& data) {
  const auto to_file = [](void* writer, unsigned, const char* text) { *static_cast<text_writer*>(writer) << text; };
  print_report({to_file, &file, general_text, general_text}, data);
}

void mesher::data_type::print_info(void (*callback)(void*, unsigned, const char*)) const {
  if (!callback) return;
  const printer print{callback, nullptr, exponent_text, fixed_text};
  print_report(print, *this);
  if (error_raised()) return;
  if (histogram_qs.total_hits() != 0) {
    print("\n************ HISTOGRAM QS *************\n");
    print_histogram(print, histogram_qs);
  }
  if (histogram_qh.total_hits() != 0) {
    print("\n************ HISTOGRAM QH *************\n");
    print_histogram(print, histogram_qh);
  }
}

}  // namespace vx7::korvex
