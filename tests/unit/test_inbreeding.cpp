#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "driver/quorv.h"
#include "test_support.h"
#include "driver/utils.h"
#include "pedigree/inbreeding.h"

namespace quorv {
namespace {

// The worked values are sums of powers of two: they must come out exactly.
constexpr double EXACT = 1e-15;

using U64s = std::vector<std::uint64_t>;
using Doubles = std::vector<double>;

using testing_support::FULL_SIBS;
using testing_support::SELFING;
const PedigreeTable BACKCROSS = {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 3, 1}};
const PedigreeTable BACKCROSS_ONE_PARENT = {{1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 3, 1}};
const PedigreeTable LATE_FOUNDER = {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 0, 0},
                                    {5, 3, 4}, {6, 3, 2}, {7, 5, 6}};

Doubles inbreeding(const PedigreeTable& table) {
  return p_coancestry(table, keep_parents(table, define_t(table)), {0.0}, 0.0);
}

Doubles purged(const PedigreeTable& table, double d) {
  return p_coancestry(table, keep_parents(table, define_t(table)), inbreeding(table), d);
}

void expect_values(const Doubles& expected, const Doubles& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(expected[i], actual[i], EXACT) << "individual " << i + 1;
}

using testing_support::fatal_text_of;

// ---------------------------------------------------------------- cohorts

TEST(Cohorts, IndicesAndOffspringCounts) {
  struct Case {
    const char* name;
    PedigreeTable table;
    U64s cohorts;
    U64s offspring;
  };
  const std::vector<Case> cases = {
      {"no known parent", {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {0, 0, 0}, {0, 0, 0}},
      {"full sibs", FULL_SIBS, {0, 0, 1, 1, 2, 2, 3}, {2, 2, 2, 2, 1, 1, 0}},
      {"selfing counts once", SELFING, {0, 1, 2}, {1, 1, 0}},
      {"late founder", {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 0, 0}}, {0, 0, 1, 1}, {1, 1, 0, 0}},
      {"second parent only", {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}}, {0, 1, 2}, {1, 1, 0}},
      {"two parents in the cohort rise once", {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 3, 3}},
       {0, 0, 1, 2}, {1, 1, 1, 0}},
      {"empty", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const U64s t = define_t(c.table);
    EXPECT_EQ(c.cohorts, t);
    const ParentMap map = keep_parents(c.table, t);
    ASSERT_EQ(c.table.size(), map.size());
    for (std::size_t i = 0; i < map.size(); ++i)
      EXPECT_EQ((U64s{c.cohorts[i], c.offspring[i]}), map[i]) << "row " << i;
  }
}

// ----------------------------------------------------------------- engine

