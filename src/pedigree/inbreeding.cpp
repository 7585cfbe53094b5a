#include "pedigree/inbreeding.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "driver/quorv.h"

namespace quorv {

namespace {

constexpr std::size_t NO_SLOT = static_cast<std::size_t>(-1);
// Matrices from 16 MB up ask for huge pages of 2 MB.
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t HUGE_MATRIX = 8 * HUGE_PAGE;
constexpr std::size_t LINE_DOUBLES = 64 / sizeof(double);

// A parent code is 0 (not recorded) or the identity of an earlier row.
bool parent_ok(std::uint64_t code, std::size_t row) { return code <= row; }

// Cohort index of every row, the table already checked.
std::vector<std::uint64_t> cohort_indices(const PedigreeTable& table) {
  std::vector<std::uint64_t> t;
  t.reserve(table.size());
  std::uint64_t c = 0;
  for (const auto& row : table) {
    const std::uint64_t dam = row[1], sire = row[2];
    if (dam != 0 && t[dam - 1] == c)
      ++c;
    else if (sire != 0 && t[sire - 1] == c)
      ++c;
    t.push_back(c);
  }
  return t;
}

// Rows naming each individual as a parent, a selfed row once.
std::vector<std::uint64_t> offspring_counts(const PedigreeTable& table) {
  std::vector<std::uint64_t> count(table.size(), 0);
  for (const auto& row : table) {
    if (row[1] != 0) ++count[row[1] - 1];
    if (row[2] != 0 && row[2] != row[1]) ++count[row[2] - 1];
  }
  return count;
}

// The map must be the one keep_parents(table, define_t(table)) gives: the
// engine walks its cohorts and pending counts and trusts both.
void check_map(const PedigreeTable& table, const ParentMap& map) {
  if (map.size() != table.size()) throw_error(ERROR_ROWP);
  const std::vector<std::uint64_t> t = cohort_indices(table);
  const std::vector<std::uint64_t> count = offspring_counts(table);
  for (std::size_t i = 0; i < map.size(); ++i)
    if (map[i].size() < 2 || map[i][0] != t[i] || map[i][1] != count[i]) throw_error(ERROR_ROWP);
}

// The table as the engine walks it, in flat arrays.
struct Walk {
  std::vector<std::uint64_t> dam, sire;  // parent codes by row, 0 not recorded
  std::vector<std::uint64_t> offspring;  // by row, from the map
  std::vector<std::size_t> start;        // first row of every cohort, then N

  Walk(const PedigreeTable& table, const ParentMap& map);
  std::size_t rows() const { return dam.size(); }
  std::size_t last_cohort() const { return start.size() - 2; }
};

Walk::Walk(const PedigreeTable& table, const ParentMap& map) {
  dam.reserve(table.size());
  sire.reserve(table.size());
  offspring.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    dam.push_back(table[i][1]);
    sire.push_back(table[i][2]);
    offspring.push_back(map[i][1]);
    if (i == 0 || map[i][0] != map[i - 1][0]) start.push_back(i);
  }
  start.push_back(table.size());
}

// Takes row i off its parents' pending offspring (a selfed row once) and
// hands every parent that expects no more to `last`, by row.
template <typename Last>
void release_parents(const Walk& w, std::size_t i, std::vector<std::uint64_t>& pending, Last last) {
  const std::uint64_t dam = w.dam[i], sire = w.sire[i];
  if (dam != 0 && --pending[dam - 1] == 0) last(dam - 1);
  if (sire != 0 && sire != dam && --pending[sire - 1] == 0) last(sire - 1);
}

// Where every kept individual sits in the kept matrix, and in which order each
// step computes its newcomers' rows. An individual takes a slot when it is kept
// and holds it, unmoved, until its last newcomer offspring has its row; that
// newcomer's row is the last read of the parent's row, so a later newcomer of
// the same step may be written there.
struct SlotPlan {
  std::vector<std::size_t> slot;   // by row; NO_SLOT for those never kept
  std::vector<std::size_t> order;  // newcomers of every step, in the order their rows are computed
  std::vector<std::size_t> begin;  // step t takes order[begin[t - 1]] to order[begin[t] - 1]
  std::size_t slots = 0;           // slots ever held at once: the matrix's size
};

// Plans the slots without computing a value. Newcomers whose row frees a
// parent's slot go first (a parent with a single newcomer left), so the
// matrix stays close to the largest kept set even when every parent leaves at
// the step its offspring arrive.
class Planner {
 public:
  explicit Planner(const Walk& w) : w_(w), pending_(w.offspring), local_(w.rows(), 0) {}
  SlotPlan run();

