/*
 * Meshes a single tetrahedron through the public header and exits with 0 if no error is raised and
 * the volume is right to within 1e-12.
 */
#include <cmath>
#include <cstdio>
#include <vx7/korvex.hpp>

int main() {
  vx7::dense2D<double> nodes(3, 4);
  // Column k is the unit point on axis k and column 3 the origin, which makes the volume 1 / 6.
  for (unsigned k = 0; k < 3; ++k) nodes(k, k) = 1;
  vx7::dense2D<unsigned> triangles;
  triangles.push_back({1, 2, 3});
  triangles.push_back({2, 0, 3});
  triangles.push_back({0, 1, 3});
  triangles.push_back({2, 1, 0});

  vx7::korvex::mesher::data_type data(nodes, triangles);
  vx7::korvex::mesher().run(data);

  std::printf("Korvex %s: %u tets, volume %g, error %d\n", vx7::korvex::version(), data.nb_tets, data.volume,
              data.error_code);
  return !data.error_raised() && std::abs(data.volume - 1.0 / 6) < 1e-12 ? 0 : 1;
}
