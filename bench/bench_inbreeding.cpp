// Time and peak memory of the inbreeding engines on generated pedigrees.
// Every stage runs in its own forked child, so its peak resident size
// (ru_maxrss from wait4) is its own; the table or file it starts from is
// built in that child before the clock starts and counts in the peak. The
// purged coancestry engine is timed against the one it replaced, which must
// give the same values bit for bit.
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
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "driver/settings.h"
#include "methods/methods.h"
#include "pedigree/genedrop.h"
#include "pedigree/inbreeding.h"
#include "pedigree/pedigree.h"
#include "bench_support.h"
#include "engine_reference.h"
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

struct Shape {
  const char* label;
  std::uint64_t generations, size;
  std::uint64_t parent_generations;  // parents drawn from the last this many
  const char* note;
};

bench::PedigreeOptions options_of(const Shape& shape) {
  bench::PedigreeOptions opt;
  opt.generations = shape.generations;
  opt.per_generation = shape.size;
  opt.parent_generations = shape.parent_generations;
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

using CoancestryEngine = std::vector<double> (*)(const PedigreeTable&, const ParentMap&,
                                                 const std::vector<double>&, double);

// One g pass after the F pass, as every analysis runs them.
Measure purged_g(const bench::PedigreeOptions& opt, CoancestryEngine engine) {
  const PedigreeTable table = table_of(opt);
  const ParentMap map = keep_parents(table, define_t(table));
  const std::vector<double> F = engine(table, map, {0.0}, 0.0);
  const Clock::time_point start = Clock::now();
  const std::vector<double> g = engine(table, map, F, PURGING_D);
  const double seconds = seconds_since(start);
  return {seconds, coancestry_values(table, map), sum(g)};
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// F and g by both engines; the checksum is 1 when all four agree bit for bit.
Measure engines_agree(const bench::PedigreeOptions& opt) {
  const PedigreeTable table = table_of(opt);
  const ParentMap map = keep_parents(table, define_t(table));
  const std::vector<double> F = p_coancestry(table, map, {0.0}, 0.0);
  const std::vector<double> F_before = before::p_coancestry(table, map, {0.0}, 0.0);
  const bool same = same_bits(F, F_before) && same_bits(p_coancestry(table, map, F, PURGING_D),
                                                       before::p_coancestry(table, map, F, PURGING_D));
  return {0, 0, same ? 1.0 : 0.0};
}

// The sum of the g column of a g file (ID, F, g, ...).
double g_column_sum(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  double total = 0;
  while (std::getline(in, line)) {
    const std::size_t f = line.find(',');
    if (f == std::string::npos) break;
    const std::size_t g = line.find(',', f + 1);
    if (g != std::string::npos) total += std::strtod(line.c_str() + g + 1, nullptr);
  }
  return total;
}

// What `quorv --d=0.25` does: the pedigree record (F and Fa), g and its file,
// written to the working folder.
Measure d_run(const std::string& path, const std::string& dir, const std::string& g_file) {
  if (chdir(dir.c_str()) != 0) _exit(1);
  const Settings settings;
  const Clock::time_point start = Clock::now();
  calculate_coefficients(path, PURGING_D, settings);
  const double seconds = seconds_since(start);
  return {seconds, 0, g_column_sum(g_file)};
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

// Generates the pedigree of `opt` and writes it to `path`, in a child.
bool written_in_child(const bench::PedigreeOptions& opt, const std::string& path) {
  return in_child([&] {
           const bench::Generated ped = bench::generate(opt);
           if (!bench::write_pedigree(path, opt, ped.table, ped.individuals)) _exit(1);
           return Measure{};
         }).ok;
}

void run(const Shape& shape, const std::string& dir) {
  const char* label = shape.label;
  const bench::PedigreeOptions opt = options_of(shape);
  const std::string name = "bench_" + std::to_string(shape.generations) + "x" +
                           std::to_string(shape.size) + "_" +
                           std::to_string(shape.parent_generations);
  const std::string path = dir + "/" + name + ".csv";
  if (written_in_child(opt, path)) {
    report(label, "read file + map + F + Fa", in_child([&] { return read_f_fa(path); }), nullptr);
    // The same pedigree with text identities: every parent is looked up by its text.
    bench::PedigreeOptions text_opt = opt;
    text_opt.text_ids = true;
    const std::string text_path = dir + "/" + name + "_text.csv";
    if (written_in_child(text_opt, text_path))
      report(label, "read file, text identities", in_child([&] { return read_f_fa(text_path); }),
             nullptr);
    std::remove(text_path.c_str());
    const std::string g_file = dir + "/" + name + "_g(0.25).csv";
    report(label, "quorv --d=0.25, whole run", in_child([&] { return d_run(path, dir, g_file); }),
           nullptr);
    std::remove(g_file.c_str());
  }
  std::remove(path.c_str());
  report(label, "cohorts + map + F + Fa", in_child([&] { return engines_f_fa(opt); }), "values");
  const Outcome old = in_child([&] { return purged_g(opt, before::p_coancestry); });
  report(label, "g at d = 0.25, engine before", old, "values");
  const Outcome now = in_child([&] { return purged_g(opt, p_coancestry); });
  report(label, "g at d = 0.25", now, "values");
  if (old.ok && now.ok && now.m.seconds > 0)
    std::printf("%-9s %-30s %9.2f x faster, %.2f x the memory\n", label, "g, after against before",
                old.m.seconds / now.m.seconds, now.peak_mb / old.peak_mb);
  const Outcome agree = in_child([&] { return engines_agree(opt); });
  std::printf("%-9s %-30s %s\n", label, "F and g, after against before",
              !agree.ok ? "failed" : agree.m.checksum == 1.0 ? "the same bit for bit" : "DIFFER");
  if (shape.parent_generations == 1 && shape.size <= 1000)
    report(label, "gene drop", in_child([&] { return gene_drop(opt); }), "ind-reps");
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t max_n = 0;
  if (!parse_max(argc, argv, "bench_inbreeding", max_n)) return 2;
  const std::string folder = scratch_folder();
  if (folder.empty()) return 1;
  const char* dir = folder.c_str();
  // The wide ones keep thousands of individuals in the matrix at every cohort;
  // with overlapping generations a share of them stays over several cohorts.
  const std::vector<Shape> shapes = {
      {"1 000", 10, 100, 1, "10 x 100"},
      {"20 000", 20, 1000, 1, "20 x 1 000"},
      {"100 000", 100, 1000, 1, "100 x 1 000"},
      {"wide", 20, 5000, 1, "20 x 5 000"},
      {"overlap", 20, 5000, 2, "20 x 5 000, parents from the last two generations"},
  };
  std::printf("generations x size, parents from the previous generation unless said, 5 %% selfing,\n"
              "5 %% unrecorded parents:\n");
  for (const Shape& s : shapes) std::printf("  %-9s %s\n", s.label, s.note);
  std::printf("\n%-9s %-30s %11s %12s   %s\n", "pedigree", "stage", "time", "peak RSS", "throughput");
  for (const Shape& s : shapes)
    if (s.generations * s.size <= max_n) run(s, dir);
  rmdir(dir);
  return 0;
}