 private:
  // Parents of row x that leave at this step, by row.
  template <typename Visit>
  void leaving_parents(std::size_t x, Visit visit) const {
    const std::uint64_t dam = w_.dam[x], sire = w_.sire[x];
    if (dam != 0 && pending_[dam - 1] == 0) visit(dam - 1);
    if (sire != 0 && sire != dam && pending_[sire - 1] == 0) visit(sire - 1);
  }
  void step(std::size_t t);
  void link_newcomers();
  std::size_t next_freeing();
  void take(std::size_t j);

  const Walk& w_;
  SlotPlan plan_;
  std::vector<std::uint64_t> pending_;
  std::vector<std::size_t> free_;       // slots nobody holds
  std::vector<std::size_t> newcomers_;  // rows kept at this step, in row order
  std::vector<std::size_t> leaving_;    // rows of the parents that leave at this step
  std::vector<std::size_t> local_;      // by row: position in leaving_
  std::vector<std::size_t> left_;       // by leaving parent: newcomers without a row yet
  std::vector<std::size_t> kids_, kids_at_;  // by leaving parent: its newcomers, from kids_at_
  std::vector<std::size_t> ready_;      // leaving parents that had a single newcomer left
  std::vector<char> done_;              // by newcomer
};

SlotPlan Planner::run() {
  plan_.slot.assign(w_.rows(), NO_SLOT);
  plan_.begin.push_back(0);
  if (w_.rows() == 0) return std::move(plan_);
  for (std::size_t i = w_.start[0]; i < w_.start[1]; ++i)
    if (pending_[i] > 0) plan_.slot[i] = plan_.slots++;
  // After the last cohort nobody expects offspring: no matrix is built.
  for (std::size_t t = 1; t < w_.last_cohort(); ++t) {
    leaving_.clear();
    for (std::size_t i = w_.start[t]; i < w_.start[t + 1]; ++i)
      release_parents(w_, i, pending_, [&](std::size_t p) { leaving_.push_back(p); });
    step(t);
    plan_.begin.push_back(plan_.order.size());
  }
  return std::move(plan_);
}

void Planner::step(std::size_t t) {
  newcomers_.clear();
  for (std::size_t i = w_.start[t]; i < w_.start[t + 1]; ++i)
    if (pending_[i] > 0) newcomers_.push_back(i);
  link_newcomers();
  ready_.clear();
  for (std::size_t k = 0; k < leaving_.size(); ++k) {
    if (left_[k] == 0) free_.push_back(plan_.slot[leaving_[k]]);
    if (left_[k] == 1) ready_.push_back(k);
  }
  done_.assign(newcomers_.size(), 0);
  std::size_t next = 0;
  for (std::size_t count = 0; count < newcomers_.size(); ++count) {
    std::size_t j = next_freeing();
    if (j == NO_SLOT) {
      while (done_[next]) ++next;
      j = next;
    }
    take(j);
  }
}

// Counts and lists every leaving parent's newcomers.
void Planner::link_newcomers() {
  left_.assign(leaving_.size(), 0);
  for (std::size_t k = 0; k < leaving_.size(); ++k) local_[leaving_[k]] = k;
  for (std::size_t x : newcomers_) leaving_parents(x, [&](std::size_t p) { ++left_[local_[p]]; });
  kids_at_.assign(leaving_.size() + 1, 0);
  for (std::size_t k = 0; k < leaving_.size(); ++k) kids_at_[k + 1] = kids_at_[k] + left_[k];
  kids_.resize(kids_at_.back());
  std::vector<std::size_t>& fill = ready_;
  fill.assign(kids_at_.begin(), kids_at_.end() - 1);
  for (std::size_t j = 0; j < newcomers_.size(); ++j)
    leaving_parents(newcomers_[j], [&](std::size_t p) { kids_[fill[local_[p]]++] = j; });
}

// A newcomer whose row is the last read of a leaving parent's row, or NO_SLOT.
std::size_t Planner::next_freeing() {
  while (!ready_.empty()) {
    const std::size_t k = ready_.back();
    ready_.pop_back();
    if (left_[k] != 1) continue;
    for (std::size_t at = kids_at_[k]; at < kids_at_[k + 1]; ++at)
      if (!done_[kids_[at]]) return kids_[at];
  }
  return NO_SLOT;
}

void Planner::take(std::size_t j) {
  done_[j] = 1;
  const std::size_t x = newcomers_[j];
  if (free_.empty()) {
    plan_.slot[x] = plan_.slots++;
  } else {
    plan_.slot[x] = free_.back();
    free_.pop_back();
  }
  plan_.order.push_back(x);
  // Freed only now: x's own row is computed from its parents' rows.
  leaving_parents(x, [&](std::size_t p) {
    const std::size_t k = local_[p];
    if (--left_[k] == 0) free_.push_back(plan_.slot[p]);
    if (left_[k] == 1) ready_.push_back(k);
  });
}

// Room for the kept matrix, kept by the thread between calls: the d grid runs
// the engine dozens of times on one pedigree, and a fresh matrix would cost its
// page faults every time. Large matrices go on huge pages: far fewer faults,
// and the parents' rows of a step stay within reach of the TLB.
class MatrixStore {
 public:
  double* reserve(std::size_t n);

