// Speed and memory of whole runs, through the shared library as a host has it.
//
// Times are also given in yardsticks, so that machines can be compared: one yardstick is what `std::sort` takes for
// ten million random doubles.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ranges>

#include "support/shapes.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vx7::korvex::test {
namespace {

template <class Work>
double seconds_of(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double yardstick_seconds() {
  static const double seconds = [] {
    dice draws(1);
    std::vector<double> values(10'000'000);
    for (double& x : values) x = draws.real();
    return seconds_of([&] { std::sort(values.begin(), values.end()); });
  }();
  return seconds;
}

/// The most memory that the process has held since this was made, beyond what it held then. 0 off Linux.
class memory_gauge {
 public:
  memory_gauge() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    std::ofstream("/proc/self/clear_refs") << 5;
    before_ = high_water_mark();
  }

  double peak_bytes() const { return high_water_mark() - before_; }

 private:
  static double high_water_mark() {
    std::ifstream status("/proc/self/status");
    double kilobytes = 0;
    for (std::string word; status >> word;) {
      if (word == "VmHWM:") status >> kilobytes;
    }
    return 1024 * kilobytes;
  }

  double before_;
};

/// Times one call of `work` as the benchmark's only iteration, and returns that time in yardsticks.
template <class Work>
double measure(benchmark::State& state, Work work) {
  const double unit = yardstick_seconds();
  double seconds = 0;
  for ([[maybe_unused]] auto iteration : state) state.SetIterationTime(seconds = seconds_of(work));
  return state.counters["yardsticks"] = seconds / unit;
}

/// A run that is to be refused gives `refusal`, its error code, and only its time.
void measure_run(benchmark::State& state, mesher::data_type data, const mesher::settings_type& settings = {},
                 int refusal = 0) {
  yardstick_seconds();
  const memory_gauge memory;
  const double yardsticks = measure(state, [&] { mesher(settings).run(data); });
  if (data.error_code != refusal) return state.SkipWithError(data.error_raised() ? data.msg_title : "not refused");
  if (refusal != 0) return;
  state.counters["tets"] = data.nb_tets;
  state.counters["tets_a_yardstick"] = data.nb_tets / yardsticks;
  state.counters["bytes_a_tet"] = memory.peak_bytes() / data.nb_tets;
  state.counters["q_mean"] = data.histogram_qs.mean_value();
  state.counters["q_min"] = data.qmin;
  state.counters["front_s"] = data.front_time;
  state.counters["refine_s"] = data.refine_time;
  state.counters["optim_s"] = data.optim_time;
}

unsigned size_of(const benchmark::State& state) { return static_cast<unsigned>(state.range(0)); }

constexpr mesher::settings_type bare_hull{.basic_mode = 2, .optim_level = 0};
constexpr mesher::settings_type bare_boundary{.refine_flag = false, .optim_level = 0};

void yardstick(benchmark::State& state) {
  for ([[maybe_unused]] auto iteration : state) state.SetIterationTime(yardstick_seconds());
}

void fill_ball(benchmark::State& state) { measure_run(state, domain_data(ball(size_of(state)))); }

// The ball in other guises, which should make no difference; and the cube, whose nodes lie on a grid.

surface reordered_ball(unsigned subdivisions) { return reordered(ball(subdivisions), 2); }

void fill_reordered_ball(benchmark::State& state) { measure_run(state, domain_data(reordered_ball(size_of(state)))); }

void fill_ellipsoid(benchmark::State& state) {
  const auto squeezed = [](const vec3& p) { return vec3{p.x, 0.9 * p.y, 0.8 * p.z}; };
  measure_run(state, domain_data(transformed(reordered_ball(size_of(state)), squeezed)));
}

void fill_rounded_ball(benchmark::State& state) {
  measure_run(state, domain_data(transformed(ball(size_of(state)), rounded_to_float)));
}

void fill_cube_grid(benchmark::State& state) { measure_run(state, domain_data(cube_grid(size_of(state)))); }

/// The same ball inside a grid that carries sizes close to those of its boundary.
void fill_ball_with_background(benchmark::State& state) {
  const surface boundary = ball(size_of(state));
  const volume_mesh grid = placed(tet_grid(10), 2.2, {-1.1, -1.1, -1.1});
  const double size = distance(boundary.points[boundary.faces[0][0]], boundary.points[boundary.faces[0][1]]);

  mesher::data_type data = domain_data(joined({grid.points, {}}, boundary));
  data.background_mesh = to_matrix(grid.tets);
  for (const vec3& p : grid.points) data.metrics.push_back(size * (1.1 + 0.1 * p.x));
  measure_run(state, data);
}

void mesh_random_points(benchmark::State& state) {
  measure_run(state, hull_data(random_points(size_of(state))), bare_hull);
}

/// The same cloud with every tenth point given twice, which the mesh can take only once.
void mesh_cloud_with_duplicates(benchmark::State& state) {
  point_list points = random_points(size_of(state));
  for (std::size_t i = 0; i < size_of(state); i += 10) points.push_back(points[i]);
  measure_run(state, hull_data(points), bare_hull);
}

// A surface whose triangles have three nodes of their own each, as a file of loose triangles gives them. Every node
// but one at each place collides; strict constraints refuse it, and the others close what is left.

void refuse_unmerged_ball(benchmark::State& state) {
  measure_run(state, domain_data(unmerged(ball(size_of(state)))), {}, -104);
}

void close_unmerged_ball(benchmark::State& state) {
  measure_run(state, domain_data(unmerged(ball(size_of(state)))), {.strict_constraints_flag = false});
}

/// The same number of points in the unit cube and in a plate of 1 x 1 x 1e-6, with the settings that a host has by
/// default. The plate's Delaunay tets have spheres so large that the fill of its hull makes nearly all of them.
void mesh_points_in_cube(benchmark::State& state) {
  measure_run(state, hull_data(random_points(size_of(state))), {.basic_mode = 2});
}

point_list plate_points(std::size_t count) {
  point_list points = random_points(count);
  for (vec3& p : points) p.z *= 1e-6;
  return points;
}

void mesh_points_in_plate(benchmark::State& state) {
  measure_run(state, hull_data(plate_points(size_of(state))), {.basic_mode = 2});
}

/// The plate with 400 hard edges, each from a node to the one nearest it, under strict constraints.
void mesh_plate_with_hard_edges(benchmark::State& state) {
  constexpr std::size_t edges = 400;
  const point_list points = plate_points(size_of(state));
  mesher::data_type data = hull_data(points);
  for (node_id a = 0; a < edges; ++a) {
    const auto nearest =
        std::ranges::min(std::views::iota(node_id{0}, static_cast<node_id>(points.size())), {},
                         [&](node_id b) { return b == a ? max_double : sqr_distance(points[a], points[b]); });
    data.connectE.push_back({a, nearest});
  }
  measure_run(state, data, {.basic_mode = 2, .strict_constraints_flag = true});
}

/// Clouds that rounding or coincidence make degenerate, beside the random cube of as many points.
enum class cloud_kind : int {
  cube,
  three_lines,
  four_lines,
  turned_lattice,  ///< Far from the origin.
  near_twins,      ///< A tenth more points, 1 ulp or 1e-15 from others.
  sphere,
  doubled_sphere,  ///< A quarter of its points twice, 1e-15 apart.
  sphere_with_faces,
  clusters,     ///< Eight of 1e-8, a unit apart.
  far_cluster,  ///< An eighth more points in a cluster of 1e-9.
};

mesher::data_type cloud_of_kind(cloud_kind kind, std::size_t count) {
  dice draw(5);
  point_list points;
  const auto on_lines = [&](unsigned lines) {
    std::vector<std::pair<vec3, vec3>> axes;
    for (unsigned i = 0; i < lines; ++i) axes.emplace_back(draw.point(), draw.direction());
    for (std::size_t i = 0; i < count; ++i)
      points.push_back(axes[i % lines].first + axes[i % lines].second * draw.real(-0.5, 0.5));
  };
  switch (kind) {
    case cloud_kind::cube:
      points = random_points(count);
      break;
    case cloud_kind::three_lines:
      on_lines(3);
      break;
    case cloud_kind::four_lines:
      on_lines(4);
      break;
    case cloud_kind::turned_lattice: {
      const auto cells = static_cast<unsigned>(std::cbrt(static_cast<double>(count))) - 1;
      for (const vec3& p : lattice_points(cells)) points.push_back(rotated(p, {1, 2, 3}, 0.4) + vec3{1e6, 1e6, 1e6});
      break;
    }
    case cloud_kind::near_twins:
      points = random_points(count);
      for (std::size_t i = 0; i < count / 10; ++i) {
        vec3 p = points[draw.below(count)];
        if (i % 2 == 0) {
          p.x = std::nextafter(p.x, 2.0);
        } else {
          p = p + vec3{1e-15, -1e-15, 1e-15};
        }
        points.push_back(p);
      }
      break;
    case cloud_kind::sphere:
    case cloud_kind::sphere_with_faces:
      points = sphere_points(count);
      break;
    case cloud_kind::doubled_sphere:
      points = sphere_points(count);
      for (std::size_t i = 0; i < count / 4; ++i) points.push_back(points[i] + vec3{1e-15, 1e-15, -1e-15});
      break;
    case cloud_kind::clusters:
      for (std::size_t i = 0; i < count; ++i) points.push_back(lattice_points(1)[i % 8] + draw.point(0, 1e-8));
      break;
    case cloud_kind::far_cluster:
      points = random_points(count);
      for (std::size_t i = 0; i < count / 8; ++i) points.push_back(vec3{5, 5, 5} + draw.point(0, 1e-9));
      break;
  }
  mesher::data_type data = hull_data(points);
  if (kind == cloud_kind::sphere_with_faces) {
    // Twenty faces, each of a node and the two nearest it.
    for (node_id f = 0; f < 20; ++f) {
      const node_id a = f * static_cast<node_id>(count / 20);
      std::vector<std::pair<double, node_id>> near;
      for (node_id n = 0; n < points.size(); ++n) {
        if (n != a) near.emplace_back(sqr_distance(points[a], points[n]), n);
      }
      std::ranges::partial_sort(near, near.begin() + 2);
      data.connectB.push_back({a, near[0].second, near[1].second});
    }
  }
  return data;
}

void mesh_cloud_of_kind(benchmark::State& state) {
  measure_run(state, cloud_of_kind(static_cast<cloud_kind>(state.range(0)), static_cast<std::size_t>(state.range(1))),
              {.basic_mode = 2, .optim_level = 0});
}

// Where the boundary or the hull is all there is.

void mesh_sphere_points(benchmark::State& state) {
  measure_run(state, hull_data(sphere_points(size_of(state))), bare_hull);
}

void recover_cube_grid(benchmark::State& state) {
  measure_run(state, domain_data(cube_grid(size_of(state))), bare_boundary);
}

void recover_fan_cylinder(benchmark::State& state) {
  measure_run(state, domain_data(cylinder(size_of(state), 4, 2)), bare_boundary);
}

/// A cube with voids of 20,480 triangles, none at its middle: one, two side by side, or twenty in a grid. The nodes of
/// each lie on a sphere to the last bit, or with the second argument only to the precision of a float.
void recover_pores(benchmark::State& state) {
  std::vector<std::pair<vec3, double>> pores;  // Centres and radii.
  switch (size_of(state)) {
    case 1:
      pores = {{{0.3, 0.3, 0.3}, 0.25}};
      break;
    case 2:
      pores = {{{0.27, 0.5, 0.5}, 0.2}, {{0.73, 0.5, 0.5}, 0.2}};
      break;
    default:
      for (const double x : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        for (const double y : {0.25, 0.75}) {
          for (const double z : {0.25, 0.75}) pores.push_back({{x, y, z}, 0.08});
        }
      }
  }
  surface shape = cube_grid(10);
  for (const auto& [centre, radius] : pores) shape = joined(shape, flipped(placed(ball(5), radius, centre)));
  if (state.range(1) != 0) shape = transformed(shape, rounded_to_float);
  measure_run(state, domain_data(shape), bare_boundary);
}

/// A mesh of about a million tets, and a file for it.
struct large_file {
  ~large_file() { std::filesystem::remove(name); }

