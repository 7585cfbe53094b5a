// Goodness of fit, tests and their p-values, the choice of the best fit and
// copies out of the numerical library's containers. The descriptive statistics
// (mean, sd, sum) live in driver/utils.h, shared with the pedigree preparation.
//
// Counts (n individuals, k parameters) are unsigned 64-bit: their differences
// wrap in unsigned arithmetic and are converted to double as unsigned numbers.
// [IP] below is 1 for the model IP (its d counts as a parameter), else 0.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include "driver/quorv.h"
#include "driver/utils.h"

namespace quorv {

struct RegResults;

// The report of an F statistic that cannot be computed. what() is its text;
// report() ends the run with it on stdout between rules (what() cannot, being
// noexcept).
class ExceptionFST : public std::exception {
 public:
  ~ExceptionFST() override = default;
  const char* what() const noexcept override;
  [[noreturn]] void report() const;
};

// The report of a t value that cannot be computed; what(i) ends the run with
// it on stdout between rules, naming coefficient i (counted from 0).
class ExceptionTST : public std::exception {
 public:
  ~ExceptionTST() override = default;
  using std::exception::what;
  virtual const char* what(unsigned int i) const;
};

// F statistic of a fit without (uncentred) or with an intercept.
double F(std::vector<double> y, double RSS, std::uint64_t n, std::uint64_t k, bool uncentred,
         Model model);
// t value of coefficient i: c_i / sqrt(cov(i, i)).
double t(std::uint32_t i, gsl_vector* coefficients, gsl_matrix* covariance);
double R2(double RSS, std::vector<double> y, bool uncentred);
double R2c(double r2, std::uint64_t n, std::uint64_t k, bool uncentred, Model model);
// AICc when small, else AIC.
double AIC(double RSS, std::uint64_t n, std::uint64_t k, bool small, Model model);
// Two-sided p-value of a t test with n - k - 2 degrees of freedom. Zero degrees
// of freedom or a t that is not a number end the run with the common fatal
// error, as does any failure of the distribution.
double p_valt(double t_value, std::uint64_t n, std::uint64_t k);
// Upper-tail p-value of the F test with (k + [IP], n - 1 - k - [IP]) degrees of
// freedom. Zero degrees of freedom or an F that is negative or not finite end
// the run with the common fatal error.
double p_valF(double F_value, std::uint64_t n, std::uint64_t k, Model model);
// Position of the smallest RSS (by_RSS) or of the most params; the first on ties.
std::uint64_t best_stat_row(const std::vector<RegResults>& results, bool by_RSS);

Matrix gsl_to_stl(gsl_matrix* const& m);
std::vector<double> gsl_to_stl(gsl_vector* const& v);

// Smaller helpers of the same module, kept for analyses and checks by hand.
double mean(gsl_vector* v);
double mean(gsl_vector* v, std::vector<bool> mask);
double sum(const std::vector<double>& v, std::vector<bool> mask);
std::uint64_t sum(const std::vector<bool>& mask);
// Positions set in both masks, over the first one's length.
std::uint64_t sum(const std::vector<bool>& a, const std::vector<bool>& b);
// Sum of squared differences from the mean of the same entries.
double SS(const std::vector<double>& v);
double SS(const std::vector<double>& v, std::vector<bool> mask);
double SS(gsl_vector* v);
double R2(double RSS, gsl_vector* y, bool uncentred);
// Standard error of the regression: sqrt(RSS / (n - k)).
double S(double RSS, unsigned long n, unsigned long k);
// Standard error of coefficient i: the square root of cov(i, i).
double covSE(unsigned int i, gsl_matrix* covariance);
// Position of the row with the smallest entry 3, the first on ties; 0 for
// fewer than two rows.
std::uint64_t best_stat_row(const std::vector<std::vector<double>>& rows);

}  // namespace quorv
