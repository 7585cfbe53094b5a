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

// Sizes with libstdc++ and the GNU C library on 64-bit Linux.
constexpr double DOUBLE_BYTES = 8;
// A heap block holds an 8-byte header and is rounded up to 16 bytes, at least
// 32; a block of 128 KiB or more may be mapped on its own, in whole pages.
constexpr double BLOCK_HEADER = 8;
constexpr double BLOCK_STEP = 16;
constexpr double MIN_BLOCK = 32;
constexpr double MAPPED_BLOCK = 128 * 1024;
constexpr double PAGE = 4096;
// A matrix row is a std::vector of its own: 24 bytes, and its block.
constexpr double ROW_HEADER = 24;
// Per d value, whatever the pedigree: the d value itself and the pointers to
// its vectors, held in several lists; under LR its fit's record.
constexpr double D_VALUE_RECORD = 64;
constexpr double FIT_RECORD = 192;
// Under NNLR both colonies' fields hold the grid of d, and each searched grid
// (w0, delta, the coefficients) spans its range in steps of the accuracy: per
// d value (0.5 / accuracy of them), two values per unit of span, held by both
// fields and copied once more by the employed phase. Each colony also holds a
// grid of -1 to 1, four values per d value.
constexpr double COLONIES = 2;
constexpr double SEARCHED_GRID_COPIES = COLONIES + 1;
constexpr double VALUES_PER_SPAN = 2;
constexpr double STEP_GRID_VALUES = 4;
// What the account leaves out: the heap kept between the coancestry passes,
// the temporaries of the fits and colonies. The growth of the peak per d value
// measured on pedigrees of 1 200 to 100 000 individuals stayed within 1 % of
// the account.
constexpr double ESTIMATE_MARGIN = 1.10;

// The share of physical memory a grid may take: the system, the other
// programs and the rest of the run need the remainder, and a grid that
// takes nearly all of it ends in the kernel's out-of-memory kill.
constexpr double GRID_MEMORY_SHARE = 0.75;

double block_bytes(double bytes) {
  if (bytes >= MAPPED_BLOCK) return std::ceil((bytes + BLOCK_HEADER) / PAGE) * PAGE;
  return std::max(MIN_BLOCK, std::ceil((bytes + BLOCK_HEADER) / BLOCK_STEP) * BLOCK_STEP);
}

double row_bytes(std::uint64_t columns) { return ROW_HEADER + block_bytes(DOUBLE_BYTES * columns); }

// A vector of one value per individual analysed, filled by push_back: its
// capacity is the power of two at or above its length.
double grown_vector_bytes(std::uint64_t length) {
  double capacity = 1;
  while (capacity < static_cast<double>(length)) capacity *= 2;
  return block_bytes(DOUBLE_BYTES * capacity);
}

double exact_vector_bytes(std::uint64_t length) {
  return block_bytes(DOUBLE_BYTES * static_cast<double>(length));
}

// The values per d value of the grids the colonies search.
double colony_grid_values(const Settings& settings, std::uint64_t coefficients) {
  const auto span = [](const Range& r) { return r.max - r.min; };
  double searched = 0;
  if (settings.get_set_w0() == "b") searched += span(settings.get_w0());
  if (settings.searched_delta()) searched += span(settings.get_delta());
  if (coefficients > 0) searched += span(settings.get_range_factors());
  return COLONIES * (1 + STEP_GRID_VALUES) + SEARCHED_GRID_COPIES * VALUES_PER_SPAN * searched;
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

double d_value_bytes(const Settings& settings, std::uint64_t individuals) {
  if (individuals == 0) return 0;
  const double n = static_cast<double>(individuals);
  const bool maternal = settings.get_use_maternal();
  const std::uint64_t factors = settings.get_factors().size();
  // Columns of the extra regressors of one d: the dam's g, then the factors.
  const std::uint64_t extra = (maternal ? 1 : 0) + factors;
  double bytes = D_VALUE_RECORD + grown_vector_bytes(individuals);
  // With maternal effects every d has its dam's g and its own matrix; the
  // factors alone make one matrix for the whole grid.
  if (maternal) bytes += grown_vector_bytes(individuals) + n * row_bytes(extra);
  if (settings.get_method() == METHOD_LR) {
    // A known delta without extra regressors scans the grid and keeps no fit.
    const bool scan = settings.get_num_delta() && extra == 0;
    // Each fit keeps its squared residuals and its design matrix: g and the
    // extra columns, or the extra columns alone for a known delta.
    if (!scan)
      bytes += FIT_RECORD + exact_vector_bytes(individuals) +
               n * row_bytes(settings.get_num_delta() ? extra : 1 + extra);
  } else {
    // With maternal effects the no-purging colony has a matrix per d too, and
    // each colony a flat copy of its rows.
    if (maternal)
      bytes += n * row_bytes(extra) + COLONIES * exact_vector_bytes(individuals * extra);
    bytes += DOUBLE_BYTES * colony_grid_values(settings, extra);
  }
  return ESTIMATE_MARGIN * bytes / n;
}

std::string grid_memory_refusal(const Settings& settings, std::uint64_t individuals,
                                std::uint64_t values, double memory) {
  const double bytes = d_value_bytes(settings, individuals);
  const double per_value = bytes * static_cast<double>(individuals);
  const double estimate = per_value * static_cast<double>(values);
  const double budget = memory * GRID_MEMORY_SHARE;
  if (estimate <= budget) return "";
  std::string message = "Not enough memory for this analysis: the d grid of " +
                        std::to_string(values) + " values (accuracy " +
                        num_text(settings.get_accuracy()) + ") would take about " +
                        gigabytes(estimate) + " for " + std::to_string(individuals) +
                        " individuals (" + num_text(bytes) +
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
