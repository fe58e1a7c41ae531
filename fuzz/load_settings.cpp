// Any text is either refused, or gives settings that survive being saved and loaded again.
#include <vx7/korvex.hpp>

#include "fuzz/harness.hpp"

namespace vx7::korvex::fuzz {
namespace {

std::string saved_text(const mesher::settings_type& settings, const scratch_file& file) {
  require(settings.save(file.name()) == 0, "save fails");
  return file.text();
}

void load_settings(byte_span bytes) {
  const scratch_file file(bytes);
  // `reloaded` starts from the defaults, so a saved field that `load` skips shows as a difference
  // wherever it is not at its default.
  mesher::settings_type settings, reloaded;
  const int result = settings.load(file.name());
  // Once the text is parsed, the code must be that of `check`: a `max_gradation` of -1 is read and
  // gives -14.
  require(result == -1 || result == settings.check(), "load gives " + std::to_string(result));

  const std::string saved = saved_text(settings, file);
  require(reloaded.load(file.name()) == settings.check(), "a saved file is refused");
  require(saved_text(reloaded, file) == saved, "a saved file is read back differently");
}

}  // namespace
}  // namespace vx7::korvex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  vx7::korvex::fuzz::load_settings({bytes, size});
  return 0;
}
