// What the d grid of an analysis costs in memory, so that a grid the machine
// cannot hold is refused before its first g vector is built.
#pragma once

#include <cstdint>
#include <string>

namespace quorv {

class Settings;

// Bytes that one d value of the grid takes per individual analysed under the
// settings' method (model IP), for `individuals` of them: the g vector and,
// with maternal effects, the dam's g vector and the regressor matrix of that
// d, plus the copies the LR fits (squared residuals, design matrix) or the
// NNLR colonies (matrices, search grids) keep per d, with a margin.
double d_value_bytes(const Settings& settings, std::uint64_t individuals);

// The refusal of a grid of `values` d values for `individuals` individuals
// when its vectors would take more than three quarters of `memory` bytes,
// naming the estimate and an accuracy that would fit; empty when they fit.
std::string grid_memory_refusal(const Settings& settings, std::uint64_t individuals,
                                std::uint64_t values, double memory);

// The machine's physical memory in bytes.
double physical_memory();

}  // namespace quorv
