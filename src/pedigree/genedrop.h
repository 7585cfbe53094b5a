// Ancestral inbreeding Fa estimated by gene dropping.
#pragma once

#include <cstdint>
#include <vector>

#include "pedigree/inbreeding.h"

namespace quorv {

// Mean over n replicates (n >= 1) of each individual's share of alleles that
// have passed through an autozygous ancestor. Draws from random_generator, row
// by row, dam side first, and shows a progress line on stdout. Indexed by
// identity - 1.
std::vector<double> genedrop(const PedigreeTable& table, std::uint64_t n);

}  // namespace quorv
