#include "mesher/optim/node_smoother.hpp"

#include "mesher/sizing/spacing.hpp"

namespace vx7::korvex {
namespace {

constexpr spacing_rule repulsion{.threshold = 0.707, .box_factor = 2};

constexpr unsigned lanes = tetra_lanes::width;

constexpr unsigned max_trials = 12;
constexpr double stride_growth = 1.2;
/// `stride_growth` to the power `max_trials`.
constexpr double search_reach = 8.916100448255996;

/// A move shorter than this, squared and relative to the edges of the node, is noise.
constexpr double negligible_sqr_move = 1e-24;
/// The first trial goes at most this part of the way to the nearest neighbour,
constexpr double max_first_stride = 0.25;
/// but at least this part of the way to the target.
constexpr double min_first_stride = 0.0025;
/// The size of a node is left as it is when a search can change it by no more than about this fraction.
constexpr double negligible_size_change = 0.05;

/// The parameter of the trials along a line. It speeds up while the score does, and otherwise aims for the top of the
/// parabola through the last three trials.
class line_stepper {
 public:
  double t() const { return t_; }

  /// Moves on from a trial that gained `gain` over the one before.
  void advance(double gain) {
    const double next = next_stride(gain);
    last_stride_ = std::exchange(stride_, next);
    last_gain_ = gain;
    t_ += stride_;
  }

 private:
  double next_stride(double gain) const {
    constexpr double creep = 0.1;
    if (last_stride_ == 0) return stride_;
    const double longer = stride_growth * stride_;
    if (gain * last_stride_ > last_gain_ * stride_) return longer;

    const double span = last_stride_ + stride_;
    const double curvature = 2 * (gain / stride_ - last_gain_ / last_stride_) / span;
    if (curvature >= 0) return longer;
    const double to_top = (gain + last_gain_) / span * (-1 / curvature) - longer;
    return to_top > 0 ? std::min(longer, to_top) : creep * longer;
  }

  double t_ = 1, stride_ = 1;
  double last_stride_ = 0, last_gain_ = 0;
};

}  // namespace

std::optional<star_exit> interpolate_at_point(const mesh_store& store, std::span<const tetra> star, const vec3& p) {
  constexpr double locate_tolerance = 1e-10;
  const std::uint32_t found = find_tetra_brute_force(store.pos, star, p, locate_tolerance);
  if (found == no_id) return std::nullopt;

  const tetra& t = star[found];
  const tetra_weights w = tetra_barycentrics(store.pos, t, p);
  const double fraction = 1 - w[0];
  const auto projected = [&](double weight) { return fraction > 0 ? std::clamp(weight / fraction, 0.0, 1.0) : 0; };
  const std::optional<double> size =
      interpolate_on_triangle(store.sizes, tetra_face_nodes(t, 0), {projected(w[1]), projected(w[2])});
  if (!size) return std::nullopt;
  return star_exit{*size, fraction};
}

/// The search for a better place for one node, whose ball is in the smoother.
class node_smoother::node_move {
 public:
  node_move(node_smoother& smoother, node_id node, const score_rule& rule)
      : smoother_(smoother), store_(smoother.engine_), rule_(rule), node_(node), origin_(store_.sized_node(node)) {}

  /// Moves the node if it should, and returns the ratio by which its score grew.
  double smooth_node_position() {
    load_ball();
    if (!choose_first_stride(weighted_displacement())) return 1;

    const double before = score_at_origin();
    const double after = smoothing_line_search(before);
    const double gain = after / before;
    if (!(gain > 1) || (!store_.node_tree.empty() && !check_spacing(store_, best_, repulsion))) return 1;

    store_.pos[node_] = best_.point;
    store_.sizes[node_] = best_.size;
    store_.set_qualities(smoother_.ball_, smoother_.best_qualities_);
    return gain;
  }

