// Placeholder until the fits land.
#include "statistics/regression.h"

namespace quorv {

std::vector<RegResults> m_regression(const Pedigree&, std::vector<Matrix*>, const Settings&) {
  throw_error("m_regression is not built yet");
}
void regression_nofactors(const Pedigree&, RegResults&, RegResults&, double, Model) {
  throw_error("regression_nofactors is not built yet");
}
double bootstrap_pvalue(const Settings&, const Pedigree&, double, double, double, double,
                        std::vector<double>, Matrix) {
  throw_error("bootstrap_pvalue is not built yet");
}

}  // namespace quorv