 private:
  struct Free {
    void operator()(double* p) const { std::free(p); }
  };
  std::unique_ptr<double[], Free> data_;
  std::size_t capacity_ = 0;
};

double* MatrixStore::reserve(std::size_t n) {
  if (n <= capacity_) return data_.get();
  data_.reset();  // before the new one: never two matrices at once
  capacity_ = 0;
  std::size_t bytes = n * sizeof(double);
  const bool huge = bytes >= HUGE_MATRIX;
  const std::size_t align = huge ? HUGE_PAGE : alignof(std::max_align_t);
  bytes = (bytes + align - 1) / align * align;
  void* p = std::aligned_alloc(align, bytes);
  if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (huge) madvise(p, bytes, MADV_HUGEPAGE);
#endif
  data_.reset(static_cast<double*>(p));
  capacity_ = bytes / sizeof(double);
  return data_.get();
}

MatrixStore& matrix_store() {
  thread_local MatrixStore store;
  return store;
}

// Asks for a row of n values before it is read: the reads of a step go to a
// parent's row in no order, which the hardware prefetcher cannot follow.
void prefetch_row(const double* values, std::size_t n) {
#if defined(__GNUC__)
  for (std::size_t k = 0; k < n; k += LINE_DOUBLES) __builtin_prefetch(values + k);
#else
  (void)values;
  (void)n;
#endif
}

// The engine over one table, on one matrix of slots: purged coancestries
// among the kept individuals as full symmetric rows of stride slots + 1, so
// that a parent's coancestries with everyone kept are read contiguously. The
// last slot stands for a parent not recorded; its row and column stay 0, so
// its terms add 0 without a branch. A step writes only its newcomers' rows and
// columns and the survivors' self-coancestries; nothing that survives moves.
class Engine {
 public:
  Engine(const Walk& w, const std::vector<double>& F, double d);
  std::vector<double> run();

