// Time and peak memory of the inbreeding engines on generated pedigrees.
// Every stage runs in its own forked child, so its peak resident size
// (ru_maxrss from wait4) is its own; the table or file it starts from is
// built in that child before the clock starts and counts in the peak.
//
//   bench_inbreeding [--max=N]   skip pedigrees above N individuals
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pedigree/genedrop.h"
#include "pedigree/inbreeding.h"
#include "pedigree/pedigree.h"
#include "bench_support.h"
#include "pedigree_gen.h"

namespace {

using namespace quorv;
using namespace quorv::bench;

// Gene-drop work per pedigree, in individual-replicates: a few seconds at target.
constexpr double GENEDROP_WORK = 1.5e8;
constexpr double PURGING_D = 0.25;

// Sum over the matrix steps of k(k+1)/2, k the individuals kept after each
// cohort: the engine's unit of work.
double coancestry_values(const PedigreeTable& table, const ParentMap& map) {
  std::vector<std::uint64_t> pending(map.size());
  for (std::size_t i = 0; i < map.size(); ++i) pending[i] = map[i][1];
  std::vector<std::size_t> kept, next;
  std::size_t i = 0;
  for (; i < map.size() && map[i][0] == 0; ++i)
    if (pending[i] > 0) kept.push_back(i);
  double values = 0;
  while (i < map.size()) {
    const std::size_t first = i;
    for (; i < map.size() && map[i][0] == map[first][0]; ++i) {
      if (table[i][1] != 0) --pending[table[i][1] - 1];
      if (table[i][2] != 0 && table[i][2] != table[i][1]) --pending[table[i][2] - 1];
    }
    next.clear();
    for (std::size_t r : kept)
      if (pending[r] > 0) next.push_back(r);
    for (std::size_t r = first; r < i; ++r)
      if (pending[r] > 0) next.push_back(r);
    kept.swap(next);
    const double k = static_cast<double>(kept.size());
    values += k * (k + 1) / 2;
  }
  return values;
}

bench::PedigreeOptions options_of(std::uint64_t generations, std::uint64_t size) {
  bench::PedigreeOptions opt;
  opt.generations = generations;
  opt.per_generation = size;
  opt.selfing = 0.05;
  opt.unknown = 0.05;
  opt.seed = 20240611;
  return opt;
}

PedigreeTable table_of(const bench::PedigreeOptions& opt) {
  std::mt19937 gen(opt.seed);
  return bench::make_table(opt, gen);
}

Measure engines_f_fa(const bench::PedigreeOptions& opt) {
  const PedigreeTable table = table_of(opt);
  const Clock::time_point start = Clock::now();
  const ParentMap map = keep_parents(table, define_t(table));
  const std::vector<double> F = p_coancestry(table, map, {0.0}, 0.0);
  const std::vector<double> fa = a_inbreeding(table, F);
  const double seconds = seconds_since(start);
  return {seconds, coancestry_values(table, map), sum(F) + sum(fa)};
}

Measure purged_g(const bench::PedigreeOptions& opt) {
  const PedigreeTable table = table_of(opt);
  const ParentMap map = keep_parents(table, define_t(table));
  const std::vector<double> F = p_coancestry(table, map, {0.0}, 0.0);
  const Clock::time_point start = Clock::now();
  const std::vector<double> g = p_coancestry(table, map, F, PURGING_D);
  const double seconds = seconds_since(start);
  return {seconds, coancestry_values(table, map), sum(g)};
}

Measure gene_drop(const bench::PedigreeOptions& opt) {
  const PedigreeTable table = table_of(opt);
  const std::uint64_t n = static_cast<std::uint64_t>(
      std::max(1.0, GENEDROP_WORK / static_cast<double>(table.size())));
  // The progress line goes to stdout once per replicate.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  random_generator.seed(5489u);
  const Clock::time_point start = Clock::now();
  const std::vector<double> fa = genedrop(table, n);
  const double seconds = seconds_since(start);
  return {seconds, static_cast<double>(n) * static_cast<double>(table.size()), sum(fa)};
}

Measure read_f_fa(const std::string& path) {
  const Clock::time_point start = Clock::now();
  const Pedigree pedigree(path);
  const double seconds = seconds_since(start);
  return {seconds, 0, sum(pedigree.get_F()) + sum(pedigree.get_Fa())};
}

void run(const char* label, std::uint64_t generations, std::uint64_t size, const std::string& dir) {
  const bench::PedigreeOptions opt = options_of(generations, size);
  const std::string path = dir + "/bench_" + std::to_string(generations * size) + ".csv";
  const Outcome written = in_child([&] {
    const bench::Generated ped = bench::generate(opt);
    if (!bench::write_pedigree(path, opt, ped.table, ped.individuals)) _exit(1);
    return Measure{};
  });
  if (written.ok) report(label, "read file + map + F + Fa", in_child([&] { return read_f_fa(path); }), nullptr);
  std::remove(path.c_str());
  report(label, "cohorts + map + F + Fa", in_child([&] { return engines_f_fa(opt); }), "values");
  report(label, "g at d = 0.25", in_child([&] { return purged_g(opt); }), "values");
  report(label, "gene drop", in_child([&] { return gene_drop(opt); }), "ind-reps");
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t max_n = UINT64_MAX;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--max=", 0) == 0) {
      max_n = std::strtoull(arg.c_str() + 6, nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: bench_inbreeding [--max=N]\n");
      return 2;
    }
  }
  char dir_template[] = "/tmp/quorv_bench_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  struct Size {
    const char* label;
    std::uint64_t generations, size;
  };
  std::printf("%-9s %-30s %11s %12s   %s\n", "pedigree", "stage", "time", "peak RSS", "throughput");
  for (const Size& s : {Size{"1 000", 10, 100}, Size{"20 000", 20, 1000}, Size{"100 000", 100, 1000}})
    if (s.generations * s.size <= max_n) run(s.label, s.generations, s.size, dir);
  rmdir(dir);
  return 0;
}
