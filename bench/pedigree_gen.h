// Deterministic synthetic pedigrees for the benchmarks and the example data:
// generations of equal size, parents drawn from the previous generation or
// from the last few (overlapping generations), a share of selfing and of
// unrecorded parents, and fitness simulated from the purged inbreeding g(d)
// with known d and delta so that estimates can be checked.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "driver/utils.h"
#include "pedigree/inbreeding.h"

namespace quorv {
namespace bench {

struct PedigreeOptions {
  std::uint64_t generations = 8;
  std::uint64_t per_generation = 150;
  double selfing = 0.05;   // share of individuals whose two parents are one
  double unknown = 0.05;   // chance that each parent of a non-founder is not recorded
  std::uint64_t parent_generations = 1;  // parents drawn from the last this many generations
  bool text_ids = false;   // "I<row>" identities instead of the row numbers
  std::uint32_t seed = 1;
  double d = 0.2;          // true purging coefficient
  double delta = 2.0;      // true inbreeding depression rate
  double w0 = 1.0;         // fitness of a non-inbred individual
  double noise = 0.1;      // standard deviation of log fitness around its mean
  std::uint64_t extra = 2; // additional columns: "sex", "env", then "x3", "x4", ...
  double b_sex = 0.0;      // effect of sex (0/1) on log fitness
  double b_env = 0.0;      // effect of env on log fitness
  double missing = 0.0;    // share of fitness values written as "NA"
};

// A parent among the `size` rows after row `first`, other than `avoid` (a row
// number, 0 for none) unless there is a single one.
inline std::uint64_t pick_parent(std::mt19937& gen, std::uint64_t first, std::uint64_t size,
                                 std::uint64_t avoid) {
  for (;;) {
    const std::uint64_t p = first + uniform_position(gen, size) + 1;
    if (p != avoid || size == 1) return p;
  }
}

inline PedigreeTable make_table(const PedigreeOptions& opt, std::mt19937& gen) {
  PedigreeTable table;
  table.reserve(opt.generations * opt.per_generation);
  for (std::uint64_t g = 0; g < opt.generations; ++g) {
    for (std::uint64_t j = 0; j < opt.per_generation; ++j) {
      std::uint64_t dam = 0, sire = 0;
      if (g > 0) {
        const std::uint64_t back = std::min(std::max<std::uint64_t>(opt.parent_generations, 1), g);
        const std::uint64_t first = (g - back) * opt.per_generation;
        const std::uint64_t pool = back * opt.per_generation;
        const bool selfed = uniform_real(gen) < opt.selfing;
        if (uniform_real(gen) >= opt.unknown) dam = pick_parent(gen, first, pool, 0);
        if (selfed && dam != 0)
          sire = dam;
        else if (uniform_real(gen) >= opt.unknown)
          sire = pick_parent(gen, first, pool, dam);
      }
      table.push_back({table.size() + 1, dam, sire});
    }
  }
  return table;
}

// A standard normal value (Box-Muller over the tool's own real draws).
inline double normal(std::mt19937& gen) {
  const double u = 1.0 - uniform_real(gen);  // in (0, 1]
  const double v = uniform_real(gen);
  return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

struct Individual {
  double fitness;
  bool missing;
  std::vector<double> extra;
};

inline std::vector<Individual> simulate_fitness(const PedigreeOptions& opt,
                                                const std::vector<double>& g,
                                                std::mt19937& gen) {
  std::vector<Individual> out(g.size());
  for (std::size_t i = 0; i < g.size(); ++i) {
    Individual& ind = out[i];
    for (std::uint64_t c = 0; c < opt.extra; ++c) {
      if (c == 0)
        ind.extra.push_back(uniform_position(gen, 2));
      else
        ind.extra.push_back(std::round(1000.0 * normal(gen)) / 1000.0);
    }
    double log_w = std::log(opt.w0) - opt.delta * g[i] + opt.noise * normal(gen);
    if (opt.extra > 0) log_w += opt.b_sex * ind.extra[0];
    if (opt.extra > 1) log_w += opt.b_env * ind.extra[1];
    ind.fitness = std::exp(log_w);
    ind.missing = uniform_real(gen) < opt.missing;
  }
  return out;
}

inline std::string id_text(const PedigreeOptions& opt, std::uint64_t code) {
  if (code == 0) return opt.text_ids ? "NA" : "0";
  return (opt.text_ids ? "I" : "") + std::to_string(code);
}

inline std::string extra_name(std::uint64_t c) {
  if (c == 0) return "sex";
  if (c == 1) return "env";
  return "x" + std::to_string(c + 1);
}

// Writes "id,dam,sire,fitness,<extra columns>"; false when the file does not open.
inline bool write_pedigree(const std::string& path, const PedigreeOptions& opt,
                           const PedigreeTable& table, const std::vector<Individual>& inds) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  std::fputs("id,dam,sire,fitness", out);
  for (std::uint64_t c = 0; c < opt.extra; ++c) std::fprintf(out, ",%s", extra_name(c).c_str());
  std::fputc('\n', out);
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::fprintf(out, "%s,%s,%s,", id_text(opt, table[i][0]).c_str(),
                 id_text(opt, table[i][1]).c_str(), id_text(opt, table[i][2]).c_str());
    if (inds[i].missing)
      std::fputs("NA", out);
    else
      std::fprintf(out, "%.6g", inds[i].fitness);
    for (double x : inds[i].extra) std::fprintf(out, ",%g", x);
    std::fputc('\n', out);
  }
  return std::fclose(out) == 0;
}

// The table and the true F and g(d) of a set of options.
struct Generated {
  PedigreeTable table;
  std::vector<double> F;
  std::vector<double> g;
  std::vector<Individual> individuals;
};

inline Generated generate(const PedigreeOptions& opt) {
  std::mt19937 gen(opt.seed);
  Generated out;
  out.table = make_table(opt, gen);
  const ParentMap map = keep_parents(out.table, define_t(out.table));
  out.F = p_coancestry(out.table, map, {0.0}, 0.0);
  out.g = p_coancestry(out.table, map, out.F, opt.d);
  out.individuals = simulate_fitness(opt, out.g, gen);
  return out;
}

}  // namespace bench
}  // namespace quorv