TEST(PurgedCoancestry, WorkedPedigrees) {
  struct Case {
    const char* name;
    PedigreeTable table;
    double d;
    Doubles g;  // at d with the true F; d < 0 means F itself (one-value F, d = 0)
  };
  const std::vector<Case> cases = {
      {"full sibs F", FULL_SIBS, -1, {0, 0, 0, 0, 0.25, 0.25, 0.375}},
      {"full sibs d=0", FULL_SIBS, 0.0, {0, 0, 0, 0, 0.25, 0.25, 0.375}},
      {"full sibs d=0.5", FULL_SIBS, 0.5, {0, 0, 0, 0, 0.25, 0.25, 0.28125}},
      {"selfing F", SELFING, -1, {0, 0.5, 0.75}},
      {"selfing d=0.25", SELFING, 0.25, {0, 0.5, 0.5625}},
      {"selfing d=0.5", SELFING, 0.5, {0, 0.5, 0.375}},
      {"backcross", BACKCROSS, -1, {0, 0, 0, 0.25}},
      {"backcross, one known parent", BACKCROSS_ONE_PARENT, -1, {0, 0, 0, 0.25}},
      {"late founder F", LATE_FOUNDER, -1, {0, 0, 0, 0, 0, 0.25, 0.1875}},
      {"late founder d=0.25", LATE_FOUNDER, 0.25, {0, 0, 0, 0, 0, 0.25, 0.17578125}},
      {"late founder d=0.5", LATE_FOUNDER, 0.5, {0, 0, 0, 0, 0, 0.25, 0.1640625}},
      {"one known parent", {{1, 0, 0}, {2, 1, 1}, {3, 2, 0}, {4, 0, 2}}, 0.25, {0, 0.5, 0, 0}},
      {"no known parent", {{1, 0, 0}, {2, 0, 0}}, 0.5, {0, 0}},
      {"single individual", {{1, 0, 0}}, -1, {0}},
      {"empty", {}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_values(c.g, c.d < 0 ? inbreeding(c.table) : purged(c.table, c.d));
  }
}

TEST(PurgedCoancestry, OneValueFStandsForZero) {
  const ParentMap map = keep_parents(FULL_SIBS, define_t(FULL_SIBS));
  expect_values({0, 0, 0, 0, 0.25, 0.25, 0.375}, p_coancestry(FULL_SIBS, map, {0.9}, 0.5));
  expect_values({0, 0, 0, 0, 0.25, 0.25, 0.375}, p_coancestry(FULL_SIBS, map, {}, 0.5));
}

// The engine written plainly from the algorithm: kept tables of pedigree rows,
// lower-triangle matrices whose rows start with the identity, every lookup a
// scan from the top, and the matrix built after the last cohort too.
class PlainEngine {
 public:
  PlainEngine(const PedigreeTable& table, const ParentMap& map, const Doubles& F, double d)
      : table_(table), pending_(map), F_(F), d_(d) {}

  Doubles run() {
    if (table_.empty()) return g_;
    PedigreeTable cohort0 = cohort(0), cohort1 = cohort(1);
    for (const auto& row : table_)
      if (pending_[row[0] - 1][0] == 0) g_.push_back(0.0);
    Matrix m = initialize_diagonal(cohort0);
    pass(cohort1, m);
    PedigreeTable kept = keep(cohort0, cohort1);
    m = step(kept, m);
    for (std::uint64_t t = 2; t <= pending_.back()[0]; ++t) {
      PedigreeTable current = cohort(t);
      pass(current, m);
      kept = keep(kept, current);
      m = step(kept, m);
    }
    return g_;
  }

 private:
  using Matrix = std::vector<Doubles>;

  double f(std::uint64_t id) const { return F_.size() < 2 ? 0.0 : F_[id - 1]; }
  std::uint64_t cohort_of(std::uint64_t id) const { return pending_[id - 1][0]; }

  PedigreeTable cohort(std::uint64_t t) const {
    PedigreeTable rows;
    for (const auto& row : table_)
      if (cohort_of(row[0]) == t) rows.push_back(row);
    return rows;
  }

  PedigreeTable keep(const PedigreeTable& before, const PedigreeTable& current) const {
    PedigreeTable kept;
    for (const auto* rows : {&before, &current})
      for (const auto& row : *rows)
        if (pending_[row[0] - 1][1] > 0) kept.push_back(row);
    return kept;
  }

  static Matrix initialize_diagonal(const PedigreeTable& rows) {
    Matrix m;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      Doubles line(r + 2, 0.0);
      line[0] = static_cast<double>(rows[r][0]);
      line[r + 1] = 0.5;
      m.push_back(line);
    }
    return m;
  }

  static bool is_in_matrix(const Matrix& m, std::uint64_t id) {
    for (const auto& line : m)
      if (line[0] == static_cast<double>(id)) return true;
    return false;
  }

  static std::size_t find(const Matrix& m, std::uint64_t id) {
    for (std::size_t r = 0; r < m.size(); ++r)
      if (m[r][0] == static_cast<double>(id)) return r;
    throw_error(ERROR_ROWP);
  }

  static double lookup(const Matrix& m, std::uint64_t x, std::uint64_t y) {
    const std::size_t i = find(m, x), k = find(m, y);
    return m[std::max(i, k)][std::min(i, k) + 1];
  }

  static double parents(const Matrix& m, std::uint64_t a, std::uint64_t b) {
    return a == 0 || b == 0 ? 0.0 : lookup(m, a, b);
  }

  void pass(const PedigreeTable& rows, const Matrix& m) {
    for (const auto& row : rows) {
      const std::uint64_t dam = row[1], sire = row[2];
      if (dam != 0 && dam == sire) {
        g_.push_back(0.5 * (1 + g_[dam - 1]) * (1 - 2 * d_ * f(dam)));
        --pending_[dam - 1][1];
      } else if (dam != 0 && sire != 0) {
        g_.push_back(lookup(m, dam, sire));
        --pending_[dam - 1][1];
        --pending_[sire - 1][1];
      } else {
        g_.push_back(0.0);
        if (dam != 0) --pending_[dam - 1][1];
        if (sire != 0) --pending_[sire - 1][1];
      }
    }
  }

  double value(const Matrix& p, const std::vector<std::uint64_t>& x,
               const std::vector<std::uint64_t>& y) const {
    if (is_in_matrix(p, x[0]) && is_in_matrix(p, y[0])) return lookup(p, x[0], y[0]);
    if (cohort_of(x[0]) == cohort_of(y[0])) {
      const double sum = parents(p, x[1], y[1]) + parents(p, x[1], y[2]) +
                         parents(p, x[2], y[1]) + parents(p, x[2], y[2]);
      return 0.25 * sum * std::max(0.0, 1 - d_ * (f(x[0]) + f(y[0])));
    }
    find(p, y[0]);
    const double by_dam = x[1] == 0 ? 0.0 : lookup(p, x[1], y[0]);
    const double by_sire = x[2] == 0 ? 0.0 : lookup(p, x[2], y[0]);
    return 0.5 * (by_dam + by_sire) * std::max(0.0, 1 - d_ * f(x[0]));
  }

  Matrix step(const PedigreeTable& kept, const Matrix& p) const {
    Matrix m;
    for (std::size_t r = 0; r < kept.size(); ++r) {
      Doubles line{static_cast<double>(kept[r][0])};
      for (std::size_t c = 0; c < r; ++c) line.push_back(value(p, kept[r], kept[c]));
      const std::uint64_t x = kept[r][0];
      line.push_back(0.5 * (1 + g_[x - 1]) * std::max(0.0, 1 - 2 * d_ * f(x)));
      m.push_back(line);
    }
    return m;
  }

  const PedigreeTable& table_;
  ParentMap pending_;
  const Doubles& F_;
  const double d_;
  Doubles g_;
};

