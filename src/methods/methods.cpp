#include "methods/methods.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// One line for the pedigree when the model's Fa-based terms raise fitness
// over the individuals analysed, else nothing. labels[k] names b[first + k],
// the coefficient of column first + k of every row. `cause` says why the rise
// they take is no purging (a fit that finds no decline with F); `advice`
// begins with ", " or is empty.
std::string rising_fit_warning(const std::string& name, const std::string& cause,
                               const std::vector<double>& b, const Matrix& rows,
                               std::size_t first, const std::vector<std::string>& labels,
                               const std::string& advice) {
  const std::size_t last = std::min(first + labels.size(), b.size());
  double effect = 0;  // the Fa terms' sum over the individuals
  for (const std::vector<double>& row : rows)
    for (std::size_t k = first; k < last && k < row.size(); ++k) effect += b[k] * row[k];
  if (!(effect > 0)) return "";
  std::vector<std::string> terms;
  for (std::size_t k = first; k < last; ++k)
    if (b[k] != 0.0) terms.push_back(labels[k - first] + " = " + num_text(b[k]));
  const bool one = terms.size() == 1;
  return "Warning: pedigree " + name + ": " + cause + ", and the Fa-based " +
         (one ? "term " : "terms ") + joined(terms) +
         (one ? " then describes a " : " then describe a ") +
         "rise of fitness with inbreeding, not purging; the p-value is no evidence of purging" +
         advice + ".\n";
}

// The labels of the first `count` coefficients.
std::vector<std::string> first_labels(const std::vector<CoefficientLabel>& labels,
                                      std::size_t count) {
  std::vector<std::string> first;
  for (std::size_t k = 0; k < count && k < labels.size(); ++k) first.push_back(labels[k].label);
  return first;
}

// The coefficients b of one written fit, in the column order of its extra
// regressors (the additional factors last), and the fit's name in a message.
struct WrittenFit {
  std::string name;
  std::vector<double> b;
};

// Beyond this shift of ln w0 (w0 by about 1 %), a factor's effect at its
// mean over the base individuals is worth a warning.
constexpr double LN_W0_SHIFT = 0.01;

// One line per factor whose mean over the base individuals, times its b in a
// written fit, moves ln w0 by more than LN_W0_SHIFT, else nothing: with w0
// from those individuals every prediction is off by that much. Only where the
// data set w0 (--w0=a), and never for a factor whose mean is warned of already.
std::string factor_effect_warnings(const Pedigree& pedigree, const Settings& settings,
                                   const std::vector<WrittenFit>& fits) {
  if (!settings.get_use_factors() || settings.get_set_w0() != DEFAULT_SET_W0) return "";
  const std::vector<std::string> names = settings.get_fnames();
  const std::vector<FactorCentre> centres = pedigree.factor_centres();
  const std::size_t count = std::min(names.size(), centres.size());
  std::string lines;
  for (std::size_t j = 0; j < count; ++j) {
    if (centres[j].uncentred) continue;
    const WrittenFit* largest = nullptr;
    double shift = 0;
    for (const WrittenFit& fit : fits) {
      if (fit.b.size() < count) continue;
      const double product = fit.b[fit.b.size() - count + j] * centres[j].mean;
      if (std::fabs(product) > std::fabs(shift)) {
        shift = product;
        largest = &fit;
      }
    }
    if (largest == nullptr || !(std::fabs(shift) > LN_W0_SHIFT)) continue;
    const double b = largest->b[largest->b.size() - count + j];
    lines += "Warning: the factor " + names[j] + " of the pedigree " + pedigree.get_name() +
             " has a mean of " + num_text(centres[j].mean) +
             " over the individuals with F = 0 and Fa = 0 that set w0, and " + largest->name +
             "'s b(" + names[j] + ") = " + num_text(b) + " times that mean is " +
             num_text(shift) + ", beyond " + num_text(LN_W0_SHIFT) +
             " in ln w0 (w0 moves by more than 1 %), so w0 is not the fitness at " + names[j] +
             " = 0: centre " + names[j] + CENTRING_REMEDY + ".\n";
  }
  return lines;
}

// The coefficients of an LR fit after its first (b(F) or b(g), or a known
// delta), which go with its extra regressors.
std::vector<double> lr_extra_b(const RegResults& fit) {
  std::vector<double> b;
  for (std::size_t i = 1; i < fit.params.size(); ++i) b.push_back(fit.params[i].estimate);
  return b;
}

// The rising-fit warning of an Fa-based LR fit: its delta is free, so the
// no-purging row's b(F) measures the slope; at 0 or above there is no
// inbreeding depression for the model's Fa terms to purge.
std::string lr_rising_warning(const std::string& name, const Settings& settings,
                              const RegResults& model_fit, const RegResults& nopurging_fit) {
  if (!settings.get_fa_model() || nopurging_fit.params.empty() || model_fit.params.empty())
    return "";
  const double slope = nopurging_fit.params.front().estimate;
  if (!(slope >= 0)) return "";
  std::vector<double> b;
  for (const Parameter& p : model_fit.params) b.push_back(p.estimate);
  const Model model = settings.get_model();
  const std::size_t fa_terms = nesting_of(model, true).fa_terms;
  return rising_fit_warning(
      name, "the no-purging fit finds no decline of fitness with F, b(F) = " + num_text(slope),
      b, model_fit.X, 1, first_labels(coefficient_labels(settings, model), fa_terms), "");
}

}  // namespace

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
  std::vector<WrittenFit> written;
  if (write_model_row) written.push_back({"the model fit", lr_extra_b(model_fit)});
  written.push_back({"the no-purging fit", lr_extra_b(nopurging_fit)});
  const std::string rising =
      write_model_row ? lr_rising_warning(pedigree.get_name(), settings, model_fit, nopurging_fit)
                      : "";
  std::cerr << rising << factor_effect_warnings(pedigree, settings, written) << std::flush;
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

