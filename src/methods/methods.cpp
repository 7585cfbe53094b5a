#include "methods/methods.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "methods/abc.h"
#include "methods/abc_refine.h"
#include "pedigree/pedigree.h"
#include "reports/save.h"
#include "statistics/regression.h"
#include "statistics/statistic.h"

namespace quorv {

void lr_method(PedigreeFile pedigree_file, Settings& settings) {
  // The model as chosen: the preparation may turn IP into the no-purging model.
  const Model model = settings.get_model();
  Pedigree pedigree(std::move(pedigree_file));
  pedigree.update(settings);
  const bool write_model_row = settings.get_set_delta() != "s";

  const OwnedMatrices matrices(pedigree.matrix_of_factors(settings, model));
  RegResults model_fit;
  RegResults nopurging_fit;
  if (isNumeric(settings.get_set_delta()) && matrices.get().empty()) {
    // A known delta and nothing else to fit: scan the d grid.
    regression_nofactors(pedigree, model_fit, nopurging_fit, settings.fixed_delta(), model);
  } else {
    const std::vector<RegResults> fits = m_regression(pedigree, matrices.get(), settings);
    if (settings.get_fa_model()) {
      // The comparison fit leaves the Fa-based terms out.
      const OwnedMatrices nopurging(pedigree.matrix_of_factors(settings, NO_PURGING));
      nopurging_fit = m_regression(pedigree, nopurging.get(), settings).front();
    } else {
      nopurging_fit = fits.front();
    }
    model_fit = model == IP ? fits[best_stat_row(fits, true)] : fits.front();
  }

  save_lr(pedigree, model_fit, nopurging_fit, settings, write_model_row);
}

namespace {

// Food sources of every colony.
constexpr std::uint64_t COLONY_SIZE = 250;

// The width of the first matrix's longest row: the coefficients to search.
std::uint64_t columns_of(const std::vector<Matrix*>& matrices) {
  std::uint64_t widest = 0;
  if (matrices.empty()) return 0;
  for (const std::vector<double>& row : *matrices.front())
    widest = std::max<std::uint64_t>(widest, row.size());
  return widest;
}

struct BestSources {
  Nectar model;
  Nectar nopurging;
  std::uint64_t cycles = 0;
  std::uint64_t evaluations = 0;  // of both colonies
  double refine_seconds = 0;
};

// One run: both colonies stepped, the model colony first, until either
// converges; then the best source each evaluated, refined to the least-squares
// fit of its model.
BestSources colony_run(const Field& model_field, const Field& nopurging_field,
                       const std::vector<double>& fitness,
                       const std::vector<std::vector<double>*>& g,
                       const std::vector<Matrix*>& model_matrices,
                       const std::vector<Matrix*>& nopurging_matrices, double step,
                       const Nesting& nesting) {
  Hive model(COLONY_SIZE, model_field, fitness, g, model_matrices, step);
  Hive nopurging(COLONY_SIZE, nopurging_field, fitness, g, nopurging_matrices, step);
  for (;;) {
    model.employers(model_field);
    model.onlookers();
    model.scouts(model_field);
    nopurging.employers(nopurging_field);
    nopurging.onlookers();
    nopurging.scouts(nopurging_field);
    if (model.converges() || nopurging.converges()) break;
  }
  const auto start = std::chrono::steady_clock::now();
  RefinedRun fits = refine_run(model.data(), fit_space_of(model_field), model.best_evaluated(),
                               nopurging.data(), fit_space_of(nopurging_field),
                               nopurging.best_evaluated(), nesting);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {std::move(fits.model), std::move(fits.nopurging), model.cycles(),
          model.evaluations() + nopurging.evaluations(), seconds};
}

// A searched value this share of its range or less from an end sits there:
// the refinement holds it at the bound, and a mean over runs keeps it there to
// rounding.
constexpr double AT_BOUND = 1e-9;

bool at_top(double v, const Bounds& b) { return v >= b.high - AT_BOUND * (b.high - b.low); }
bool at_bottom(double v, const Bounds& b) { return v <= b.low + AT_BOUND * (b.high - b.low); }

// The values of a written fit that sit at an end of a searched range that
// limits them: w0 and delta at their top (0 is no limit), a coefficient at
// either end. Each goes once into `values` as "label = value", its option once
// into `options`.
void add_held_values(const FitSpace& space, const Nectar& fit,
                     const std::vector<CoefficientLabel>& labels, std::vector<std::string>& values,
                     std::vector<std::string>& options) {
  const auto add = [&values, &options](const std::string& label, double v,
                                       const std::string& option) {
    const std::string value = label + " = " + num_text(v);
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
    if (std::find(options.begin(), options.end(), option) == options.end())
      options.push_back(option);
  };
  if (space.w0_free && at_top(fit.w0, space.w0)) add("W0", fit.w0, "--max-w0");
  if (space.delta_free && at_top(fit.delta, space.delta)) add("delta", fit.delta, "--max-delta");
  if (!space.factors_free) return;
  for (std::size_t k = 0; k < fit.factors.size() && k < labels.size(); ++k) {
    const double b = fit.factors[k];
    if (at_top(b, space.factor) || at_bottom(b, space.factor))
      add(labels[k].label, b, "--factor.range");
  }
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// One line for the pedigree when a written fit sits at an end of its search
// range, else nothing: the fit beyond it, and the p-value, are unknown.
std::string held_fit_warning(const std::string& name, const std::vector<std::string>& values,
                             const std::vector<std::string>& options) {
  if (values.empty()) return "";
  const bool one = values.size() == 1;
  return "Warning: pedigree " + name + ": " + joined(values) +
         (one ? " sits at the end of its search range; widen it with "
              : " sit at the ends of their search ranges; widen them with ") +
         joined(options) + ", as the fit and its p-value may be limited by " +
         (one ? "it" : "them") + ".\n";
}

// One line for the pedigree when the model's Fa-based terms (the first
// fa_terms coefficients, on the first fa_terms columns of the fit's rows)
// raise fitness over the individuals analysed while a searched delta sits at
// 0, the model's own or, when `no_decline`, the no-purging fit's; else
// nothing: the Fa terms then take a rise of fitness with F, or more than the
// decline with F, which the bootstrap would read as purging. Under LR delta is
// free and its row shows the slope itself.
std::string rising_fit_warning(const std::string& name, const FitSpace& space, const Nectar& fit,
                               const std::vector<CoefficientLabel>& labels, std::size_t fa_terms,
                               bool no_decline) {
  const bool model_flat = space.delta_free && at_bottom(fit.delta, space.delta);
  if (!model_flat && !no_decline) return "";
  const std::size_t terms_fitted = std::min({fa_terms, fit.factors.size(), labels.size()});
  double effect = 0;  // the Fa terms' sum over the individuals
  for (const std::vector<double>& row : fit.factor_rows)
    for (std::size_t k = 0; k < terms_fitted && k < row.size(); ++k)
      effect += fit.factors[k] * row[k];
  if (!(effect > 0)) return "";
  std::vector<std::string> terms;
  for (std::size_t k = 0; k < terms_fitted; ++k)
    if (fit.factors[k] != 0.0) terms.push_back(labels[k].label + " = " + num_text(fit.factors[k]));
  const bool one = terms.size() == 1;
  const std::string cause =
      model_flat ? "delta sits at 0: fitness does not decline with F in this fit"
                 : "the no-purging fit's delta sits at 0: fitness does not decline with F in "
                   "these data, so there is no inbreeding depression to purge";
  return "Warning: pedigree " + name + ": " + cause + ", and the Fa-based " +
         (one ? "term " : "terms ") + joined(terms) +
         (one ? " then describes a " : " then describe a ") +
         "rise of fitness with inbreeding, not purging; the p-value is no evidence of purging, "
         "and --lr, whose delta is free, shows the slope.\n";
}

}  // namespace

void nnlr_method(PedigreeFile pedigree_file, Settings& settings, NnlrWork* work) {
  const Model model = settings.get_model();
  if (model != IP) settings.set_d(0.0);
  const bool fa_model = settings.get_fa_model();
  const std::uint64_t runs = settings.get_nruns();
  const double step = settings.get_accuracy();

  Pedigree pedigree(std::move(pedigree_file));
  pedigree.update(settings);
  const std::vector<std::vector<double>*> g = pedigree.get_g();
  const std::vector<double> fitness = pedigree.get_fitness();
  check_fitness_scale(fitness, pedigree.get_w0().estimate,
                      settings.get_num_w0() ? settings.get_set_w0() : std::string());

  const OwnedMatrices model_matrices(pedigree.matrix_of_factors(settings, model));
  const OwnedMatrices nopurging_matrices(pedigree.matrix_of_factors(settings, NO_PURGING));
  const double delta = settings.fixed_delta();

  Field model_field(pedigree.get_w0().estimate, delta, columns_of(model_matrices.get()),
                    settings);
  Field nopurging_field(model_field);
  nopurging_field.set_de_dimension({0.0});
  if (fa_model) nopurging_field.rm_fa_factors(model);
  if (model != IP) model_field.set_de_dimension({0.0});
  const Nesting nesting = nesting_of(model, fa_model);

  std::vector<Nectar> model_best;
  std::vector<Nectar> nopurging_best;
  NnlrWork done;
  done.individuals = fitness.size();
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t run = 0; run < runs; ++run) {
    BestSources best = colony_run(model_field, nopurging_field, fitness, g,
                                  model_matrices.get(), nopurging_matrices.get(), step, nesting);
    model_best.push_back(std::move(best.model));
    nopurging_best.push_back(std::move(best.nopurging));
    done.cycles += best.cycles;
    done.evaluations += best.evaluations;
    done.refine_seconds += best.refine_seconds;
  }
  done.colony_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
      done.refine_seconds;