// Rows come in generations of `block` (1: every row its own); parents are
// drawn from the `window` rows before the current generation, and a share
// `founders` of the later rows has none. Small blocks give long-lived parents
// kept across many cohorts; a window of several blocks gives overlapping
// generations, whose parents stay kept while their offspring's offspring
// arrive; large blocks give cohorts and matrices wider than a cache tile.
struct Shape {
  std::size_t n, window, block;
  double founders;
};

PedigreeTable random_pedigree(std::uint32_t seed, const Shape& shape) {
  std::mt19937 gen(seed);
  auto chance = [&](double p) { return uniform_real(gen) < p; };
  PedigreeTable table;
  for (std::size_t i = 0; i < shape.n; ++i) {
    const std::size_t block = shape.block;
    const std::size_t hi = std::max<std::size_t>(i / block * block, block == 1 ? i : 0);
    const std::size_t lo = hi > shape.window ? hi - shape.window : 0;
    auto earlier = [&]() -> std::uint64_t { return lo + uniform_position(gen, hi - lo) + 1; };
    std::uint64_t dam = 0, sire = 0;
    if (hi >= 8 && !chance(shape.founders)) {
      dam = chance(0.1) ? 0 : earlier();
      sire = chance(0.1) ? 0 : (chance(0.15) && dam != 0 ? dam : earlier());
    }
    table.push_back({i + 1, dam, sire});
  }
  return table;
}