 private:
  double f_of(std::size_t row) const { return f_zero_ ? 0.0 : F_[row]; }
  double self_coancestry(std::size_t row) const;
  double* row(std::size_t slot) { return v_ + slot * stride_; }
  std::size_t parent_slot(std::uint64_t code) const;
  void initialize_diagonal();
  void cohort_pass(std::size_t t);
  void offspring_p_relationship(std::size_t t);
  void collect_survivors();
  void collect_newcomers(std::size_t t);
  void fill_newcomer(std::size_t j, std::size_t next);
  void update_survivors();

  const Walk& w_;
  const std::vector<double>& F_;
  const bool f_zero_;
  const double d_;
  const SlotPlan plan_;
  std::vector<std::uint64_t> pending_;    // offspring still without g, by row
  std::vector<double> g_;
  std::vector<std::size_t> occupant_;     // by slot: the row holding it, NO_SLOT for none
  double* v_ = nullptr;
  std::size_t stride_ = 1, zero_ = 0;     // zero_: the slot of a parent not recorded
  // A step's survivors, by rising slot.
  std::vector<std::size_t> survivors_, survivor_rows_;
  // A step's newcomers in row order: slot, row, their parents' slots, F and
  // purging factor against earlier individuals.
  std::vector<std::size_t> slot_, row_, pd_, ps_;
  std::vector<double> f_new_, purge_new_;
  std::vector<std::size_t> by_plan_;      // positions above, in the plan's order
  std::vector<std::size_t> place_;        // by row of the cohort: position above
  std::vector<double> column_;            // one survivor's values against the newcomers
};

Engine::Engine(const Walk& w, const std::vector<double>& F, double d)
    : w_(w), F_(F), f_zero_(F.size() < 2), d_(d), plan_(Planner(w).run()),
      pending_(w.offspring), g_(w.rows(), 0.0), occupant_(plan_.slots, NO_SLOT) {
  stride_ = plan_.slots + 1;
  zero_ = plan_.slots;
  v_ = matrix_store().reserve(stride_ * stride_);
}

double Engine::self_coancestry(std::size_t row) const {
  return 0.5 * (1.0 + g_[row]) * std::max(0.0, 1.0 - 2.0 * d_ * f_of(row));
}

std::size_t Engine::parent_slot(std::uint64_t code) const {
  if (code == 0) return zero_;
  const std::size_t s = plan_.slot[code - 1];
  if (s == NO_SLOT) throw_error(ERROR_ROWP);
  return s;
}

// Cohort 0 holds founders only: self-coancestry 0.5 and nothing shared. Those
// without offspring are never looked up, so they get no slot. The store may
// hold another table's values: the zero slot is cleared here, every other
// value is written before it is read.
void Engine::initialize_diagonal() {
  std::fill(row(zero_), row(zero_) + stride_, 0.0);
  for (std::size_t s = 0; s < zero_; ++s) row(s)[zero_] = 0.0;
  std::size_t k = 0;
  for (std::size_t i = w_.start[0]; i < w_.start[1]; ++i)
    if (plan_.slot[i] != NO_SLOT) occupant_[k++] = i;
  for (std::size_t s = 0; s < k; ++s) {
    std::fill(row(s), row(s) + k, 0.0);
    row(s)[s] = 0.5;
  }
}

void Engine::cohort_pass(std::size_t t) {
  for (std::size_t i = w_.start[t]; i < w_.start[t + 1]; ++i) {
    const std::uint64_t dam = w_.dam[i], sire = w_.sire[i];
    if (dam != 0 && dam == sire)
      g_[i] = 0.5 * (1.0 + g_[dam - 1]) * (1.0 - 2.0 * d_ * f_of(dam - 1));
    else if (dam != 0 && sire != 0)
      g_[i] = row(parent_slot(dam))[parent_slot(sire)];
    release_parents(w_, i, pending_, [](std::size_t) {});
  }
}

void Engine::collect_survivors() {
  survivors_.clear();
  survivor_rows_.clear();
  for (std::size_t s = 0; s < occupant_.size(); ++s) {
    const std::size_t r = occupant_[s];
    if (r == NO_SLOT || pending_[r] == 0) continue;
    survivors_.push_back(s);
    survivor_rows_.push_back(r);
  }
}

void Engine::collect_newcomers(std::size_t t) {
  const std::size_t first = w_.start[t];
  place_.resize(w_.start[t + 1] - first);
  slot_.clear();
  row_.clear();
  pd_.clear();
  ps_.clear();
  f_new_.clear();
  purge_new_.clear();
  for (std::size_t x = first; x < w_.start[t + 1]; ++x) {
    if (pending_[x] == 0) continue;
    place_[x - first] = row_.size();
    slot_.push_back(plan_.slot[x]);
    row_.push_back(x);
    pd_.push_back(parent_slot(w_.dam[x]));
    ps_.push_back(parent_slot(w_.sire[x]));
    f_new_.push_back(f_of(x));
    purge_new_.push_back(std::max(0.0, 1.0 - d_ * f_of(x)));
  }
  by_plan_.clear();
  for (std::size_t k = plan_.begin[t - 1]; k < plan_.begin[t]; ++k)
    by_plan_.push_back(place_[plan_.order[k] - first]);
}

// Newcomer j's row: half the sum over its parents against every survivor,
// purged by j; a quarter of the sum over the four pairs of parents against
// every other newcomer, purged by both, the later one's parents first as the
// row order of the table has it; its self-coancestry. Each newcomer writes its
// whole row, so no block is mirrored. Only its parents' rows are read, and
// they are whole until their last newcomer is done. The rows of the parents
// of `next`, the newcomer after j in the plan's order, are fetched meanwhile.
void Engine::fill_newcomer(std::size_t j, std::size_t next) {
  double* out = row(slot_[j]);
  const double* fd = row(pd_[j]);
  const double* fs = row(ps_[j]);
  if (next != NO_SLOT) {
    prefetch_row(row(pd_[next]), stride_);
    prefetch_row(row(ps_[next]), stride_);
  }
  const double purge = purge_new_[j];
  for (std::size_t q : survivors_) out[q] = 0.5 * (fd[q] + fs[q]) * purge;
  const std::size_t* slot = slot_.data();
  const std::size_t* pd = pd_.data();
  const std::size_t* ps = ps_.data();
  const double* f_new = f_new_.data();
  // Locals, not members: a store through a double* could alias a member double.
  const double d = d_, fx = f_new_[j];
  for (std::size_t y = 0; y < j; ++y) {
    const double both = std::max(0.0, 1.0 - d * (fx + f_new[y]));
    out[slot[y]] = 0.25 * (fd[pd[y]] + fd[ps[y]] + fs[pd[y]] + fs[ps[y]]) * both;
  }
  for (std::size_t y = j + 1; y < slot_.size(); ++y) {
    const double both = std::max(0.0, 1.0 - d * (f_new[y] + fx));
    out[slot[y]] = 0.25 * (fd[pd[y]] + fs[pd[y]] + fd[ps[y]] + fs[ps[y]]) * both;
  }
  out[slot_[j]] = self_coancestry(row_[j]);
}

// A survivor's values against the newcomers, the same terms in the same order
// as the newcomers' rows have them but read along its own row; its
// self-coancestry afresh. The whole row is read before any of it is written,
// since a newcomer may hold the slot of a parent read here.
void Engine::update_survivors() {
  const std::size_t n = slot_.size();
  column_.resize(n);
  double* values = column_.data();
  const std::size_t* pd = pd_.data();
  const std::size_t* ps = ps_.data();
  const std::size_t* slot = slot_.data();
  const double* purge = purge_new_.data();
  for (std::size_t k = 0; k < survivors_.size(); ++k) {
    double* own = row(survivors_[k]);
    if (k + 1 < survivors_.size()) prefetch_row(row(survivors_[k + 1]), stride_);
    for (std::size_t j = 0; j < n; ++j) values[j] = 0.5 * (own[pd[j]] + own[ps[j]]) * purge[j];
    for (std::size_t j = 0; j < n; ++j) own[slot[j]] = values[j];
    own[survivors_[k]] = self_coancestry(survivor_rows_[k]);
  }
}

// The matrix over the individuals kept after cohort t. The newcomers' rows
// come first, in the plan's order; the survivors' rows take the newcomers'
// columns once no newcomer reads them any more.
void Engine::offspring_p_relationship(std::size_t t) {
  collect_survivors();
  collect_newcomers(t);
  for (std::size_t k = 0; k < by_plan_.size(); ++k)
    fill_newcomer(by_plan_[k], k + 1 < by_plan_.size() ? by_plan_[k + 1] : NO_SLOT);
  update_survivors();
  for (std::size_t j = 0; j < slot_.size(); ++j) occupant_[slot_[j]] = row_[j];
}

std::vector<double> Engine::run() {
  if (g_.empty()) return g_;
  initialize_diagonal();
  const std::size_t t_max = w_.last_cohort();
  for (std::size_t t = 1; t <= t_max; ++t) {
    cohort_pass(t);
    if (t < t_max) offspring_p_relationship(t);
  }
  return std::move(g_);
}

}  // namespace

