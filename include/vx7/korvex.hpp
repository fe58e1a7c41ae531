/// Korvex: isotropic tetrahedral meshing of three-dimensional domains.
///
///     vx7::korvex::mesher mesher;
///     vx7::korvex::mesher::data_type data(nodes, triangles);  // 3 x N coordinates, 3 x F node ids
///     mesher.run(data);
///     if (!data.error_raised()) use(data.pos, data.connectM);
///
/// A run went well when it raised no error, and no warning but those you expect (-16: some tets are poor), when
/// `missing_faces` is empty, and when `volume` and `nb_subdomains` are what the boundary encloses. A body left out
/// because of a hole in its skin, say, shows in those.
///
/// The library keeps no state of its own and works in the caller's thread; runs on separate records may be concurrent.

#pragma once

#include <vx7/dense1D.hpp>
#include <vx7/dense2D.hpp>
#include <vx7/export.hpp>
#include <vx7/histogram.hpp>

namespace vx7::korvex {

/// The version of the library, such as "5.4.1.0".
VX7_API const char* version();

/// A set of settings, and the operation that meshes with them.
class mesher {
 public:
  /// The options of a run.
  struct settings_type {
    /// What a run does. With any other value it only checks its inputs.
    /// - 0: meshes the domain bounded by `connectB`;
    /// - 1: optimises the mesh given in `connectM`;
    /// - 2: fills the convex hull of the hard nodes with their Delaunay mesh, made with exact signs, but for tets that
    ///   doubles could see as flat or that are slivers of rounding along the hull. An `optim_level` above 0 then
    ///   reconnects the tets for quality.
    int basic_mode = 0;

    /// Hard entities that intersect each other are errors (-104 to -106). Without the flag they are warnings, and
    /// mode 0 tries to close a boundary that is open or crosses itself. Mode 2 recovers hard edges and faces only
    /// with it. An open boundary ends with warning -12 and no tets under the flag, and with -15 once it is closed.
    bool strict_constraints_flag = true;

    /// Which regions nested inside the outermost ones are meshed.
    /// - 0: the orientation of the triangles tells voids from subdomains;
    /// - 1: all of them;
    /// - any other value: none.
    int subdomains_forcing = 0;

    /// Mode 0 inserts inner nodes until the sizes are met. Without it `node_inserting_flag` has no effect there.
    bool refine_flag = true;

    /// Mode 0 without a `background_mesh` interpolates the sizes in the mesh of the hard nodes. With this flag
    /// `target_metric` is ignored.
    bool use_default_background_mesh_flag = false;

    bool node_smoothing_flag = true;   ///< The optimisation may move nodes.
    bool node_inserting_flag = true;   ///< The optimisation may insert nodes.
    bool node_removing_flag = true;    ///< The optimisation may remove nodes.
    bool shell_remeshing_flag = true;  ///< The optimisation may re-triangulate the tets around an edge.

    /// The optimisation avoids and splits clamped edges: inner edges that join two hard nodes.
    bool no_clamped_edges_flag = false;

    /// Output tets have det(p0 - p3, p1 - p3, p2 - p3) > 0. Without the flag their nodes 1 and 2 are swapped.
    bool default_numbering_flag = true;

    /// Modes 0 and 1 fill `data_type::histogram_qh`.
    bool compute_Qh_flag = false;

    /// The most nodes the mesh may have; 0xFFFFFFFF is no limit. More hard nodes than this are error -103. A refinement
    /// that it cuts short ends with warning -11, and so does a mesh that had to exceed it to keep its boundary.
    unsigned nodes_limit = 0xFFFFFFFF;

    /// The effort spent on optimisation; 0 skips that stage, and more than 1000 counts as 1000.
    unsigned optim_level = 3;

    /// The size that elements tend to away from the boundary, and the size of nodes that get no other; 0 is none.
    double target_metric = 0;

    /// How fast sizes may grow from one element to the next; not negative.
    double max_gradation = 0.5;

    /// What the optimisation strives for, from 0 (edges of the right length) to 1 (well-shaped tets).
    double shape_quality_weight = 0.6;

    /// The refinement's bound on the length of an edge, in units of the local size; positive.
    double length_upper_bound = 1.414;

    /// Receives the names of the stages (level 0) and the messages of the boundary closing (level 2).
    void (*display_callback)(void* callback_context, unsigned level, const char* text) = nullptr;

