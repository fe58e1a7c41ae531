// The judge of meshes. Each check describes the first fault it finds, and returns the empty string when there is none:
//
//     EXPECT_EQ(check_mesh(data, {.closed = true, .volume = 1}), "");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vx7/korvex.hpp>

namespace vx7::korvex {
class mesh_store;
}

namespace vx7::korvex::test {

/// What is asked of a mesh beyond being sound.
struct mesh_demands {
  bool hard_entities = true;       ///< It holds each hard node, edge and face that was not reported as lost.
  bool closed = false;             ///< Each face that only one tet has is a hard face.
  bool swapped = false;            ///< Its tets have nodes 1 and 2 exchanged.
  std::optional<double> volume{};  ///< What the tets of its domain fill.
};

/// Judges the result of a run: positive tets that meet face to face, `neighbors`, `ancestors`, `colors`, the sizes of
/// the arrays, the counters, qualities and volume. Hard entities may be absent when the `missing_` lists name them.
/// The codes are the caller's business, and a result without tets passes unless a volume is demanded.
std::string check_mesh(const mesher::data_type& data, const mesh_demands& demands = {});

/// The same for the live tets of a store, outside ones included, and for its free slots. Hard entities may be absent
/// when `intersecting` holds them.
std::string check_store(const mesh_store& store, const mesh_demands& demands = {});

/// Whether a run left the inputs as they are in `given`, an independent copy made before it. Nodes may be appended to
/// `pos`, and `metrics` is an output too. Where a mesh was given to optimise, nodes move and `connectB` is refilled, so
/// those two are then passed over.
std::string same_inputs(const mesher::data_type& given, const mesher::data_type& result);

/// The same for a run that handed nothing over: every input is as given, no more and no less.
std::string untouched_inputs(const mesher::data_type& given, const mesher::data_type& result);

/// A hash of every bit of the resulting mesh, its lists and its codes.
std::uint64_t digest(const mesher::data_type& data);

}  // namespace vx7::korvex::test
