#include "mesher/io/text_writer.hpp"

#include <algorithm>

namespace vx7::korvex {
namespace {

constexpr std::size_t buffer_size = 1 << 16;

/// No double has a digit other than 0 further behind its first.
constexpr unsigned max_precision = 767;

}  // namespace

text_writer::text_writer(const char* file_name) : buffer_(buffer_size), next_(buffer_.data()) {
  if (file_name) file_.open(file_name, std::ios::binary);
}

text_writer& text_writer::operator<<(std::string_view text) {
  for (const char c : text) *this << c;
  return *this;
}

text_writer& text_writer::operator<<(scientific real) {
  make_room();
  const int precision = static_cast<int>(std::min(real.precision, max_precision));
  next_ = std::to_chars(next_, next_ + longest_number, real.value, std::chars_format::scientific, precision).ptr;
  return *this;
}

bool text_writer::close() {
  flush();
  file_.close();
  return !file_.fail();
}

void text_writer::flush() {
  file_.write(buffer_.data(), next_ - buffer_.data());
  next_ = buffer_.data();
}

}  // namespace vx7::korvex
