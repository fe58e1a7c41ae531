/// What the text files share with the printed report.

#pragma once

#include <vx7/korvex.hpp>

#include "mesher/io/text_writer.hpp"

namespace vx7::korvex {

/// The four lines that open a text file: `title`, product, version and build.
void write_header(text_writer& file, const char* title);

/// The lines of `data_type::print_info` without the histograms, each real to six significant digits.
void write_report(text_writer& file, const mesher::data_type& data);

}  // namespace vx7::korvex
