#include "methods/methods.h"

#include <utility>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "pedigree/pedigree.h"
#include "reports/save.h"
#include "statistics/regression.h"
#include "statistics/statistic.h"

namespace quorv {

namespace {

// The fits of one list of regressor matrices, which are released afterwards.
std::vector<RegResults> fit_and_release(const Pedigree& pedigree, std::vector<Matrix*> matrices,
                                        const Settings& settings) {
  std::vector<RegResults> fits = m_regression(pedigree, matrices, settings);
  kill_pMatrix(matrices);
  return fits;
}

}  // namespace

void lr_method(std::string path, Settings& settings) {
  // The model as chosen: the preparation may turn IP into the no-purging model.
  const Model model = settings.get_model();
  Pedigree pedigree(std::move(path));
  pedigree.update(settings);
  const bool write_model_row = settings.get_set_delta() != "s";

  std::vector<Matrix*> matrices = pedigree.matrix_of_factors(settings, model);
  RegResults model_fit;
  RegResults nopurging_fit;
  if (isNumeric(settings.get_set_delta()) && matrices.empty()) {
    // A known delta and nothing else to fit: scan the d grid.
    regression_nofactors(pedigree, model_fit, nopurging_fit,
                         read_real(settings.get_set_delta()), model);
  } else {
    const std::vector<RegResults> fits = fit_and_release(pedigree, matrices, settings);
    if (settings.get_fa_model()) {
      // The comparison fit leaves the Fa-based terms out.
      nopurging_fit =
          fit_and_release(pedigree, pedigree.matrix_of_factors(settings, NO_PURGING), settings)
              .front();
    } else {
      nopurging_fit = fits.front();
    }
    model_fit = model == IP ? fits[best_stat_row(fits, true)] : fits.front();
  }

  save_lr(pedigree, model_fit, nopurging_fit, settings, write_model_row);
  if (settings.get_save_db()) save_database(pedigree, settings, model_fit.d);
}

void nnlr_method(std::string, Settings&) {
  throw_error("The NNLR method is not available in this build");
}

void calculate_coefficients(std::string path, double d, const Settings& settings) {
  // Read as built, not prepared: the g file covers every individual of the file.
  const Pedigree pedigree(std::move(path));
  save_g(settings, pedigree, d);
}

}  // namespace quorv