 private:
  void load_ball() {
    auto& by_quality = smoother_.by_quality_;
    by_quality.clear();
    for (const tet_id t : smoother_.ball_) by_quality.emplace_back(sortable(store_.qualities[t], 0), t);
    std::sort(by_quality.begin(), by_quality.end());
    worst_shape_ = std::min(1.0, by_quality.front().first);

    for (std::size_t i = 0; i < by_quality.size(); ++i) smoother_.ball_[i] = by_quality[i].second;

    // The last tet fills the lanes that are left over.
    smoother_.ball_tets_.resize((by_quality.size() + lanes - 1) / lanes);
    smoother_.centres_.resize(lanes * smoother_.ball_tets_.size());
    for (std::size_t i = 0; i < smoother_.centres_.size(); ++i) {
      const tetra& t = store_.tets[smoother_.ball_[std::min(i, by_quality.size() - 1)]];
      smoother_.centres_[i] = position_of(t, node_);
      for (unsigned corner = 0; corner < 4; ++corner)
        smoother_.ball_tets_[i / lanes].set(i % lanes, corner, store_.pos[t[corner]]);
    }

    get_ball_nodes(store_, node_, smoother_.ball_, smoother_.neighbors_);
    if (!rule_.weighs_lengths()) return;
    for (const node_id n : smoother_.neighbors_) smoother_.mean_sizes_[n] = log_mean(store_.sizes[n], origin_.size);
  }

  /// The apex of a regular tet on `base`, with edges between those of the base and the target size.
  vec3 optimal_apex(const faceT3& base) const {
    double perimeter = triangle_perimeter(store_.pos, base);
    if (rule_.weighs_lengths()) {
      const std::vector<double>& sizes = smoother_.mean_sizes_;
      perimeter = rule_.weight * perimeter + (1 - rule_.weight) * (sizes[base[0]] + sizes[base[1]] + sizes[base[2]]);
    }
    const vec3 normal = normalized(triangle_normal(store_.pos, base));
    return triangle_centroid(store_.pos, base) + apex_height_per_perimeter * perimeter * normal;
  }

  faceT3 base_of(std::size_t i) const { return store_.face_nodes({smoother_.ball_[i], smoother_.centres_[i]}); }

  vec3 weighted_displacement() const {
    vec3 sum;
    double total_weight = 0;
    for (std::size_t i = 0; i < smoother_.ball_.size(); ++i) {
      const double quality = smoother_.by_quality_[i].first;
      if (!(quality > quality_floor)) continue;
      const double weight = 1 / sqr(quality);
      total_weight += weight;
      sum += weight * (optimal_apex(base_of(i)) - origin_.point);
    }
    return total_weight > 0 ? sum / total_weight : vec3{};
  }

  /// Scales the way to the target down to a first stride, the more so the worse the ball and the steeper the sizes.
  /// False when the node is where it should be.
  bool choose_first_stride(vec3 displacement) {
    double nearest = max_double, sum = 0, size_contrast = 1;
    for (const node_id n : smoother_.neighbors_) {
      const double d2 = sqr_distance(origin_.point, store_.pos[n]);
      nearest = std::min(nearest, d2);
      sum += d2;
      const auto [smaller, larger] = std::minmax(origin_.size, store_.sizes[n]);
      if (smoother_.smooth_sizes_ && smaller > 0) size_contrast = std::max(size_contrast, larger / smaller);
    }
    const double mean = sum / static_cast<double>(smoother_.neighbors_.size()), rms = std::sqrt(mean);
    if (!(norm2(displacement) >= negligible_sqr_move * mean)) return false;

    double length = norm(displacement);
    if (length > rms) displacement = displacement * (rms / std::exchange(length, rms));
    const double part = std::max(std::min(max_first_stride * std::sqrt(nearest) / length, worst_shape_) / size_contrast,
                                 min_first_stride);
    stride_ = part * displacement;
    size_follows_ = part * search_reach * length * (size_contrast - 1) > negligible_size_change * rms;
    return true;
  }

  double score(double shape, const sized_point& p) const {
    if (!rule_.weighs_lengths()) return shape;
    double length = max_double;
    for (const node_id n : smoother_.neighbors_)
      length = std::min(length, edge_length_quality(p, store_.sized_node(n)));
    return weighted_quality(shape, length, rule_.weight);
  }
  double score_at_origin() const { return score(worst_shape_, origin_); }

