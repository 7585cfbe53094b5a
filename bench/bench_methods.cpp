// Time and peak memory of whole analyses on generated pedigrees, against the
// g vectors they need (reading the pedigree and preparing it: one engine pass
// per d of the grid), and the bee colonies of the default NNLR analysis: their
// cycles and individual-evaluations per second. Each stage runs in its own
// forked child; the sum of the results table's numbers checks the output.
//
//   bench_methods [--max=N]   skip pedigrees above N individuals
//
// The NNLR analysis runs on the 20 000 and on the overlapping 20 x 5 000.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "methods/methods.h"
#include "pedigree/pedigree.h"
#include "pedigree_gen.h"
#include "reports/save.h"

namespace {

using namespace quorv;
using namespace quorv::bench;

// A strong signal: d = 0.25, delta = 2 and 5 % noise on the log scale.
// The pedigrees' generator seed (--seed): one pedigree of each shape per seed.
std::uint32_t pedigree_seed = 20240611;

bench::PedigreeOptions options_of(std::uint64_t generations, std::uint64_t size,
                                  std::uint64_t parent_generations = 1) {
  bench::PedigreeOptions opt;
  opt.parent_generations = parent_generations;
  opt.generations = generations;
  opt.per_generation = size;
  opt.selfing = 0.05;
  opt.unknown = 0.05;
  opt.seed = pedigree_seed;
  opt.d = 0.25;
  opt.delta = 2.0;
  opt.noise = 0.05;
  opt.extra = 0;
  return opt;
}

// The sum of every number of a results table: equal across builds that give
// the same rows.
double table_sum(const std::string& path) {
  double total = 0;
  for (const std::vector<std::string>& row : input_Smatrix(path, false))
    for (const std::string& cell : row) {
      char* end = nullptr;
      const double value = std::strtod(cell.c_str(), &end);
      if (!cell.empty() && *end == '\0') total += value;
    }
  return total;
}

Settings settings_of(std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>("quorv")};
  for (std::string& a : args) argv.push_back(a.data());
  static char input[] = "input.csv";
  argv.push_back(input);
  Settings settings;
  settings.read_arguments(static_cast<int>(argv.size()), argv.data());
  settings.check();
  return settings;
}

Measure prepare(const std::string& path, const std::vector<std::string>& args) {
  Settings settings = settings_of(args);
  const Clock::time_point start = Clock::now();
  Pedigree pedigree(path);
  pedigree.update(settings);
  const double seconds = seconds_since(start);
  double check = 0;
  for (const std::vector<double>* g : pedigree.get_g()) check += sum(*g);
  return {seconds, static_cast<double>(pedigree.get_g().size()), check};
}

Measure analysis(const std::string& path, const std::string& dir,
                 const std::vector<std::string>& args, bool nnlr) {
  std::vector<std::string> all = args;
  all.push_back("--output=" + dir);
  all.push_back("--seed=1");
  Settings settings = settings_of(all);
  FILE_NAME = "bench";
  output_header(settings);
  const Clock::time_point start = Clock::now();
  random_generator.seed(1u);
  Measure m;
  if (nnlr) {
    NnlrWork work;
    nnlr_method(path, settings, &work);
    m.work = static_cast<double>(work.evaluations) * static_cast<double>(work.individuals);
    m.extra = static_cast<double>(work.cycles);
    m.part_seconds = work.colony_seconds;
    m.extra_seconds = work.refine_seconds;
  } else {
    lr_method(path, settings);
  }
  m.seconds = seconds_since(start);
  m.checksum = table_sum(save_detail::table_name(settings));
  return m;
}

// The LR stages unless `nnlr_only`, and with `nnlr` the NNLR analysis too.
void run(const char* label, const bench::PedigreeOptions& opt,
         const std::vector<std::string>& args, const std::string& dir, bool nnlr,
         bool nnlr_only = false) {
  const std::string path =
      dir + "/bench_" + std::to_string(opt.generations * opt.per_generation) + ".csv";
  const Outcome written = in_child([&] {
    const bench::Generated ped = bench::generate(opt);
    if (!bench::write_pedigree(path, opt, ped.table, ped.individuals)) _exit(1);
    return Measure{};
  });
  if (!written.ok) return;
  if (!nnlr_only) {
    std::vector<std::string> lr_args = args;
    lr_args.insert(lr_args.begin(), "--lr");
    const Outcome g = in_child([&] { return prepare(path, lr_args); });
    report(label, "read + prepare (g vectors)", g, "g vectors");
    const Outcome lr = in_child([&] { return analysis(path, dir, lr_args, false); });
    report(label, "LR analysis", lr, nullptr);
    if (g.ok && lr.ok && g.m.seconds > 0)
      std::printf("%-9s %-30s %9.2f x the g vectors\n", label, "LR cost",
                  lr.m.seconds / g.m.seconds);
  }
  if (nnlr) {
    const Outcome all = in_child([&] { return analysis(path, dir, args, true); });
    report(label, "NNLR analysis", all, nullptr);
    if (all.ok && all.m.part_seconds > 0)
      std::printf("%-9s %-30s %9.3f s %12s   %10.3g individual-evaluations/s, %.0f cycles\n",
                  label, "NNLR colonies", all.m.part_seconds, "",
                  all.m.work / all.m.part_seconds, all.m.extra);
    if (all.ok)
      std::printf("%-9s %-30s %9.3f s\n", label, "NNLR refinement", all.m.extra_seconds);
  }
  std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t max_n = 0;
  if (!parse_max(argc, argv, "bench_methods", max_n, &pedigree_seed)) return 2;
  const std::string folder = scratch_folder();
  if (folder.empty()) return 1;
  const char* dir = folder.c_str();
  std::printf("%-9s %-30s %11s %12s   %s\n", "pedigree", "stage", "time", "peak RSS", "throughput");
  if (20000 <= max_n) run("20 000", options_of(20, 1000), {}, dir, true);
  if (100000 <= max_n) run("100 000", options_of(100, 1000), {"--accuracy=0.05"}, dir, false);
  // The hard shape: 20 x 5 000 with parents from the last two generations
  // keeps thousands of individuals in the coancestry matrix at once.
  if (100000 <= max_n)
    run("overlap", options_of(20, 5000, 2), {"--accuracy=0.05"}, dir, true, true);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
