// Placeholder until the preparation lands.
#include "pedigree/pedigree.h"

namespace quorv {

void Pedigree::update(Settings&) { throw_error("update is not built yet"); }
std::vector<Matrix*> Pedigree::matrix_of_factors(const Settings&, Model) const { return {}; }
std::size_t d_position(double d, double accuracy, std::size_t count) {
  (void)d; (void)accuracy; return count - 1;
}

}  // namespace quorv
