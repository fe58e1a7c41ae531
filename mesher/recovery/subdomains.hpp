#pragma once

#include "delaunay/delaunay_mgr.hpp"

namespace vx7::korvex {

struct subdomain_summary {
  unsigned count = 0;
  /// +1 when the hard faces that border on the outside point into the domain, -1 when they point out of it, 0 when
  /// they disagree or there are none. Also 0 when the faces that decide on an inner region contradict each other.
  int orientation = 0;
};

/// The hard faces cut the enclosing cube into regions. Colours the tets of those that are subdomains with 0, 1, ...
/// from the outside in, and all other tets as outside.
///
/// A region that borders on the outside is always a subdomain. One further in is a subdomain with `forcing` 1; with 0
/// only when it is entered through a face that is turned like the outer ones; with any other value never.
subdomain_summary find_subdomains(delaunay_mgr& engine, int forcing);

}  // namespace vx7::korvex