// Lineages in which every individual has at most one offspring, the next of
// its lineage, so that at nearly every cohort the parents leave the matrix and
// their offspring take their place. Mates are three founders kept throughout,
// which makes the lineages related; a lineage may also self, record only one
// of its two parents (on either side), or start again from a new founder, which
// takes a slot that another lineage's parent has left.
PedigreeTable chain_pedigree(std::uint32_t seed, std::size_t lineages, std::size_t n) {
  constexpr std::uint64_t MATES = 3;
  std::mt19937 gen(seed);
  PedigreeTable table;
  std::vector<std::uint64_t> heads;
  for (std::uint64_t id = 1; id <= MATES + lineages; ++id) {
    table.push_back({id, 0, 0});
    if (id > MATES) heads.push_back(id);
  }
  while (table.size() < n) {
    const std::uint64_t id = table.size() + 1;
    std::uint64_t& head = heads[uniform_position(gen, lineages)];
    const double kind = uniform_real(gen);
    const std::uint64_t mate = uniform_position(gen, MATES) + 1;
    if (kind < 0.55)
      table.push_back({id, head, mate});
    else if (kind < 0.75)
      table.push_back({id, head, head});
    else if (kind < 0.85)
      table.push_back({id, head, 0});
    else if (kind < 0.95)
      table.push_back({id, 0, head});
    else
      table.push_back({id, 0, 0});
    head = id;
  }
  return table;
}

// F and g at d = 0 to 0.5 with the true F, and with coefficients up to 3
// (founders too), which drive the purging factors below 0 so that the clips
// and the founders' fixed self-coancestry matter.
void expect_plain_engine_results(const PedigreeTable& table, std::uint32_t seed) {
  const ParentMap map = keep_parents(table, define_t(table));
  const Doubles F = p_coancestry(table, map, {0.0}, 0.0);
  EXPECT_EQ(PlainEngine(table, map, {0.0}, 0.0).run(), F);
  EXPECT_GT(*std::max_element(F.begin(), F.end()), 0.25);
  Doubles wild(table.size());
  std::mt19937 gen(seed);
  for (double& f : wild) f = 3 * uniform_real(gen);
  for (double d : {0.0, 0.05, 0.25, 0.5}) {
    SCOPED_TRACE("d " + std::to_string(d));
    EXPECT_EQ(PlainEngine(table, map, F, d).run(), p_coancestry(table, map, F, d));
    EXPECT_EQ(PlainEngine(table, map, wild, d).run(), p_coancestry(table, map, wild, d));
  }
}

