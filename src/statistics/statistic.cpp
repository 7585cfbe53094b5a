// Placeholder until the statistics module lands.
#include "statistics/statistic.h"

#include "statistics/regression.h"

namespace quorv {

const char* ExceptionFST::what() const noexcept { return ""; }
const char* ExceptionTST::what(unsigned int) const { return ""; }
double F(std::vector<double>, double, std::uint64_t, std::uint64_t, bool, Model) { return 0; }
double t(std::uint32_t, gsl_vector*, gsl_matrix*) { return 0; }
double R2(double, std::vector<double>, bool) { return 0; }
double R2c(double, std::uint64_t, std::uint64_t, bool, Model) { return 0; }
double AIC(double, std::uint64_t, std::uint64_t, bool, Model) { return 0; }
double p_valt(double, std::uint64_t, std::uint64_t) { return 0; }
double p_valF(double, std::uint64_t, std::uint64_t, Model) { return 0; }
std::uint64_t best_stat_row(const std::vector<RegResults>&, bool) { return 0; }
Matrix gsl_to_stl(gsl_matrix* const&) { return {}; }
std::vector<double> gsl_to_stl(gsl_vector* const&) { return {}; }

}  // namespace quorv