  mesher::data_type data = mesh_data(tet_grid(55, 0.1));
  std::string name = (std::filesystem::temp_directory_path() / "korvex_bench.dat").string();
};

void save_million_tets(benchmark::State& state) {
  const large_file file;
  measure(state, [&] {
    if (file.data.save(file.name.c_str(), 16) < 0) state.SkipWithError("cannot write");
  });
}

void load_million_tets(benchmark::State& state) {
  large_file file;
  file.data.save(file.name.c_str(), 16);
  measure(state, [&] {
    if (file.data.load(file.name.c_str()) < 0) state.SkipWithError("cannot read");
  });
}

void once(benchmark::internal::Benchmark* b) { b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond); }

BENCHMARK(yardstick)->Apply(once);
BENCHMARK(fill_ball)->Arg(5)->Arg(6)->Apply(once);
BENCHMARK(fill_reordered_ball)->Arg(6)->Apply(once);
BENCHMARK(fill_ellipsoid)->Arg(6)->Apply(once);
BENCHMARK(fill_rounded_ball)->Arg(6)->Apply(once);
BENCHMARK(fill_cube_grid)->Arg(72)->Apply(once);
BENCHMARK(fill_ball_with_background)->Arg(5)->Apply(once);
BENCHMARK(mesh_random_points)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Apply(once);
BENCHMARK(mesh_points_in_cube)->Arg(20'000)->Arg(300'000)->Apply(once);
BENCHMARK(mesh_points_in_plate)->Arg(20'000)->Arg(300'000)->Apply(once);
BENCHMARK(mesh_plate_with_hard_edges)->Arg(20'000)->Apply(once);
BENCHMARK(mesh_cloud_with_duplicates)->Arg(100'000)->Arg(1'000'000)->Apply(once);
BENCHMARK(refuse_unmerged_ball)->Arg(3)->Arg(4)->Arg(5)->Apply(once);
BENCHMARK(close_unmerged_ball)->Arg(3)->Arg(4)->Arg(5)->Apply(once);
BENCHMARK(mesh_sphere_points)->Arg(10'000)->Arg(40'000)->Arg(160'000)->Apply(once);
BENCHMARK(mesh_cloud_of_kind)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10'000}})
    ->ArgsProduct({{0, 3, 4, 5, 6, 7, 8, 9}, {100'000}})
    ->Apply(once);
BENCHMARK(recover_cube_grid)->Arg(32)->Arg(64)->Arg(128)->Apply(once);
BENCHMARK(recover_fan_cylinder)->Arg(250)->Arg(500)->Arg(1000)->Apply(once);
BENCHMARK(recover_pores)->ArgsProduct({{1, 2, 20}, {0, 1}})->Apply(once);
BENCHMARK(save_million_tets)->Apply(once);
BENCHMARK(load_million_tets)->Apply(once);

}  // namespace
}  // namespace vx7::korvex::test
