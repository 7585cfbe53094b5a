// The results table of the LR and NNLR methods: its header and the rows of
// every pedigree.
#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "pedigree/pedigree.h"
#include "reports/output_file.h"
#include "reports/save.h"
#include "statistics/regression.h"
#include "statistics/statistic.h"

namespace quorv {

using save_detail::Row;
using save_detail::RowLayout;

namespace {

// This run's table. Its header waits in a scratch file until the first
// pedigree's rows are added, so that an earlier table of that name stays as it
// was until they are complete: a run that fails before them (or is
// interrupted) leaves the last results. The file then stays open and every
// later pedigree's rows are appended. The lock is held from the header to the
// end of the table.
struct RunTable {
  save_detail::WriterLock lock;
  save_detail::OutputFile file;
};
// Empty when no table is open; released at exit on the fatal path too.
std::optional<RunTable> table;

// F·Fa, with the middle dot as UTF-8 (C2 B7).
const std::string FFA_LABEL = "b(F\xC2\xB7" "Fa)";

}  // namespace

std::vector<CoefficientLabel> coefficient_labels(const Settings& settings, Model model) {
  std::vector<CoefficientLabel> labels;
  if (model == BA || model == MX) labels.push_back({FFA_LABEL, FFA_LABEL});
  if (model == KV || model == MX) labels.push_back({"b(Fa)", "b(Fa)"});
  if (settings.get_use_maternal()) {
    const std::string dam_label = model == IP ? "b(gdam)" : "b(Fdam)";
    labels.push_back({dam_label, dam_label});
  }
  for (const std::string& name : settings.get_fnames()) labels.push_back({"b(" + name + ")", name});
  return labels;
}

void output_header(const Settings& settings) {
  const bool lr = settings.get_method() == METHOD_LR;
  const Model model = settings.get_model();
  Row header;
  header.text("Pedigree file").text("Analysis").text("d coefficient").text("RSS");
  if (lr)
    header.text("p-value (bootstrap)").text("p-value (F)").text("aR2").text("AICc");
  else
    header.text("AICc").text("p-value (bootstrap)");
  header.text(lr ? "ln(W0)" : "W0");
  if (settings.get_set_w0() == "a") header.text(lr ? "SD(lnW0)" : "SD(W0)");
  // A coefficient's label, then under LR its spread and t-test cells.
  const auto coefficient = [&header](const std::string& label, const std::string& bare,
                                     bool tested) {
    header.text(label);
    if (tested) header.text("SD[" + bare + "]").text("p-value (t)");
  };
  const std::string delta_label = model == IP ? "b(g)" : "b(F)";
  coefficient(delta_label, delta_label, lr && !isNumeric(settings.get_set_delta()));
  for (const CoefficientLabel& c : coefficient_labels(settings, model))
    coefficient(c.label, c.bare, lr);

  MM_FLAG = table_flag(settings);
  const std::string path = save_detail::table_name(settings);
  table.reset();
  save_detail::WriterLock lock;
  if (!lock.take(path))
    throw_error("The results table " + path +
                " is being written by another run: wait until that run ends, or give this run "
                "another output folder (--output / OUTPUT)");
  // A table that cannot be written ends the run now, not after the first analysis.
  save_detail::OutputFile file(path);
  file.write(header.joined() + "\n");
  table = RunTable{std::move(lock), std::move(file)};
}

void close_table() {
  if (!table) return;
  table->file.put_in_place();
  table->file.close();
  table.reset();
}

namespace save_detail {

std::string table_name(const Settings& settings) {
  return table_file_name(settings, MM_FLAG);
}

void append_rows(const std::vector<std::string>& rows) {
  assert(table && "rows follow the header of this run's table");
  std::string bytes;
  for (const std::string& row : rows) bytes += row + "\n";
  table->file.write(bytes);
  // The first rows bring the header into place; later ones are appended there.
  table->file.put_in_place();
}

RowLayout row_layout(const Settings& settings, const Pedigree& pedigree) {
  RowLayout layout;
  layout.name = pedigree.get_name();
  layout.model = settings.get_model();
  if (settings.get_fa_model()) layout.fa_terms = layout.model == MX ? 2 : 1;
  layout.w0 = pedigree.get_w0();
  layout.w0_spread = settings.get_method() == METHOD_LR ? !settings.get_num_w0()
                                                         : settings.get_set_w0() == "a";
  layout.num_delta = settings.get_num_delta();
  layout.delta_s = settings.get_set_delta() == "s";
  layout.spread_rows = settings.get_nruns() > 1;
  return layout;
}

}  // namespace save_detail

namespace {

Parameter first_param(const RegResults& fit) {
  return fit.params.empty() ? Parameter{} : fit.params.front();
}

// One LR row. `boot` is the bootstrap cell; `fa_blanks` empty cells stand
// for the Fa-based terms that the fit lacks.
std::string lr_row(const RowLayout& layout, const std::string& name, Model model,
                   const RegResults& fit, const save_detail::LrStats& stats,
                   const std::string& boot, std::size_t fa_blanks) {
  Row row;
  row.text(name).text(tr_model(model) + " model").num(fit.d).num(fit.RSS).text(boot);
  row.text(plimit(stats.p_F)).num(stats.aR2).num(stats.AICc).num(layout.w0.estimate);
  if (layout.w0_spread) row.num(layout.w0.std_dev);
  const Parameter p0 = first_param(fit);
  if (layout.num_delta) {
    row.num(-p0.estimate);
  } else {
    row.num(p0.estimate).num(p0.std_dev);
    if (layout.delta_s) row.blank(); else row.text(plimit(p0.p_value));
  }
  row.blank(3 * fa_blanks);
  for (std::size_t i = 1; i < fit.params.size(); ++i) {
    const Parameter& p = fit.params[i];
    row.num(p.estimate).num(p.std_dev).text(plimit(p.p_value));
  }
  return row.joined();
}

// One NNLR row. A spread row holds the spreads as they are and 0 in the w0
// spread column; a result row holds minus delta, the coefficient of g.
std::string nnlr_row(const RowLayout& layout, const std::string& name,
                     const std::string& analysis, const Nectar& source, bool spread,
                     const std::string& aicc, const std::string& boot, std::size_t fa_blanks) {
  Row row;
  row.text(name).text(analysis).num(source.d).num(source.RSS).text(aicc).text(boot);
  row.num(source.w0);
  if (layout.w0_spread) row.num(spread ? 0 : layout.w0.std_dev);
  row.num(spread ? source.delta : -source.delta).blank(fa_blanks);
  for (double b : source.factors) row.num(b);
  return row.joined();
}

}  // namespace

namespace save_detail {

std::vector<std::string> lr_rows(const RowLayout& layout, const RegResults& model_fit,
                                 const LrStats& model_stats, const RegResults& nopurging_fit,
                                 const LrStats& nopurging_stats, double p_boot,
                                 bool write_model_row) {
  std::vector<std::string> rows;
  if (write_model_row)
    rows.push_back(lr_row(layout, layout.name, layout.model, model_fit, model_stats,
                          num_text(p_boot), 0));
  rows.push_back(lr_row(layout, write_model_row ? "" : layout.name, NO_PURGING, nopurging_fit,
                        nopurging_stats, "", layout.fa_terms));
  return rows;
}

std::vector<std::string> nnlr_rows(const RowLayout& layout, const Nectar& model_result,
                                   const Nectar& nopurging_result, const Nectar& model_spread,
                                   const Nectar& nopurging_spread, double model_AICc,
                                   double nopurging_AICc, double p_boot) {
  std::vector<std::string> rows;
  if (!layout.delta_s) {
    rows.push_back(nnlr_row(layout, layout.name, tr_model(layout.model) + " model", model_result,
                            false, num_text(model_AICc), num_text(p_boot), 0));
    if (layout.spread_rows)
      rows.push_back(nnlr_row(layout, "", "SD", model_spread, true, "", "", 0));
  }
  rows.push_back(nnlr_row(layout, layout.delta_s ? layout.name : "",
                          tr_model(NO_PURGING) + " model", nopurging_result, false,
                          num_text(nopurging_AICc), "", layout.fa_terms));
  if (layout.spread_rows)
    rows.push_back(nnlr_row(layout, "", "SD", nopurging_spread, true, "", "", layout.fa_terms));
  return rows;
}

}  // namespace save_detail

namespace {

// F-test p-value, adjusted R² and AICc of a fit without intercept.
save_detail::LrStats lr_stats(const std::vector<double>& y, double RSS, std::uint64_t n,
                              std::uint64_t k, Model model) {
  save_detail::LrStats stats;
  stats.p_F = p_valF(F(y, RSS, n, k, true, model), n, k, model);
  stats.aR2 = R2c(R2(RSS, y, true), n, k, true, model);
  stats.AICc = AIC(RSS, n, k, true, model);
  return stats;
}

// The bootstrap's regressor rows: the design without its g column when delta
// is estimated; with a known delta the design holds the extra regressors only.
Matrix extra_regressors(const Matrix& X, bool num_delta) {
  if (num_delta) return X;
  Matrix rows;
  rows.reserve(X.size());
  for (const std::vector<double>& x : X)
    rows.emplace_back(x.empty() ? x.begin() : x.begin() + 1, x.end());
  return rows;
}

// The coefficients of a fit after its first, which go with its extra regressors.
std::vector<double> extra_coefficients(const RegResults& fit) {
  std::vector<double> b;
  for (std::size_t i = 1; i < fit.params.size(); ++i) b.push_back(fit.params[i].estimate);
  return b;
}

// The parameters a fit counts: one per entry of its params, at least one.
std::uint64_t lr_count(const RegResults& fit) {
  return fit.params.empty() ? 1 : fit.params.size();
}

// A fit's prediction for the bootstrap: `sign` turns a known delta, stored as
// itself, into the coefficient of g.
PredictionTerms lr_terms(const RegResults& fit, double w0, double sign, bool num_delta) {
  return {w0, sign * first_param(fit).estimate, extra_coefficients(fit),
          extra_regressors(fit.X, num_delta)};
}

}  // namespace

void save_lr(const Pedigree& pedigree, const RegResults& model_fit,
             const RegResults& nopurging_fit, const Settings& settings, bool write_model_row) {
  const Model model = settings.get_model();
  const Parameter w0 = pedigree.get_w0();
  std::vector<double> y = pedigree.get_fitness();
  for (double& value : y) value -= w0.estimate;
  const std::uint64_t n = y.size();
  const bool num_delta = settings.get_num_delta();
  // Coefficients of g: a known delta is stored as itself, so it is negated.
  const double sign = num_delta ? -1 : 1;
  const PredictionTerms model_terms = lr_terms(model_fit, w0.estimate, sign, num_delta);

  const save_detail::LrStats model_stats =
      lr_stats(y, model_fit.RSS, n, lr_count(model_fit), model);
  // The last draws of the generator for this pedigree, before anything is written.
  const double p_boot =
      model == NO_PURGING
          ? 1
          : bootstrap_pvalue(settings, pedigree, model_fit.d, model_terms,
                             lr_terms(nopurging_fit, w0.estimate, sign, num_delta));
  const save_detail::LrStats nopurging_stats =
      lr_stats(y, nopurging_fit.RSS, n, lr_count(nopurging_fit), NO_PURGING);

  // The database comes first, so that the table holds rows only of pedigrees
  // whose files are complete; it draws nothing from the generator.
  if (settings.get_save_db()) save_database(pedigree, settings, model_fit.d);
  save_detail::append_rows(
      save_detail::lr_rows(save_detail::row_layout(settings, pedigree), model_fit, model_stats,
                           nopurging_fit, nopurging_stats, p_boot, write_model_row));
  if (settings.get_verbose())
    print_summary(settings, pedigree, model_fit.d, -model_terms.c, model_terms.b,
                  model_stats.AICc, p_boot);
}

namespace {

// Parameters a colony searches: its coefficients, w0 under "b", delta unless
// held at a number (the number 0 leaves it searched).
std::uint64_t nnlr_count(const Nectar& result, const Settings& settings) {
  return result.factors.size() + (settings.get_set_w0() == "b" ? 1 : 0) +
         (settings.searched_delta() ? 1 : 0);
}

PredictionTerms nnlr_terms(const Nectar& result) {
  return {result.w0, result.delta, result.factors, result.factor_rows};
}

}  // namespace

void save_nnlr(const Pedigree& pedigree, Nectar model_result, Nectar nopurging_result,
               Nectar model_spread, Nectar nopurging_spread, const Settings& settings) {
  const Model model = settings.get_model();
  const std::uint64_t n = pedigree.get_fitness().size();
  const double model_AICc =
      AIC(model_result.RSS, n, nnlr_count(model_result, settings), true, model);
  const double nopurging_AICc =
      AIC(nopurging_result.RSS, n, nnlr_count(nopurging_result, settings), true, NO_PURGING);
  // The last draws of the generator for this pedigree, before anything is written.
  // A model no better than the no-purging fit (one whose range keeps it from
  // being that fit) has nothing to test.
  const double p_boot = model == NO_PURGING ||
                                no_better_than_nopurging(model_result.RSS, nopurging_result.RSS)
                            ? 1
                            : bootstrap_pvalue(settings, pedigree, model_result.d,
                                               nnlr_terms(model_result),
                                               nnlr_terms(nopurging_result));

  if (settings.get_save_db()) save_database(pedigree, settings, model_result.d);
  save_detail::append_rows(
      save_detail::nnlr_rows(save_detail::row_layout(settings, pedigree), model_result,
                             nopurging_result, model_spread, nopurging_spread, model_AICc,
                             nopurging_AICc, p_boot));
  if (settings.get_verbose()) {
    const double delta =
        settings.get_set_delta() == "s" ? nopurging_result.delta : model_result.delta;
    print_summary(settings, pedigree, model_result.d, delta, model_result.factors, model_AICc,
                  p_boot);
  }
}

}  // namespace quorv
