#include "pedigree/genedrop.h"

#include <cinttypes>
#include <cstdio>
#include <iostream>

#include "driver/quorv.h"
#include "driver/utils.h"

namespace quorv {

namespace {

// The two alleles an individual received in one replicate (founder labels)
// and whether each has passed through an autozygous ancestor.
// Index 0 is the side of the dam, 1 that of the second parent.
struct Genotype {
  std::uint64_t allele[2];
  std::uint8_t ibd[2];
};

struct Transmission {
  std::uint64_t allele;
  std::uint8_t ibd;
};

// The allele passed on by the parent with the given code (0: not recorded, a
// fresh founder label). A homozygous parent passes its allele without a draw,
// and that allele has been in an autozygous individual.
Transmission sim_allele(const std::vector<Genotype>& genotypes, std::uint64_t parent,
                        std::uint64_t& label) {
  if (parent == 0) return {label++, 0};
  const Genotype& p = genotypes[parent - 1];
  if (p.allele[0] == p.allele[1]) return {p.allele[0], 1};
  // An index, not a branch: the draw is a coin toss no predictor can learn.
  const std::size_t side = uniform_real(random_generator) < 0.5 ? 0 : 1;
  return {p.allele[side], p.ibd[side]};
}

// One replicate, row by row, the dam's side first. Adds each individual's
// count of IBD-flagged alleles (its score is half that count) to `flags`.
// `parents` holds dam and second parent codes of every row, flat.
void drop_once(const std::vector<std::uint64_t>& parents, std::vector<Genotype>& genotypes,
               std::vector<std::uint64_t>& flags) {
  std::uint64_t label = 0;
  for (std::size_t i = 0; i < genotypes.size(); ++i) {
    const Transmission dam = sim_allele(genotypes, parents[2 * i], label);
    const Transmission sire = sim_allele(genotypes, parents[2 * i + 1], label);
    genotypes[i] = {{dam.allele, sire.allele}, {dam.ibd, sire.ibd}};
    flags[i] += dam.ibd + sire.ibd;
  }
}

// "\rRunning gene drop simulation... r / n", without a flush: a terminal
// overwrites it in place.
void show_progress(std::uint64_t r, std::uint64_t n) {
  char line[96];
  const int length = std::snprintf(line, sizeof line, "\rRunning gene drop simulation... %" PRIu64
                                   " / %" PRIu64, r, n);
  std::cout.write(line, length);
}

}  // namespace

std::vector<double> genedrop(const PedigreeTable& table, std::uint64_t n) {
  check_table(table);
  pequal(RULE_WIDTH, '=');
  std::vector<std::uint64_t> parents;
  parents.reserve(2 * table.size());
  for (const auto& row : table) {
    parents.push_back(row[1]);
    parents.push_back(row[2]);
  }
  std::vector<Genotype> genotypes(table.size());
  std::vector<std::uint64_t> flags(table.size(), 0);
  for (std::uint64_t r = 1; r <= n; ++r) {
    show_progress(r, n);
    drop_once(parents, genotypes, flags);
  }
  std::cout << '\n' << std::flush;
  // Scores are multiples of 0.5, so half the flag count is their exact sum.
  std::vector<double> fa(table.size());
  for (std::size_t i = 0; i < fa.size(); ++i)
    fa[i] = 0.5 * static_cast<double>(flags[i]) / static_cast<double>(n);
  return fa;
}

}  // namespace quorv