// The cases run one after another on one thread, larger and smaller in turn,
// so the engine's matrix store is reused with other sizes.
TEST(PurgedCoancestry, MatchesPlainEngineOnRandomPedigrees) {
  struct Case {
    const char* name;
    std::uint32_t seed;
    Shape shape;
  };
  const std::vector<Case> cases = {
      {"a cohort a row, window 40", 1, {300, 40, 1, 0.05}},
      {"a cohort a row, whole past", 2, {300, 300, 1, 0.05}},
      {"a cohort a row, window 12", 3, {250, 12, 1, 0.05}},
      {"wide generations", 4, {800, 80, 80, 0.05}},
      {"parents from the last two generations", 5, {600, 120, 60, 0.05}},
      {"small generations", 6, {640, 16, 64, 0.05}},
      {"parents from the last three generations", 7, {900, 150, 50, 0.05}},
      {"founders entering in later cohorts", 8, {700, 140, 35, 0.3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_plain_engine_results(random_pedigree(c.seed, c.shape), c.seed);
  }
}

TEST(PurgedCoancestry, MatchesPlainEngineWhenSlotsAreReusedOverLongChains) {
  for (std::size_t lineages : {1, 4, 9}) {
    SCOPED_TRACE("lineages " + std::to_string(lineages));
    expect_plain_engine_results(chain_pedigree(static_cast<std::uint32_t>(lineages), lineages, 1500),
                                11);
  }
}

// A call keeps nothing of the calls before it but the room of its matrix.
TEST(PurgedCoancestry, SameResultsAfterOtherPedigrees) {
  const PedigreeTable table = random_pedigree(9, {400, 60, 20, 0.1});
  const ParentMap map = keep_parents(table, define_t(table));
  const Doubles F = p_coancestry(table, map, {0.0}, 0.0);
  const Doubles g = p_coancestry(table, map, F, 0.3);
  const PedigreeTable wider = random_pedigree(10, {900, 300, 150, 0.05});
  p_coancestry(wider, keep_parents(wider, define_t(wider)), {0.0}, 0.0);
  p_coancestry(FULL_SIBS, keep_parents(FULL_SIBS, define_t(FULL_SIBS)), {0.0}, 0.0);
  EXPECT_EQ(F, p_coancestry(table, map, {0.0}, 0.0));
  EXPECT_EQ(g, p_coancestry(table, map, F, 0.3));
}

// ------------------------------------------------- Ballou's Fa, dam's values

TEST(AncestralInbreeding, BallouRecursion) {
  expect_values({0, 0, 0, 0, 0, 0, 0.25}, a_inbreeding(FULL_SIBS, inbreeding(FULL_SIBS)));
  // Selfing, then one known parent on either side: half that parent's term,
  // 0.5 * (0.5 + (1 - 0.5) * 0.75).
  const PedigreeTable table = {{1, 0, 0}, {2, 1, 1}, {3, 2, 2}, {4, 3, 0}, {5, 0, 3}};
  expect_values({0, 0, 0.5, 0.4375, 0.4375}, a_inbreeding(table, inbreeding(table)));
  EXPECT_TRUE(a_inbreeding({}, {}).empty());
}

TEST(MaternalInbreeding, TakesTheDamOnly) {
  const PedigreeTable table = {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 0, 3}, {5, 3, 0}};
  expect_values({0, 0, 0.1, 0, 0.3}, m_inbreeding(table, {0.1, 0.2, 0.3, 0.4, 0.5}));
  EXPECT_TRUE(m_inbreeding({}, {}).empty());
}

// --------------------------------------------------------- bad tables

TEST(Inbreeding, RefusesTablesThatWouldBeReadOutOfBounds) {
  const std::string rowp = "ERROR: " + ERROR_ROWP + ".\n";
  const std::uint64_t minus_one = static_cast<std::uint64_t>(-1);
  const std::vector<std::pair<const char*, PedigreeTable>> tables = {
      {"parent is the row itself", {{1, 0, 0}, {2, 2, 0}}},
      {"parent in a later row", {{1, 0, 2}, {2, 0, 0}}},
      {"parent above N", {{1, 0, 0}, {2, 1, 9}}},
      {"negative parent", {{1, 0, 0}, {2, minus_one, 1}}},
      {"identity not the row number", {{1, 0, 0}, {3, 1, 0}}},
      {"short row", {{1, 0, 0}, {2, 1}}},
  };
  for (const auto& [name, table] : tables) {
    SCOPED_TRACE(name);
    const ParentMap map(table.size(), U64s{0, 0});
    const Doubles values(table.size(), 0.0);
    EXPECT_EQ(rowp, fatal_text_of([&] { define_t(table); }));
    EXPECT_EQ(rowp, fatal_text_of([&] { keep_parents(table, U64s(table.size(), 0)); }));
    EXPECT_EQ(rowp, fatal_text_of([&] { p_coancestry(table, map, {0.0}, 0.0); }));
    EXPECT_EQ(rowp, fatal_text_of([&] { a_inbreeding(table, values); }));
    EXPECT_EQ(rowp, fatal_text_of([&] { m_inbreeding(table, values); }));
  }
}

TEST(Inbreeding, RefusesInputsThatDoNotBelongToTheTable) {
  const std::string rowp = "ERROR: " + ERROR_ROWP + ".\n";
  const ParentMap map = keep_parents(FULL_SIBS, define_t(FULL_SIBS));
  ParentMap short_count = map;
  short_count[2][1] = 1;  // 3 would leave the matrix before its second offspring
  const Doubles short_F(4, 0.0);
  EXPECT_EQ(rowp, fatal_text_of([&] { p_coancestry(FULL_SIBS, short_count, {0.0}, 0.0); }));
  EXPECT_EQ(rowp, fatal_text_of([&] { p_coancestry(FULL_SIBS, ParentMap(3, {0, 0}), {0.0}, 0.0); }));
  EXPECT_EQ(rowp, fatal_text_of([&] { p_coancestry(FULL_SIBS, map, short_F, 0.0); }));
  EXPECT_EQ(rowp, fatal_text_of([&] { a_inbreeding(FULL_SIBS, short_F); }));
  EXPECT_EQ(rowp, fatal_text_of([&] { m_inbreeding(FULL_SIBS, short_F); }));
  EXPECT_EQ(rowp, fatal_text_of([&] { keep_parents(FULL_SIBS, U64s(3, 0)); }));
}

}  // namespace
}  // namespace quorv