    /// Polled with the progress, which never decreases. True stops the run with warning -10 and what it has built,
    /// except at the end of a stage and at the last call, at `progress_start` + `progress_range`, which only tell the
    /// progress: to stop, answer true until `run` returns. Such calls still come after a true answer.
    bool (*interrupt_callback)(void* callback_context, double progress) = nullptr;

    /// Passed unchanged to both callbacks.
    void* callback_context = nullptr;

    double progress_start = 0;  ///< The progress at the start of a run.
    double progress_range = 1;  ///< What a whole run adds to the progress.

    /// Back to the defaults, callbacks included.
    VX7_API void reset();

    /// 0, or the first of:
    /// - -14: `max_gradation` is negative;
    /// - -15: `shape_quality_weight` is not within [0, 1];
    /// - -16: `length_upper_bound` is zero or negative.
    VX7_API int check() const;

    /// Whether `check` gives 0.
    VX7_API bool valid() const;

    /// Writes every field but the callbacks and their context to a text file.
    /// Returns 0, or -1 when the name is null or the file cannot be written in full.
    VX7_API int save(const char* file_name) const;

    /// Reads the fields that a text file names, each a line with its name followed by its value; the others stay.
    /// Returns -1 when the file cannot be read or a value cannot be parsed (the values before it are kept), else the
    /// result of `check`.
    VX7_API int load(const char* file_name);
  };

  /// The inputs and outputs of a run. A node id is a column of `pos`, from 0; the id 0xFFFFFFFF stands for none.
  ///
  /// "Hard" entities are those the mesh must contain: the faces of `connectB`, the edges of `connectE`, their nodes
  /// and the `isolated_nodes`.
  struct data_type {
    // Inputs.

    /// 3 x N coordinates. A run appends the nodes that it makes, and the given ones keep their ids. Only mode 1 moves
    /// given nodes or drops them from the tets, and only those that are not hard.
    dense2D<double> pos;
    /// 3 x F hard faces: the boundary of the domain, and walls inside it. Mode 1 adds the outer faces of the given
    /// mesh and those between its colours, and may then reorder the columns.
    dense2D<unsigned> connectB;
    /// 2 x E hard edges.
    dense2D<unsigned> connectE;
    /// Further hard nodes.
    dense1D<unsigned> isolated_nodes;
    /// Nodes that are not meshed; new nodes keep away from those that have a size.
    dense1D<unsigned> repulsive_points;
    /// 4 x n tets over `pos`, positive in the default numbering, in which the sizes of their nodes are interpolated.
    dense2D<unsigned> background_mesh;
    /// The edge length wanted at each node, 0 or missing for none. On output, the sizes that the run used, 0 where it
    /// needed none. Mode 2 ignores them and returns them as given.
    dense1D<double> metrics;
    /// 4 x T tets: the result, and in mode 1 the mesh to optimise.
    dense2D<unsigned> connectM;

    // Outputs.

    dense1D<unsigned> missing_faces;       ///< Columns of `connectB` that no tet holds.
    dense1D<unsigned> missing_edges;       ///< Columns of `connectE` that no tet holds.
    dense1D<unsigned> missing_nodes;       ///< Hard nodes that no tet holds.
    dense1D<unsigned> intersecting_faces;  ///< Columns of `connectB` that intersect another hard entity.

    dense1D<unsigned> colors;     ///< The subdomain of each tet. In mode 1 also an optional input.
    dense2D<unsigned> neighbors;  ///< 4 x T: entry (i, t) is the tet across the face opposite node i of t, or none.
    dense1D<unsigned> ancestors;  ///< For each node one tet that holds it, or none.
    /// For each tet 6 sqrt(6) volume / (longest edge x surface): 1 if it is regular, 0 if it is flat.
    dense1D<double> shape_qualities;

    auxlib::histogram histogram_qs;  ///< Of the shape qualities.
    auxlib::histogram histogram_qh;  ///< Of the edge lengths in units of the local size; needs `compute_Qh_flag`.

    unsigned nb_tets = 0;            ///< Columns of `connectM`.
    unsigned nb_nodes = 0;           ///< Nodes that the tets use.
    unsigned nb_total_nodes = 0;     ///< Columns of `pos`.
    unsigned nb_hard_nodes = 0;      ///< Distinct hard nodes given.
    unsigned nb_hard_edges = 0;      ///< Distinct hard edges given.
    unsigned nb_hard_faces = 0;      ///< Distinct hard faces given.
    unsigned nb_enforced_nodes = 0;  ///< Mode 0: hard nodes present in the mesh. Other modes: those registered.
    unsigned nb_enforced_edges = 0;  ///< The same for the hard edges.
    unsigned nb_enforced_faces = 0;  ///< The same for the hard faces.
    unsigned nb_steiner_nodes = 0;   ///< Mode 0: inner nodes added while the hard entities were meshed.

