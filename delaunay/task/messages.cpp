/*
 * Turns a message into the code, title and text of the host's record, unless what stands there
 * ranks higher.
 */
#include "delaunay/task/messages.hpp"

#include <cstdio>

namespace vx7::korvex {

void write_message(mesher::data_type& data, const message& m) noexcept {
  if (data.error_code != 0) return;
  if (m.is_error()) {
    // An earlier warning loses its title and text here, but its code stays in warning_code.
    data.error_code = m.code;
  } else if (data.warning_code == 0 || data.warning_code < m.code) {
    data.warning_code = m.code;
  } else {
    return;
  }
  std::snprintf(data.msg_title, sizeof data.msg_title, "%s", m.title);
  data.msg_text[0] = '\0';
  if (m.source != nullptr) {
    std::snprintf(data.msg_text, sizeof data.msg_text, "%s\nFile = %s, line = %d.", m.explanation, m.source, m.line);
  }
}

}  // namespace vx7::korvex
