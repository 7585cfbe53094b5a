// The purged coancestry engine as it stood before its kept matrix became one
// matrix of slots: every step built a new matrix over the kept individuals and
// copied the pairs that survived into it. Kept here only so that the
// benchmark can time both side by side and check that they agree bit for bit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "driver/quorv.h"
#include "pedigree/inbreeding.h"

namespace quorv {
namespace bench {
namespace before {

constexpr std::size_t NO_ROW = static_cast<std::size_t>(-1);
constexpr std::size_t MIRROR_TILE = 32;

// Room for n values; old contents are not kept on growth, since every
// value a step reads has been written in that same step.
class Buffer {
 public:
  double* reserve(std::size_t n) {
    if (n > capacity_) {
      data_.reset(new double[n]);
      capacity_ = n;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<double[]> data_;
  std::size_t capacity_ = 0;
};

// Purged coancestries among k kept individuals, stored as full symmetric rows
// of stride k + 1, so that any individual's coancestries with all others are
// read contiguously. Row and column k are zero: a parent not recorded points
// there, so its terms add 0 without a branch in the inner loops.
struct Square {
  Buffer buffer;
  double* v = nullptr;
  std::size_t k = 0;
  std::size_t stride = 1;

  void shape(std::size_t kept) {
    k = kept;
    stride = kept + 1;
    v = buffer.reserve(stride * stride);
  }
  double* row(std::size_t r) { return v + r * stride; }
  const double* row(std::size_t r) const { return v + r * stride; }
  void zero_border() {
    for (std::size_t r = 0; r < k; ++r) v[r * stride + k] = 0.0;
    std::fill(row(k), row(k) + stride, 0.0);
  }
};

// The engine over one table. Positions are rows of the current matrix; row
// indices are identity - 1.
class Engine {
 public:
  Engine(const PedigreeTable& table, const ParentMap& map, const std::vector<double>& F, double d);
  std::vector<double> run();

 private:
  double f_of(std::size_t row) const { return f_zero_ ? 0.0 : F_[row]; }
  double self_coancestry(std::size_t row) const;
  void release_parent(std::uint64_t code) {
    if (code != 0) --pending_[code - 1];
  }
  std::size_t parent_position(std::uint64_t code) const;
  void initialize_diagonal();
  void cohort_pass(std::size_t t);
  void offspring_p_relationship(std::size_t t);
  void select_kept(std::size_t t);
  void copy_old_rows();
  void fill_new_rows();
  void move_positions();

  const std::vector<double>& F_;
  const bool f_zero_;
  const double d_;
  std::vector<std::uint64_t> dam_, sire_;  // parent codes by row, 0 not recorded
  std::vector<std::uint64_t> pending_;     // offspring still without g, by row
  std::vector<std::size_t> start_;         // first row of every cohort, then N
  std::vector<double> g_;
  std::vector<std::size_t> pos_;           // by row: position in cur_, or NO_ROW
  std::vector<std::size_t> kept_, next_;   // rows of cur_ and of the next matrix
  std::vector<std::size_t> old_at_;        // position in cur_ of next_'s old rows
  std::vector<std::size_t> pd_, ps_;       // position in cur_ of new rows' parents
  std::vector<double> f_new_;              // F of the new rows
  std::vector<double> purge_new_;          // their purging factor against earlier ones
  std::size_t n_old_ = 0;
  Square cur_, nxt_;
};

inline Engine::Engine(const PedigreeTable& table, const ParentMap& map, const std::vector<double>& F,
               double d)
    : F_(F), f_zero_(F.size() < 2), d_(d), g_(table.size(), 0.0), pos_(table.size(), NO_ROW) {
  dam_.reserve(table.size());
  sire_.reserve(table.size());
  pending_.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    dam_.push_back(table[i][1]);
    sire_.push_back(table[i][2]);
    pending_.push_back(map[i][1]);
    if (i == 0 || map[i][0] != map[i - 1][0]) start_.push_back(i);
  }
  start_.push_back(table.size());
}

inline double Engine::self_coancestry(std::size_t row) const {
  return 0.5 * (1.0 + g_[row]) * std::max(0.0, 1.0 - 2.0 * d_ * f_of(row));
}

inline std::size_t Engine::parent_position(std::uint64_t code) const {
  if (code == 0) return cur_.k;
  const std::size_t p = pos_[code - 1];
  if (p == NO_ROW) throw_error(ERROR_ROWP);
  return p;
}

// Cohort 0 holds founders only: self-coancestry 0.5 and nothing shared. Those
// without offspring are never looked up, so they get no row.
inline void Engine::initialize_diagonal() {
  for (std::size_t i = start_[0]; i < start_[1]; ++i)
    if (pending_[i] > 0) kept_.push_back(i);
  cur_.shape(kept_.size());
  for (std::size_t r = 0; r < cur_.k; ++r) {
    std::fill(cur_.row(r), cur_.row(r) + cur_.k, 0.0);
    cur_.row(r)[r] = 0.5;
    pos_[kept_[r]] = r;
  }
  cur_.zero_border();
}

inline void Engine::cohort_pass(std::size_t t) {
  for (std::size_t i = start_[t]; i < start_[t + 1]; ++i) {
    const std::uint64_t dam = dam_[i], sire = sire_[i];
    if (dam != 0 && dam == sire) {
      g_[i] = 0.5 * (1.0 + g_[dam - 1]) * (1.0 - 2.0 * d_ * f_of(dam - 1));
      release_parent(dam);
      continue;
    }
    if (dam != 0 && sire != 0) g_[i] = cur_.row(parent_position(dam))[parent_position(sire)];
    release_parent(dam);
    release_parent(sire);
  }
}

// Next kept rows: the current ones still expecting offspring, in order, then
// the members of cohort t that expect some.
inline void Engine::select_kept(std::size_t t) {
  next_.clear();
  old_at_.clear();
  pd_.clear();
  ps_.clear();
  f_new_.clear();
  purge_new_.clear();
  for (std::size_t j = 0; j < kept_.size(); ++j) {
    if (pending_[kept_[j]] == 0) continue;
    next_.push_back(kept_[j]);
    old_at_.push_back(j);
  }
  n_old_ = next_.size();
  for (std::size_t i = start_[t]; i < start_[t + 1]; ++i) {
    if (pending_[i] == 0) continue;
    next_.push_back(i);
    pd_.push_back(parent_position(dam_[i]));
    ps_.push_back(parent_position(sire_[i]));
    f_new_.push_back(f_of(i));
    purge_new_.push_back(std::max(0.0, 1.0 - d_ * f_of(i)));
  }
}

// Copies the lower triangle of the square block lo..hi-1 above its diagonal,
// by tiles so that the column reads stay in cache.
inline void mirror_block(double* v, std::size_t stride, std::size_t lo, std::size_t hi) {
  for (std::size_t r0 = lo; r0 < hi; r0 += MIRROR_TILE) {
    const std::size_t r1 = std::min(r0 + MIRROR_TILE, hi);
    for (std::size_t c = lo; c < r1; ++c) {
      double* dst = v + c * stride;
      for (std::size_t r = std::max(r0, c + 1); r < r1; ++r) dst[r] = v[r * stride + c];
    }
  }
}

// An earlier individual keeps its coancestry with the other earlier ones and
// has its self-coancestry computed afresh; against a new individual x it takes
// half the sum over x's parents, purged by x. Its row is written whole: by
// symmetry each value is the one x's row gets, the same terms in the same
// order, but read along this row instead of down a column.
inline void Engine::copy_old_rows() {
  const std::size_t* at = old_at_.data();
  const std::size_t* pd = pd_.data();
  const std::size_t* ps = ps_.data();
  const double* purge = purge_new_.data();
  const std::size_t n_old = n_old_, n_new = next_.size() - n_old_;
  for (std::size_t a = 0; a < n_old; ++a) {
    const double* src = cur_.row(at[a]);
    double* dst = nxt_.row(a);
    for (std::size_t b = 0; b < n_old; ++b) dst[b] = src[at[b]];
    dst[a] = self_coancestry(next_[a]);
    double* tail = dst + n_old;
    for (std::size_t x = 0; x < n_new; ++x) tail[x] = 0.5 * (src[pd[x]] + src[ps[x]]) * purge[x];
    tail[n_new] = 0.0;
  }
}

// Two new individuals: a quarter of the sum over the four pairs of parents,
// the later one's parents first, purged by both. Only the lower triangle of
// this block is computed; mirror_block copies it up.
inline void Engine::fill_new_rows() {
  const std::size_t* at = old_at_.data();
  const std::size_t* pd = pd_.data();
  const std::size_t* ps = ps_.data();
  const double* f_new = f_new_.data();
  // Locals, not members: a store through a double* could alias a member double.
  const double d = d_;
  const std::size_t n_old = n_old_, n_new = next_.size() - n_old_;
  for (std::size_t x = 0; x < n_new; ++x) {
    const double* fd = cur_.row(pd[x]);
    const double* fs = cur_.row(ps[x]);
    const double fx = f_new[x];
    const double purge = purge_new_[x];
    double* dst = nxt_.row(n_old + x);
    for (std::size_t c = 0; c < n_old; ++c) dst[c] = 0.5 * (fd[at[c]] + fs[at[c]]) * purge;
    double* tail = dst + n_old;
    for (std::size_t y = 0; y < x; ++y) {
      const std::size_t qd = pd[y], qs = ps[y];
      const double both = std::max(0.0, 1.0 - d * (fx + f_new[y]));
      tail[y] = 0.25 * (fd[qd] + fd[qs] + fs[qd] + fs[qs]) * both;
    }
    tail[x] = self_coancestry(next_[n_old + x]);
    tail[n_new] = 0.0;
  }
}

inline void Engine::move_positions() {
  for (std::size_t row : kept_) pos_[row] = NO_ROW;
  for (std::size_t r = 0; r < next_.size(); ++r) pos_[next_[r]] = r;
  std::swap(kept_, next_);
  std::swap(cur_, nxt_);
}

// The matrix over the individuals kept after cohort t, from the current one.
inline void Engine::offspring_p_relationship(std::size_t t) {
  select_kept(t);
  nxt_.shape(next_.size());
  copy_old_rows();
  fill_new_rows();
  mirror_block(nxt_.v, nxt_.stride, n_old_, nxt_.k);
  std::fill(nxt_.row(nxt_.k), nxt_.row(nxt_.k) + nxt_.stride, 0.0);
  move_positions();
}

inline std::vector<double> Engine::run() {
  if (g_.empty()) return g_;
  initialize_diagonal();
  const std::size_t t_max = start_.size() - 2;
  for (std::size_t t = 1; t <= t_max; ++t) {
    cohort_pass(t);
    // After the last cohort nobody expects offspring: the matrix would be empty.
    if (t < t_max) offspring_p_relationship(t);
  }
  return std::move(g_);
}

// g of every individual, as p_coancestry gave it; the inputs are trusted.
inline std::vector<double> p_coancestry(const PedigreeTable& table, const ParentMap& map,
                                        const std::vector<double>& F, double d) {
  return Engine(table, map, F, d).run();
}

}  // namespace before
}  // namespace bench
}  // namespace quorv
