// A small host of Korvex, to be copied: it meshes a data file, or without one a cube with a cavity.
//
//     mesh_case [-s SETTINGS] [-o OUTPUT] [DATA]
//
// Exit status: 0, 1 when the run ended in an error, 2 for bad arguments or a file that cannot be read or written.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vx7/korvex.hpp>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

using vx7::korvex::mesher;

[[noreturn]] void give_up(const std::string& reason) {
  std::fprintf(stderr, "mesh_case: %s\n", reason.c_str());
  std::exit(2);
}

struct arguments {
  const char* settings = nullptr;
  const char* output = nullptr;
  const char* data = nullptr;
};

arguments parse_arguments(int argc, char** argv) {
  arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "-s" && i + 1 < argc) {
      args.settings = argv[++i];
    } else if (word == "-o" && i + 1 < argc) {
      args.output = argv[++i];
    } else if (!word.starts_with('-') && !args.data) {
      args.data = argv[i];
    } else {
      give_up("bad argument '" + word + "'; usage: mesh_case [-s SETTINGS] [-o OUTPUT] [DATA]");
    }
  }
  return args;
}

enum class facing { outwards, inwards };

/// Adds the surface of a cube around the origin, each side as n x n squares of two triangles.
void add_cube(mesher::data_type& data, double width, int n, facing normals) {
  std::map<std::array<int, 3>, unsigned> node_ids;  // Sides that meet must share their nodes.
  const auto node = [&](int axis, int level, int u, int v) {
    std::array<int, 3> at{};
    at[axis] = level;
    at[(axis + 1) % 3] = u;
    at[(axis + 2) % 3] = v;
    const auto [entry, is_new] = node_ids.emplace(at, static_cast<unsigned>(data.pos.cols()));
    const auto coordinate = [&](int k) { return width * (static_cast<double>(at[k]) / n - 0.5); };
    if (is_new && !data.pos.push_back({coordinate(0), coordinate(1), coordinate(2)})) give_up("out of memory");
    return entry->second;
  };

  for (int axis = 0; axis < 3; ++axis) {
    for (const int level : {0, n}) {
      const bool along_axis = (level == n) == (normals == facing::outwards);
      for (int u = 0; u < n; ++u) {
        for (int v = 0; v < n; ++v) {
          unsigned a = node(axis, level, u, v), b = node(axis, level, u + 1, v);
          unsigned c = node(axis, level, u + 1, v + 1), d = node(axis, level, u, v + 1);
          if (!along_axis) std::swap(b, d);
          if (!data.connectB.push_back({a, b, c}) || !data.connectB.push_back({a, c, d})) give_up("out of memory");
        }
      }
    }
  }
}

void show_text(void*, unsigned, const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

/// Leaves the cursor at the start of the line, for the next text to overwrite.
bool show_progress(void*, double progress) {
  std::printf("%3.0f %%\r", 100 * progress);
  std::fflush(stdout);
  return false;  // True would stop the run.
}

}  // namespace

int main(int argc, char** argv) {
  const arguments args = parse_arguments(argc, argv);

  mesher tet_mesher;
  // The other codes of `load` mean values that were read but are not valid, which the run reports.
  if (args.settings && tet_mesher.settings.load(args.settings) == -1) {
    give_up(std::string("cannot read settings from ") + args.settings);
  }
  tet_mesher.settings.display_callback = show_text;
  if (isatty(fileno(stdout))) tet_mesher.settings.interrupt_callback = show_progress;

  mesher::data_type data;
  if (!args.data) {
    // All normals point out of the solid, which makes the inner cube a cavity.
    add_cube(data, 1.0, 10, facing::outwards);
    add_cube(data, 0.3, 8, facing::inwards);
  } else if (data.load(args.data) < 0) {
    give_up(std::string("cannot read data from ") + args.data);
  }

  tet_mesher.run(data);

  data.print_info(show_text);
  if (args.output && data.save(args.output, 16) < 0) give_up(std::string("cannot write ") + args.output);
  return data.error_raised() ? 1 : 0;
}
