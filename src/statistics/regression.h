// The least-squares fits of the LR method over the grid of d, the grid scan
// for a known delta without extra regressors, the bootstrap p-value of the
// purging terms, and the result records of both estimation methods.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit.h>
#include <gsl/gsl_vector.h>

#include "driver/quorv.h"
#include "driver/utils.h"

namespace quorv {

class Pedigree;
class Settings;

// One least-squares fit. params: one entry per column of X, preceded by
// {delta, 0, 0} when delta is known; otherwise the first is the coefficient of
// g (of F at d = 0). squared_residuals and X have one entry or row per
// individual kept; both are empty for the records of the grid scan.
struct RegResults {
  double d = 0;
  std::vector<double> squared_residuals;
  double RSS = 0;
  std::vector<Parameter> params;
  Matrix X;
};

// One evaluated food source of the bee colony (also the summaries over runs).
// factors: the coefficients b in the column order of the extra regressor
// matrices; factor_rows: the rows of the matrix used, empty without factors.
struct Nectar {
  double d = 0;
  double w0 = 0;
  double delta = 0;
  std::vector<double> factors;
  Matrix factor_rows;
  double RSS = 0;
  std::vector<double> squared_residuals;
};

// One fit per d of the pedigree, in the order of its d values. The response is
// the prepared (log) fitness less the pedigree's w0; a known delta moves
// delta * g into it and leaves only the extra regressors to fit.
std::vector<RegResults> m_regression(const Pedigree& pedigree, std::vector<Matrix*> matrices,
                                     const Settings& settings);
// Scan of the d grid for a known delta and no extra regressor: fills the model
// fit (smallest AICc, the first on ties) and the no-purging fit (d = 0).
void regression_nofactors(const Pedigree& pedigree, RegResults& model_fit,
                          RegResults& nopurging_fit, double delta, Model model);

// Least squares without intercept for n individuals and p design columns,
// its numerical-library workspace allocated once and reused across the fits of
// the d grid. Numerical failures end the run with the common fatal error.
class LinearFit {
 public:
  // Ends the run unless 1 <= p <= n, before the numerical library sees them.
  LinearFit(std::size_t n, std::size_t p);

  // Fits y (n values) on the columns of X (n rows of p values). Sets the RSS,
  // the squared residuals and X of `record` and appends one {coefficient,
  // standard error, t-test p-value} per column to its params; record.d names
  // the fit in the failure messages.
  void fit(const std::vector<double>& y, Matrix X, RegResults& record);

 private:
  struct GslFree {
    void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
    void operator()(gsl_vector* v) const { gsl_vector_free(v); }
    void operator()(gsl_multifit_linear_workspace* w) const { gsl_multifit_linear_free(w); }
  };
  template <class T>
  using Owned = std::unique_ptr<T, GslFree>;

  std::size_t n;
  std::size_t p;
  Owned<gsl_matrix> design;
  Owned<gsl_vector> response;
  Owned<gsl_vector> coefficients;
  Owned<gsl_matrix> covariance;
  Owned<gsl_multifit_linear_workspace> work;
};

// Makes the numerical library record its errors instead of aborting, so that
// every caller checks the status and ends the run through throw_error.
void install_gsl_handler();

// The terms of one prediction of the bootstrap. w0: the initial fitness (read
// under NNLR only); c: the coefficient of g under LR, delta under NNLR; b with
// one row of X per individual, column j of a row going with b_j. The model's b
// begins with its Fa-based terms; every b of the no-purging fit enters as
// b_j * X_ij.
struct PredictionTerms {
  double w0 = 0;
  double c = 0;
  std::vector<double> b;
  Matrix X;
};

// Two residual sums of squares that are the same up to rounding: within 1e-12
// of each other, far above the rounding of a sum of squares and far below any
// difference between fits.
bool same_RSS(double a, double b);
// A model fit whose RSS is not below the no-purging fit's beyond rounding: its
// purging terms explain nothing, so its p-value is 1 without resampling.
bool no_better_than_nopurging(double model_RSS, double nopurging_RSS);

// Share of 10000 bootstrap means of the centred squared-residual gains that
// reach the observed mean gain of the model over the no-purging fit, each
// predicted from its own terms. Draws 10000 * n uniform positions from
// random_generator; 0 for the model 0.
double bootstrap_pvalue(const Settings& settings, const Pedigree& pedigree, double d,
                        const PredictionTerms& model, const PredictionTerms& nopurging);
// The resampling of bootstrap_pvalue over the per-individual gains D: the
// share of 10000 means of n centred gains, drawn with replacement, that reach
// the mean gain. 0 without drawing when D is empty; 1 without drawing when
// every gain is 0, the two fits being one (the rule of both methods).
double bootstrap_share(const std::vector<double>& gains);

}  // namespace quorv
