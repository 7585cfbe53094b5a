// The settings record: defaults, number reading, derived grids and the checks.
#include "driver/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "driver/utils.h"

namespace quorv {

Settings::Settings() : seed(static_cast<std::int64_t>(std::time(nullptr))) {}

void Settings::set_factors(std::vector<std::uint64_t> columns, std::vector<std::string> names) {
  factors = std::move(columns);
  fnames = std::move(names);
}

void Settings::add_factor(std::uint64_t column, std::string name) {
  factors.push_back(column);
  fnames.push_back(std::move(name));
  ++n_factors;
}

void Settings::choose_model(Model chosen) {
  model = chosen;
  fa_model = chosen != IP;
}

void Settings::take_set_w0(const std::string& value) {
  set_w0 = value;
  if (value != "a" && value != "b" && !isNumeric(value)) throw_error(ERROR_USEW);
}

void Settings::take_set_delta(const std::string& value) {
  set_delta = value;
  if (value != "n" && value != "s" && !isNumeric(value)) throw_error(ERROR_USEB);
}

// Both bounds must be given: an empty piece is not a bound.
void Settings::take_range_factors(const std::vector<std::string>& bounds) {
  if (bounds.size() < 2 || bounds[0].empty() || bounds[1].empty()) throw_error(ERROR_RANF);
  range_factors.min = read_real(bounds[0]);
  range_factors.max = read_real(bounds[1]);
}

namespace {

std::int64_t integer_setting(const std::string& value, const std::string& refusal) {
  std::int64_t number = 0;
  if (!read_integer_setting(value, number)) throw_error(refusal);
  return number;
}

}  // namespace

void Settings::take_seed(const std::string& value) { seed = integer_setting(value, ERROR_SEED); }

void Settings::take_nruns(const std::string& value) {
  nruns = static_cast<std::uint64_t>(integer_setting(value, ERROR_NRUN));
}

void Settings::take_n_genedrop(const std::string& value) {
  // A whole count beyond the limit ("2e10") gets the limit's message.
  const bool above_limit = read_real(value) > static_cast<double>(MAX_N_GENEDROP);
  n_genedrop = static_cast<std::uint64_t>(
      integer_setting(value, above_limit ? ERROR_MGEN : ERROR_NGEN));
}

void Settings::derive() {
  d = Range{0, 0.5, accuracy};
  w0 = Range{0, max_w0, accuracy};
  delta = Range{0, max_delta, accuracy};
  range_factors.step = accuracy;
  num_w0 = isNumeric(set_w0);
  num_delta = isNumeric(set_delta);
  n_factors = factors.size();
}

double Settings::fixed_delta() const { return num_delta ? read_real(set_delta) : 0.0; }

namespace {

// Sorted copies, so a very long list stays cheap to test.
template <typename T>
bool has_repeat(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return std::adjacent_find(values.begin(), values.end()) != values.end();
}

bool below_fifth_column(const std::vector<std::uint64_t>& columns) {
  for (std::uint64_t column : columns)
    if (static_cast<std::int64_t>(column) <= 3) return true;
  return false;
}

bool is_default_range(const Range& r) {
  return r.min == DEFAULT_FACTOR_MIN && r.max == DEFAULT_FACTOR_MAX;
}

void refuse_if(bool broken, const std::string& message) {
  if (broken) throw_error(message);
}

// Largest number of values a grid of the settings may hold; beyond it a run
// would exhaust memory (or time) building it.
constexpr long MAX_GRID_VALUES = 10000000;

// A grid from `min` to `max` in steps of `step` holds floor((max - min) / step) + 1
// values.
double grid_values(double min, double max, double step) {
  return std::floor((max - min) / step) + 1;
}

// A count that is not finite can never be built.
bool grid_too_large(double min, double max, double step) {
  const double values = grid_values(min, max, step);
  return !std::isfinite(values) || values > static_cast<double>(MAX_GRID_VALUES);
}

// A searched w0 whose grid holds 0 alone is no search: every fit would
// predict 0.
void refuse_single_w0(const Settings& s) {
  if (grid_values(0, s.get_max_w0(), s.get_accuracy()) >= 2) return;
  throw_error("Cannot search w0 (--w0=b): the maximum w0 (--max-w0 / MAX_W0 = " +
              num_text(s.get_max_w0()) + ") is below the accuracy (--accuracy / ACCURACY = " +
              num_text(s.get_accuracy()) +
              "), so the grid of w0 holds the single value 0; give an accuracy below the "
              "maximum w0, or put the fitness on a larger scale (multiply it and the maximum w0 "
              "by a constant: d and the coefficients do not depend on its scale)");
}

// Refuses a grid too large to build, naming the setting that makes it so: the
// accuracy when the grid over its default span would already be too large,
// else the setting of its span (`span_setting`, empty for the fixed d span).
void refuse_grid(const Range& grid, const Range& default_span, const std::string& what,
                 const std::string& span_setting, const std::string& advice) {
  if (!grid_too_large(grid.min, grid.max, grid.step)) return;
  const bool accuracy = span_setting.empty() ||
                        grid_too_large(default_span.min, default_span.max, grid.step);
  throw_error("The grid of " + what + " (" +
              (accuracy ? std::string("--accuracy / ACCURACY") : span_setting) +
              ") would hold more than " + std::to_string(MAX_GRID_VALUES) +
              " values: " + (accuracy ? std::string("use a larger accuracy") : advice));
}

// The grids the method builds: d for LR and NNLR, unless the run fits d = 0
// alone (a model other than IP, or the delta setting "s"); under NNLR w0 when
// it is searched ("b"), delta when it is searched, and the factor range when
// the model has coefficients of extra regressors (Fa-based terms, the dam's
// coefficient, additional factors). The d method builds none.
void check_grids(const Settings& s) {
  if (s.get_method() != METHOD_LR && s.get_method() != METHOD_NNLR) return;
  if (s.get_model() == IP && s.get_set_delta() != "s")
    refuse_grid(s.get_d(), s.get_d(), "d from 0 to 0.5", "", "");
  if (s.get_method() != METHOD_NNLR) return;
  const std::string smaller = "use a larger accuracy or a smaller maximum";
  if (s.get_set_w0() == "b") {
    refuse_grid(s.get_w0(), Range{0, DEFAULT_MAX_W0}, "w0 from 0 to the maximum w0",
                "--max-w0 / MAX_W0",
                smaller + ", or divide the fitness by a constant so that a smaller maximum "
                          "holds its w0 (d and the coefficients do not depend on its scale)");
    refuse_single_w0(s);
  }
  if (s.searched_delta())
    refuse_grid(s.get_delta(), Range{0, DEFAULT_MAX_DELTA}, "delta from 0 to the maximum delta",
                "--max-delta / MAX_BG", smaller);
  if (s.searched_coefficients())
    refuse_grid(s.get_range_factors(), Range{DEFAULT_FACTOR_MIN, DEFAULT_FACTOR_MAX},
                "the range of the additional factors", "--factor.range / RANGE_FACTORS",
                "use a larger accuracy or a narrower range");
}

}  // namespace

// The rules in their fixed order; the first broken one ends the run. Real
// values that are not finite are refused by the range rules: a grid with a
// NaN or infinite bound or step has no count.
void Settings::check() {
  refuse_if(!(accuracy > 0 && accuracy < 0.5), ERROR_ACCU);
  refuse_if(!(max_w0 > 0 && std::isfinite(max_w0)), ERROR_MAXW);
  refuse_if(!(max_delta > 0 && std::isfinite(max_delta)), ERROR_MAXB);
  refuse_if(seed <= 0, ERROR_SEED);
  refuse_if(nruns == 0 || static_cast<std::int64_t>(nruns) < 0, ERROR_NRUN);
  refuse_if(!(dvalue >= 0 && dvalue <= 0.5), ERROR_DRAN);
  refuse_if(!(range_factors.min < range_factors.max) || !std::isfinite(range_factors.min) ||
                !std::isfinite(range_factors.max),
            ERROR_RANF);
  refuse_if(n_genedrop == 0, ERROR_NGEN);
  refuse_if(n_genedrop > MAX_N_GENEDROP, ERROR_MGEN);
  refuse_if(log_name.find('/') != std::string::npos, ERROR_LOGN);
  if (method != METHOD_NNLR) {
    refuse_if(max_w0 != DEFAULT_MAX_W0, ERROR_NNLR_MW0);
    refuse_if(max_delta != DEFAULT_MAX_DELTA, ERROR_NNLR_MDT);
    refuse_if(!is_default_range(range_factors), ERROR_NNLR_AFT);
    refuse_if(nruns != 1, ERROR_NNLR_RUN);
  }
  refuse_if(method == METHOD_LR && set_w0 == "b", ERROR_LR_SETW);
  if (model != IP) {
    refuse_if(method == METHOD_D, ERROR_NOIP_MTD);
    refuse_if(num_delta, ERROR_NOIP_FAD);
    refuse_if(set_delta == "s", ERROR_NOIP_FAS);
  }
  refuse_if(n_factors != fnames.size(), ERROR_USEF_ODD);
  refuse_if(use_factors && n_factors == 0, ERROR_USEF_ARG);
  refuse_if(below_fifth_column(factors), ERROR_USEF_MIN);
  refuse_if(has_repeat(factors) || has_repeat(fnames), ERROR_USEF_REP);
  refuse_if(!searched_coefficients() && !is_default_range(range_factors), ERROR_USEF_RNG);
  // Every NNLR prediction is w0 times a positive number: a w0 of 0 or below
  // fits nothing (LR refuses its logarithm when it fits).
  refuse_if(method == METHOD_NNLR && num_w0 && !(read_real(set_w0) > 0),
            "Cannot fit the NNLR model: the w0 given (\"" + set_w0 +
                "\") is not a positive number (give a positive w0)");
  if (!output.empty() && output.back() != '/') output += '/';
  check_grids(*this);
}

std::string Settings::d_method_warning() const {
  if (method != METHOD_D) return "";
  // Each as the option and the settings-file key that set it; a value equal
  // to the default was not given, or changes nothing.
  const std::pair<bool, const char*> settings[] = {
      {use_maternal, "--maternal (MATERNAL)"},
      {save_db, "--save-db (SAVE_DATABASES)"},
      {set_w0 != DEFAULT_SET_W0, "--w0 (W0)"},
      {set_delta != DEFAULT_SET_DELTA, "--delta (BG)"},
      {!factors.empty(), "--factor.cols (ADDITIONAL_FACTORS)"},
      {!fnames.empty(), "--factor.names (NAME_OF_ADDITIONAL_FACTORS)"},
      {verbose, "--verbose (VERBOSE)"},
  };
  std::string listed;
  for (const auto& [given, name] : settings)
    if (given) listed += (listed.empty() ? "" : ", ") + std::string(name);
  if (listed.empty()) return "";
  return "Warning: the d method writes the g file only and ignores these settings, which only "
         "LR and NNLR use: " + listed + ".\n";
}

}  // namespace quorv