  Nectar model_result = model_best.front();
  Nectar nopurging_result = nopurging_best.front();
  Nectar model_spread;
  Nectar nopurging_spread;
  if (runs > 1) {
    model_result = nectar_mean(model_best);
    model_spread = nectar_sd(model_best, model_result);
    nopurging_result = nectar_mean(nopurging_best);
    nopurging_spread = nectar_sd(nopurging_best, nopurging_result);
  }
  if (work != nullptr) {
    done.model_result = model_result;
    done.nopurging_result = nopurging_result;
    *work = std::move(done);
  }
  save_nnlr(pedigree, model_result, nopurging_result, model_spread, nopurging_spread, settings);
  std::vector<std::string> held_values;
  std::vector<std::string> held_options;
  std::vector<CoefficientLabel> labels = coefficient_labels(settings, model);
  std::string rising;
  const FitSpace nopurging_space = fit_space_of(nopurging_field);
  if (settings.get_set_delta() != "s") {
    const FitSpace model_space = fit_space_of(model_field);
    add_held_values(model_space, model_result, labels, held_values, held_options);
    const bool no_decline =
        nopurging_space.delta_free && at_bottom(nopurging_result.delta, nopurging_space.delta);
    rising = rising_fit_warning(pedigree.get_name(), model_space, model_result, labels,
                                nesting.fa_terms, no_decline);
  }
  labels.erase(labels.begin(), labels.begin() + static_cast<std::ptrdiff_t>(nesting.fa_terms));
  add_held_values(nopurging_space, nopurging_result, labels, held_values, held_options);
  std::cerr << held_fit_warning(pedigree.get_name(), held_values, held_options) << rising
            << std::flush;
}

void calculate_coefficients(PedigreeFile pedigree_file, double d, const Settings& settings) {
  // Read as built, not prepared: the g file covers every individual of the file.
  const Pedigree pedigree(std::move(pedigree_file));
  save_g(settings, pedigree, d);
}

}  // namespace quorv