// LR takes this fitness as it is: every value above 0 (it leaves the others
// out) and not all equal (it refuses a constant).
bool lr_takes(const std::vector<double>& fitness) {
  bool varies = false;
  for (double w : fitness) {
    if (!(w > 0)) return false;
    varies = varies || w != fitness.front();
  }
  return varies;
}

// The options of an NNLR run that LR refuses, as the user gives them.
std::vector<std::string> nnlr_only_options(const Settings& settings) {
  const Range range = settings.get_range_factors();
  const std::pair<bool, const char*> options[] = {
      {settings.get_set_w0() == "b", "--w0=b"},
      {settings.get_max_w0() != DEFAULT_MAX_W0, "--max-w0"},
      {settings.get_max_delta() != DEFAULT_MAX_DELTA, "--max-delta"},
      {range.min != DEFAULT_FACTOR_MIN || range.max != DEFAULT_FACTOR_MAX, "--factor.range"},
      {settings.get_nruns() != 1, "--nruns"},
  };
  std::vector<std::string> given;
  for (const auto& [set, name] : options)
    if (set) given.push_back(name);
  return given;
}

// The rising-fit warning of an Fa-based NNLR fit while a searched delta sits
// at 0: the model's own, or the no-purging fit's (`no_decline`). With w0 held
// (--w0=a or a number) the no-purging fit finds no decline at that w0 only,
// which --w0=b puts to the test; --lr is advised only where it would run.
std::string nnlr_rising_warning(const Pedigree& pedigree, const Settings& settings,
                                const FitSpace& space, const Nectar& fit,
                                const std::vector<CoefficientLabel>& labels,
                                std::size_t fa_terms, bool no_decline) {
  const bool model_flat = space.delta_free && at_bottom(fit.delta, space.delta);
  if (!model_flat && !no_decline) return "";
  const bool w0_held = settings.get_set_w0() != "b";
  const double w0 = pedigree.get_w0().estimate;
  const std::vector<double> fitness = pedigree.get_fitness();
  std::string cause = "delta sits at 0: fitness does not decline with F in this fit";
  std::string advice;
  if (!model_flat && !w0_held) {
    cause = "the no-purging fit's delta sits at 0: fitness does not decline with F in these "
            "data, so there is no inbreeding depression to purge";
  } else if (!model_flat) {
    cause = "with w0 held at " + num_text(w0) +
            ", the no-purging fit finds no decline of fitness with F at that w0";
    advice = ", and --w0=b, which estimates w0, shows whether fitness declines with F";
    double largest = w0;
    for (double w : fitness) largest = std::max(largest, w);
    if (largest > settings.get_max_w0()) advice += " (with a --max-w0 above the data's w0)";
  }
  if (lr_takes(fitness)) {
    const std::vector<std::string> refused = nnlr_only_options(settings);
    advice += std::string(advice.empty() ? ", and --lr" : "; --lr") +
              ", whose delta is free, shows the slope";
    if (!refused.empty())
      advice += " (without " + joined(refused) + ", which LR does not take)";
  }
  return rising_fit_warning(pedigree.get_name(), cause, fit.factors, fit.factor_rows, 0,
                            first_labels(labels, fa_terms), advice);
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
  std::vector<WrittenFit> written;
  const FitSpace nopurging_space = fit_space_of(nopurging_field);
  if (settings.get_set_delta() != "s") {
    const FitSpace model_space = fit_space_of(model_field);
    add_held_values(model_space, model_result, labels, held_values, held_options);
    const bool no_decline =
        nopurging_space.delta_free && at_bottom(nopurging_result.delta, nopurging_space.delta);
    rising = nnlr_rising_warning(pedigree, settings, model_space, model_result, labels,
                                 nesting.fa_terms, no_decline);
    written.push_back({"the model fit", model_result.factors});
  }
  written.push_back({"the no-purging fit", nopurging_result.factors});
  labels.erase(labels.begin(), labels.begin() + static_cast<std::ptrdiff_t>(nesting.fa_terms));
  add_held_values(nopurging_space, nopurging_result, labels, held_values, held_options);
  std::cerr << held_fit_warning(pedigree.get_name(), held_values, held_options) << rising
            << factor_effect_warnings(pedigree, settings, written) << std::flush;
}

void calculate_coefficients(PedigreeFile pedigree_file, double d, const Settings& settings) {
  // Read as built, not prepared: the g file covers every individual of the file.
  const Pedigree pedigree(std::move(pedigree_file));
  save_g(settings, pedigree, d);
}

}  // namespace quorv
