#pragma once

#include <optional>

#include "delaunay/cavity.hpp"
#include "delaunay/locate/background_locator.hpp"
#include "delaunay/mesh/topology.hpp"
#include "delaunay/task/task_mgr.hpp"

namespace vx7::korvex {

/// A tet joins a cavity when |p - centre|^2 / radius^2 is not above the tolerance; this one takes cospherical tets.
inline constexpr double default_sphere_tolerance = 1.000000000001;

/// The engine of one run: the mesh, the means to search it and to insert nodes into it, the size field, the settings
/// and the channel to the host. Every algorithm works on it in place.
class delaunay_mgr : public mesh_store {
 public:
  /// Errors and warnings go to `data`, which must outlive the engine.
  delaunay_mgr(const mesher::settings_type& run_settings, mesher::data_type& data)
      : settings(run_settings), task(settings, data) {
    sweep_callback = [](const tet_mesh& engine) { static_cast<const delaunay_mgr&>(engine).task.check_interrupt(); };
  }

  const mesher::settings_type settings;
  const task_mgr task;

  double sphere_tolerance = default_sphere_tolerance;
  insertion_mode insert_mode = insertion_mode::free;
  const bit_set* locked_tets = nullptr;  ///< Tets that no insertion may touch, or null.

  /// Tets in conflict with a node that its insertion left standing, over the run. Apart from what hard faces keep out,
  /// an insertion into a Delaunay mesh without a lock leaves none.
  struct conflict_counts {
    std::size_t locked = 0;     ///< Kept out of the cavity by the lock.
    std::size_t corrected = 0;  ///< Taken out of it by the correction, or left by the refusal of the node.

    std::size_t total() const { return locked + corrected; }
  } conflicts_left;

  /// Room for the nodes that `triangulate_nodes` adds of its own before its points between the nodes and the cube:
  /// the cube's 8 corners, and a centre node.
  static constexpr std::size_t own_nodes_reserved = 9;

  node_list box_nodes;  ///< The corners of the enclosing cube.
  box3 bbox;            ///< Of the nodes given to `triangulate_nodes`.

  point_locator locator{pos, *this};
  insertion_cavity cavity{*this};

  mt19937 random;
  random_sides walk_bits;

  /// The background mesh has tets of its own over the nodes and sizes of the store.
  tet_mesh bg_mesh;
  point_locator bg_locator{pos, bg_mesh};

  background_locator own_size_locator{locator, sizes, true, nullptr};
  std::optional<background_locator> bg_size_locator;

  bool has_background() const { return bg_size_locator.has_value(); }

  /// The size field in use.
  background_locator& size_locator() { return has_background() ? *bg_size_locator : own_size_locator; }

  bool is_box_node(node_id n) const { return std::find(box_nodes.begin(), box_nodes.end(), n) != box_nodes.end(); }

  /// The node of the mesh, known to the locator, that is at the very position of `n`; `no_id` when there is none.
  node_id find_twin(node_id n) const;

  /// Frees a node that no tet uses and that the locator may know.
  void erase_node(node_id n);

  struct triangulation_options {
    double box_factor;        ///< Side of the enclosing cube over the largest extent of the nodes.
    std::size_t box_points;   ///< Extra nodes between the two, which keep the corners from gathering huge balls.
    bool allow_centre_nodes;  ///< Add a node inside each sphere of nodes whose cavities grow with their number.
  };

  /// Builds the Delaunay mesh of `nodes`, which `box` bounds, inside an enclosing cube. All its tets are uncoloured.
  /// Nodes that cannot be inserted go to `intersecting`; the centre nodes added are appended to `steiner_nodes`.
  void triangulate_nodes(std::span<const node_id> nodes, const box3& box, const triangulation_options& options,
                         node_list& steiner_nodes, const task_mgr& progress);

  struct insertion_options {
    bool retry = false;           ///< On failure try looser tolerances and a larger cavity.
    bool octree = false;          ///< Make the node known to the locator.
    tet_list* written = nullptr;  ///< Where to append the ids of the new tets, or null.
  };

  /// Inserts a node that is in no tet yet. On success `cavity.tets` are the new tets; on failure the mesh is unchanged.
  bool insert_node(node_id node, insertion_options options);

  /// Inserts the nodes in order, appending to `rejected` those that fail, until the run is stopped. Returns the number
  /// of tets written. Their qualities are left for `compute_qualities`, once the last batch is in.
  std::size_t insert_nodes(std::span<const node_id> nodes, insertion_options options, node_list& rejected,
                           const task_mgr& progress);

  static constexpr std::size_t no_cap = static_cast<std::size_t>(-1);

  /// Grows `cavity.tets`, while there are fewer than `cap`, over the neighbours whose circumsphere holds the node.
  void grow_cavity(node_id node, double sphere_tol, std::size_t cap = no_cap);

  /// Flips inner faces that are not Delaunay, from the faces of the tets `from` on and over those of the tets that the
  /// flips write, which are appended to `written`. Hard faces and edges stay, and so do locked tets and the borders
  /// between colours. Faces that no 2-3 or 3-2 flip can mend are left as they are. `from` may be a part of `written`.
  void restore_delaunay(std::span<const tet_id> from, tet_list& written);

  /// Makes `cavity` ready to be starred from the node; false when it cannot be.
  bool correct_cavity(node_id node) {
    cavity.node = node;
    return cavity.make_cavity_star_shaped(insert_mode);
  }

 private:
  enum class insertion_result {
    inserted,
    not_located,
    refused,
    coincident,  ///< At the very position of a node of the mesh, where it can never get in.
  };

  bool is_locked(tet_id t) const { return locked_tets != nullptr && locked_tets->contains(t); }

  double create_box(const box3& cube);
  node_list add_box_points(const vec3& centre, double half_side, std::size_t count);
  node_id insert_centre_node(const vec3& centre);
  void break_up_sphere(std::span<const tetra> star, std::span<node_id> rest, node_list& centres);
  void retry_rejected_nodes(node_list rejected, const task_mgr& progress);

  bool insert_unmeasured(node_id node, insertion_options options);
  insertion_result try_insert_node(node_id node, double locate_tol);
  bool retry_insert_node(node_id node, insertion_result first_result);
  /// The walk to the node starts from `start`, or when that is `no_id` from a node nearby.
  void find_containing_tetras(node_id node, double tol, tet_id start);
  std::span<const tet_id> reach_neighbors(std::span<const tet_id> layer, const vec3& p, double sphere_tol);
  bool fill_cavity(node_id node);
  bool flip_to_delaunay(face_code face);

  tet_list flip_queue_;
  tet_list flipped_;

  std::size_t nodes_offered_ = 0;  ///< To `insert_nodes`, which polls the host by this count.
};

}  // namespace vx7::korvex