    double volume = 0;           ///< Of all tets.
    double initial_qmin = 0;     ///< Mode 1: the worst shape quality of the given mesh.
    double qmin = 0;             ///< The worst shape quality of the result.
    double max_min_quality = 1;  ///< Modes 0 and 1: the best `qmin` that the boundary triangles allow.
    double bbox_min[3] = {};     ///< The lower corner of the bounding box of the hard nodes.
    double bbox_max[3] = {};     ///< Its upper corner.
    unsigned nb_subdomains = 0;  ///< The largest colour + 1.

    /// Mode 0: +1 when the right-hand normals of `connectB` point into the domain, -1 when they point out of it, 0
    /// when they disagree or nothing tells.
    int boundary_orientation = 0;

    double front_time = 0;   ///< Seconds until the hard entities were meshed (modes 0 and 2).
    double refine_time = 0;  ///< Seconds of refinement (mode 0).
    double optim_time = 0;   ///< Seconds of optimisation.
    double total_time = 0;   ///< Seconds in `run`.
    double speed = 0;        ///< Tets per second; the largest double when the run was too short to time.

    /// 0, or the first error of the run.
    /// - -101: invalid settings (see `settings_type::check`);
    /// - -102: invalid data (see `check`), illegal coordinates, or in mode 1 a missing or invalid mesh;
    /// - -103: `nodes_limit` is too low for the hard entities and the Steiner nodes that they need;
    /// - -104, -105, -106: a hard node, edge or face intersects another hard entity;
    /// - -107: the hard nodes span no volume;
    /// - -108: the result of mode 0 or 1 has a tet with a shape quality below 1e-12;
    /// - -109: the background mesh is not valid;
    /// - -199: out of memory, or sizes so small that the mesh cannot fit;
    /// - -200: internal error, or a callback threw.
    int error_code = 0;

    /// 0, or the warning nearest to zero among those raised.
    /// - -10: interrupted;
    /// - -11: `nodes_limit` reached, or exceeded by the Steiner nodes of the hard entities;
    /// - -12, -13, -14: hard nodes, edges or faces intersect others, lie outside the domain or were not enforced;
    /// - -15: the boundary is not watertight, or poorly oriented;
    /// - -16: the result of mode 0 or 1 has a tet with a shape quality below 0.01.
    int warning_code = 0;

    char msg_title[256] = {};  ///< The title of the error, or else of the warning.
    char msg_text[256] = {};   ///< Its explanation and origin.

    /// An empty record.
    VX7_API data_type();
    /// An independent copy.
    VX7_API data_type(const data_type& other);
    /// A record whose `pos` and `connectB` share the storage of the arguments. Records built over one matrix write what
    /// they append to it over each other's, unless `reallocate` gives each its own first.
    VX7_API data_type(const dense2D<double>& nodes, const dense2D<unsigned>& triangles);
    /// Other holders of its arrays keep them.
    VX7_API ~data_type();

    /// Becomes an independent copy. An array for which there is no memory is left empty.
    VX7_API const data_type& operator=(const data_type& other);
    /// Becomes a copy whose arrays share the storage of the other's.
    VX7_API void shallow_copy(const data_type& other);
    /// Makes the arguments share `pos` and `connectM`.
    VX7_API void extract(dense2D<double>& nodes, dense2D<unsigned>& tets) const;

    /// Back to the empty record. Other holders of its arrays keep them. Use it before loading another geometry, or
    /// the sizes of the last run stay in `metrics` and count as given.
    VX7_API void clear();
    /// Resets the outputs; the inputs, `connectM` and `colors` stay.
    VX7_API void clear_data_out();

    /// 0, or the first of:
    /// - -1: `pos` does not have 3 rows;
    /// - -2, -3: `connectB`, `connectE` has the wrong number of rows or an id that is no node;
    /// - -4, -5: `isolated_nodes`, `repulsive_points` has an id that is no node;
    /// - -6, -8: `background_mesh`, `connectM` has the wrong number of rows or an id that is no node;
    /// - -13: `colors` does not have one entry per tet, or holds the reserved value 0xFFFFFFFE.
    ///
    /// An empty array always passes.
    VX7_API int check() const;
    /// Whether `check` gives 0.
    VX7_API bool valid() const;
    /// Whether `error_code` is not 0.
    VX7_API bool error_raised() const;
    /// Whether `warning_code` is not 0.
    VX7_API bool warning_raised() const;