  /// The shape that a tet needs to reach `score` even with edges of just the right length.
  double floor_for(double score) const {
    return std::max(rule_.weighs_lengths() ? std::pow(score, 1 / rule_.weight) : score, quality_floor);
  }

  /// Goes along the stride while the score improves on `best`, and returns the last improvement.
  double smoothing_line_search(double best) {
    line_stepper line;
    for (unsigned trial = 0; trial < max_trials; ++trial) {
      const vec3 point = origin_.point + line.t() * stride_;
      const std::optional<double> size = size_at(point, line.t());
      if (!size || !measure_ball(point, floor_for(best))) break;
      const double value = score(lowest_quality(smoother_.trial_qualities_), {point, *size});
      if (!(value > best)) break;

      line.advance(value - best);
      best = value;
      best_ = {point, *size};
      std::swap(smoother_.best_qualities_, smoother_.trial_qualities_);
    }
    return best;
  }

  bool measure_ball(const vec3& centre, double floor) {
    const std::vector<unsigned>& centres = smoother_.centres_;
    for (std::size_t i = 0; i < centres.size(); ++i) smoother_.ball_tets_[i / lanes].set(i % lanes, centres[i], centre);
    smoother_.trial_qualities_.resize(centres.size());
    auto next = smoother_.trial_qualities_.begin();
    for (const tetra_lanes& tets : smoother_.ball_tets_) {
      for (const double quality : tets.shape_qualities()) {
        if (!(quality > floor)) return false;
        *next++ = quality;
      }
    }
    return true;
  }

  /// The size at the point of parameter `t`. All trials lie on one ray, along which the size is linear until it leaves
  /// the ball, so one location serves them all. None beyond the ball.
  std::optional<double> size_at(const vec3& point, double t) {
    if (const std::optional<double> size = rule_.background_size(point)) return size;
    if (!size_follows_) return origin_.size;
    if (!exit_) {
      smoother_.star_.clear();
      for (std::size_t i = 0; i < smoother_.ball_.size(); ++i) smoother_.star_.push_back(cone(node_, base_of(i)));
      exit_ = interpolate_at_point(store_, smoother_.star_, point);
      if (!exit_) return std::nullopt;
      exit_->fraction /= t;
    }
    if (t * exit_->fraction > 1) return std::nullopt;
    return origin_.size + (exit_->size - origin_.size) * t * exit_->fraction;
  }

  node_smoother& smoother_;
  mesh_store& store_;
  const score_rule& rule_;
  const node_id node_;
  const sized_point origin_;

  double worst_shape_ = 1;
  vec3 stride_;
  bool size_follows_ = false;
  std::optional<star_exit> exit_;  ///< For the point of parameter 1.
  sized_point best_;
};

double node_smoother::smooth_nodes(std::span<const node_id> nodes, const score_rule& rule) {
  const score_rule used = smooth_sizes_ ? rule : score_rule{engine_};
  if (used.weighs_lengths()) mean_sizes_.resize(engine_.node_slots());
  double best_gain = 1;
  // No move changes a ball, so they can be listed ahead; in portions, to bound the memory that takes.
  const std::size_t portion = std::max<std::size_t>(engine_.tet_slots() / 16, 1024);
  for (std::size_t first = 0; first < nodes.size(); first += portion) {
    get_closed_balls(engine_, nodes.subspan(first, std::min(portion, nodes.size() - first)), balls_);
    for (std::size_t i = 0; i < balls_.rows(); ++i) {
      prefetch_balls_after(i);
      if (balls_[i].empty()) continue;
      ball_.assign(balls_[i].begin(), balls_[i].end());
      best_gain = std::max(best_gain, node_move(*this, nodes[first + i], used).smooth_node_position());
    }
  }
  return best_gain;
}

void node_smoother::prefetch_balls_after(std::size_t row) const {
  if (row + 2 >= balls_.rows()) return;
  for (const tet_id t : balls_[row + 2]) {
    engine_.tets.prefetch(t);
    engine_.qualities.prefetch(t);
  }
  for (const tet_id t : balls_[row + 1]) {
    for (const node_id n : engine_.tets[t]) engine_.prefetch_node(n);
  }
}

}  // namespace vx7::korvex