std::size_t first_bad_row(const PedigreeTable& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& row = table[i];
    if (row.size() < 3 || row[0] != i + 1 || !parent_ok(row[1], i) || !parent_ok(row[2], i))
      return i;
  }
  return table.size();
}

void check_table(const PedigreeTable& table) {
  if (first_bad_row(table) != table.size()) throw_error(ERROR_ROWP);
}

std::vector<std::uint64_t> define_t(const PedigreeTable& table) {
  check_table(table);
  return cohort_indices(table);
}

ParentMap keep_parents(const PedigreeTable& table, const std::vector<std::uint64_t>& cohorts) {
  check_table(table);
  if (cohorts.size() != table.size()) throw_error(ERROR_ROWP);
  const std::vector<std::uint64_t> count = offspring_counts(table);
  ParentMap map;
  map.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) map.push_back({cohorts[i], count[i]});
  return map;
}

std::vector<double> p_coancestry(const PedigreeTable& table, const ParentMap& map,
                                 const std::vector<double>& F, double d) {
  check_table(table);
  check_map(table, map);
  if (F.size() >= 2 && F.size() < table.size()) throw_error(ERROR_ROWP);
  const Walk walk(table, map);
  return Engine(walk, F, d).run();
}

std::vector<double> a_inbreeding(const PedigreeTable& table, const std::vector<double>& F) {
  check_table(table);
  if (F.size() < table.size()) throw_error(ERROR_ROWP);
  std::vector<double> fa;
  fa.reserve(table.size());
  for (const auto& row : table) {
    const std::uint64_t dam = row[1], sire = row[2];
    double sum = 0.0;
    if (dam != 0) sum = fa[dam - 1] + (1.0 - fa[dam - 1]) * F[dam - 1];
    if (sire != 0) sum = (sum + fa[sire - 1]) + (1.0 - fa[sire - 1]) * F[sire - 1];
    fa.push_back(0.5 * sum);
  }
  return fa;
}

std::vector<double> m_inbreeding(const PedigreeTable& table, const std::vector<double>& X) {
  check_table(table);
  if (X.size() < table.size()) throw_error(ERROR_ROWP);
  std::vector<double> dam_values;
  dam_values.reserve(table.size());
  for (const auto& row : table) dam_values.push_back(row[1] != 0 ? X[row[1] - 1] : 0.0);
  return dam_values;
}

}  // namespace quorv