    /// Gives each of the 3 x F `faces` the colour of a tet that holds it, or 0xFFFFFFFF. `orientation` picks the side:
    /// - 2 or more: only the tet that the face's right-hand normal points into;
    /// - 0 or 1: that tet, or else the other;
    /// - -1: the other, or else that tet;
    /// - -2 or less: only the other.
    ///
    /// The sides are told apart by node order, so they are exchanged in a mesh made without `default_numbering_flag`.
    /// When `faces` equals `connectB` and all tets have one colour, every face gets it, whatever the orientation.
    ///
    /// Returns 0, or with `face_colors` empty:
    /// - -1: `faces` does not have 3 rows, or `connectM` 4;
    /// - -2: `neighbors` does not have the shape of `connectM`;
    /// - -3: a tet repeats a node, or has a neighbour that does not hold the face between them;
    /// - -4: `colors` does not have one entry per tet, an entry of `connectM`, `neighbors` or `ancestors` is out of
    ///   range, or the ancestor of the first node of a face does not hold it;
    /// - -199: out of memory.
    VX7_API int get_colors_on_boundaries(const dense2D<unsigned>& faces, int orientation,
                                         dense1D<unsigned>& face_colors) const;
    /// The same for `connectB`, on the side of the domain.
    VX7_API int get_colors_on_boundaries(dense1D<unsigned>& face_colors) const;

    /// Gives each subdomain the colour of the `faces` it lies behind, on the side that `orientation` picks (see
    /// `get_colors_on_boundaries`). A subdomain behind no face keeps its colour. Where its faces disagree:
    /// - `mode` 0: the first decides;
    /// - `mode` 1: the last decides;
    /// - `mode` 2 or more: it gets a fresh colour above all `face_colors`.
    ///
    /// `color_map` receives the new colour for each old one. When `faces` equals `connectB` and they all have one
    /// colour, every tet gets it.
    ///
    /// Returns 0, or with `colors` unchanged a code of `get_colors_on_boundaries`: -1 also when there is not one colour
    /// per face, -4 also when a tet has a colour from 0xFFFFFFFE up or a fresh colour would reach that.
    VX7_API int set_colors_by_boundaries(const dense2D<unsigned>& faces, const dense1D<unsigned>& face_colors, int mode,
                                         int orientation, dense1D<unsigned>& color_map);
    /// The same for `connectB`, in mode 0, on the side of the domain.
    VX7_API int set_colors_by_boundaries(const dense1D<unsigned>& face_colors, dense1D<unsigned>& color_map);

    /// Lists the tets by increasing colour, then id. Those of the k-th colour that occurs are `order[offsets[k]]` up
    /// to, but without, `order[offsets[k + 1]]`. Both lists are empty when there is no memory.
    VX7_API void IDs_sorted_by_color(dense1D<unsigned>& order, dense1D<unsigned>& offsets) const;

    /// Writes the report, the eight inputs and `colors` to a text file. Reals get `precision` digits after the point;
    /// 16 keep them exactly. Returns 0, or -1 when the name is null or the file cannot be written in full.
    VX7_API int save(const char* file_name, unsigned precision) const;

    /// Clears the record and reads the arrays of a text file, without checking them. Success is any result that is
    /// not negative: the length of the last array if that is a vector, else 0. On failure the arrays read so far stay.
    /// - -1: the file cannot be read, or an array after `pos` is malformed;
    /// - -2: `pos` is missing, malformed or not reached;
    /// - -199: out of memory.
    VX7_API int load(const char* file_name);

    /// Prints the report of the run and, unless it ended in an error, the histograms. The text arrives in pieces, with
    /// a null context and level 0.
    VX7_API void print_info(void (*callback)(void* context, unsigned level, const char* text)) const;
  };

  /// A mesher with the default settings.
  mesher() = default;
  /// A mesher with a copy of the given settings.
  explicit mesher(const settings_type& initial_settings) : settings(initial_settings) {}

  /// Meshes the inputs of `data` and overwrites its outputs. Never throws: a failure is recorded in
  /// `data_type::error_code`, with its message.
  VX7_API void run(data_type& data) const;

  settings_type settings;  ///< What `run` goes by; it never changes them.
};

}  // namespace vx7::korvex
