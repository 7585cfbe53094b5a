// The preparation of a pedigree record for one LR or NNLR analysis, the extra
// regressor matrices built from a prepared record, and the d lookup.
#include <cassert>

#include "pedigree/pedigree.h"

namespace quorv {

void Pedigree::update(Settings&) { throw_error("update is not built yet"); }
std::vector<Matrix*> Pedigree::matrix_of_factors(const Settings&, Model) const { return {}; }

std::size_t d_position(double d, double accuracy, std::size_t count) {
  assert(count >= 1);
  // Absorbs the drift of a grid accumulated by repeated addition.
  constexpr double tolerance = 1e-9;
  const double quotient = d / accuracy + tolerance;
  // Also catches not-a-number, so no undefined conversion below.
  if (!(quotient >= 1)) return 0;
  const std::size_t last = count - 1;
  if (quotient >= static_cast<double>(last)) return last;
  return static_cast<std::size_t>(quotient);
}

}  // namespace quorv
