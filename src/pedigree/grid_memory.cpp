#include "pedigree/grid_memory.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "driver/settings.h"
#include "driver/utils.h"

namespace quorv {

namespace {

// Sizes with the GNU C library on 64-bit Linux. A coefficient vector holds
// 8 bytes per individual; the heap keeps about 4 more per g vector, left by
// the temporaries of each coancestry pass (measured on pedigrees of 1 200 to
// 100 000 individuals).
constexpr double DOUBLE_BYTES = 8;
constexpr double G_VECTOR_SLACK = 4;
// A matrix row is a std::vector of its own: 24 bytes, and a heap block of
// its doubles plus an 8-byte header, in steps of 16 and at least 32 bytes.
constexpr double ROW_HEADER = 24;
constexpr double BLOCK_HEADER = 8;
constexpr double BLOCK_STEP = 16;
constexpr double MIN_BLOCK = 32;

// The share of physical memory a grid may take: the system, the other
// programs and the rest of the run need the remainder, and a grid that
// takes nearly all of it ends in the kernel's out-of-memory kill.
constexpr double GRID_MEMORY_SHARE = 0.75;

double row_bytes(std::uint64_t columns) {
  const double block = std::ceil((DOUBLE_BYTES * columns + BLOCK_HEADER) / BLOCK_STEP) * BLOCK_STEP;
  return ROW_HEADER + std::max(MIN_BLOCK, block);
}

// One decimal below 10 GB, whole gigabytes above.
std::string gigabytes(double bytes) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(bytes < 10e9 ? 1 : 0) << bytes / 1e9 << " GB";
  return text.str();
}

// `value` rounded up to two significant digits, so the advice never falls short.
double round_up(double value) {
  const double unit = std::pow(10.0, std::floor(std::log10(value)) - 1);
  return std::ceil(value / unit) * unit;
}

}  // namespace

double d_value_bytes(const Settings& settings) {
  const bool maternal = settings.get_use_maternal();
  const std::uint64_t factors = settings.get_factors().size();
  // Columns of the extra regressors of one d: the dam's g, then the factors.
  const std::uint64_t extra = (maternal ? 1 : 0) + factors;
  const double g_entry = DOUBLE_BYTES + G_VECTOR_SLACK;
  double bytes = g_entry;
  // With maternal effects every d has its dam's g and its own matrix; the
  // factors alone make one matrix for the whole grid.
  if (maternal) bytes += g_entry + row_bytes(extra);
  if (settings.get_method() == METHOD_LR) {
    // A known delta without extra regressors scans the grid and keeps no fit.
    const bool scan = settings.get_num_delta() && extra == 0;
    // Each fit keeps its squared residuals and its design matrix: g and the
    // extra columns, or the extra columns alone for a known delta.
    if (!scan)
      bytes += DOUBLE_BYTES + row_bytes(settings.get_num_delta() ? extra : 1 + extra);
  } else if (maternal) {
    // The no-purging colony has a matrix per d too, and each colony a flat
    // copy of its rows.
    bytes += row_bytes(extra) + 2 * DOUBLE_BYTES * extra;
  }
  return bytes;
}

std::string grid_memory_refusal(const Settings& settings, std::uint64_t individuals,
                                std::uint64_t values, double memory) {
  const double per_value = d_value_bytes(settings) * static_cast<double>(individuals);
  const double estimate = per_value * static_cast<double>(values);
  const double budget = memory * GRID_MEMORY_SHARE;
  if (estimate <= budget) return "";
  std::string message = "Not enough memory for this analysis: the d grid of " +
                        std::to_string(values) + " values (accuracy " +
                        num_text(settings.get_accuracy()) + ") would take about " +
                        gigabytes(estimate) + " for " + std::to_string(individuals) +
                        " individuals (" + num_text(d_value_bytes(settings)) +
                        " bytes per individual and d value), more than " + gigabytes(budget) +
                        ", three quarters of the " + gigabytes(memory) + " of this machine; ";
  // A grid of k values has an accuracy of at least 0.5 / (k - 1); two is the fewest.
  const double fitting_values = std::floor(budget / per_value);
  if (fitting_values < 2) return message + "no accuracy fits a pedigree this large";
  return message + "an accuracy of " + num_text(round_up(0.5 / (fitting_values - 1))) +
         " or more would fit";
}

double physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return INFINITY;  // unknown: nothing is refused
  return static_cast<double>(pages) * static_cast<double>(page_size);
}

}  // namespace quorv
