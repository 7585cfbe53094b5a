// One NNLR cycle on a small pedigree: the preparation, the regressor matrices
// and search spaces of the model and no-purging colonies, one employed,
// onlooker and scout phase of each with the convergence test, the refinement of
// their best sources and the summaries of the best sources.
#include <algorithm>

#include "driver/utils.h"
#include "fuzz_support.h"
#include "methods/abc.h"
#include "methods/abc_refine.h"
#include "pedigree/pedigree.h"

namespace {

using quorv::Matrix;

// The first input byte picks one of these ten option sets; each is followed by the accuracy and
// seed options of the call below.
const quorv::fuzzing::OptionSets OPTION_SETS = {
    {},
    {"--maternal"},
    {"--ffa"},
    {"--faffa", "--maternal"},
    {"--w0=b"},
    {"--delta=0.5"},
    {"--delta=s"},
    {"--factor.cols=5", "--factor.names=x"},
    {"--w0=1", "--factor.cols=5,6", "--factor.names=x,y"},
    {"--genedrop=2", "--fa"},
};

// The number of coefficients the model field searches: the widest row of the first matrix, or 0
// when there is none.
std::uint64_t widest_row(const std::vector<Matrix*>& matrices) {
  std::size_t widest = 0;
  if (!matrices.empty())
    for (const auto& row : *matrices.front()) widest = std::max(widest, row.size());
  return widest;
}

// The order a colony runs in: employed moves, onlooker choices, scouts for the sources left
// unchosen, then the convergence test.
void one_cycle(quorv::Hive& hive, const quorv::Field& field) {
  hive.employers(field);
  hive.onlookers();
  hive.scouts(field);
  hive.converges();
}

// The summaries over runs, with the colony's best source standing for two runs.
void summarise(const quorv::Hive& hive) {
  const std::vector<quorv::Nectar> runs(2, hive.get_best_source());
  quorv::nectar_sd(runs, quorv::nectar_mean(runs));
}

void nnlr_cycle(const std::string& path, quorv::Settings& settings) {
  const quorv::Model model = settings.get_model();
  // Only the IP model keeps the d of the settings; every other model is run at d = 0.
  if (model != quorv::IP) settings.set_d(0.0);
  quorv::Pedigree pedigree(path);
  pedigree.update(settings);
  const quorv::OwnedMatrices model_matrices(pedigree.matrix_of_factors(settings, model));
  const quorv::OwnedMatrices nopurging_matrices(
      pedigree.matrix_of_factors(settings, quorv::NO_PURGING));
  // Delta is read only when one was given; 0 otherwise, which the field takes as a delta not
  // given.
  const double delta =
      settings.get_num_delta() ? quorv::read_real(settings.get_set_delta()) : 0.0;
  quorv::Field model_field(pedigree.get_w0().estimate, delta, widest_row(model_matrices.get()),
                           settings);
  // The no-purging field is copied before the model field is narrowed, then gets its own one-value
  // d grid and, under an fa model, loses the leading terms that model drops.
  quorv::Field nopurging_field(model_field);
  nopurging_field.set_de_dimension({0.0});
  if (settings.get_fa_model()) nopurging_field.rm_fa_factors(model);
  if (model != quorv::IP) model_field.set_de_dimension({0.0});

  const double step = settings.get_accuracy();
  quorv::Hive model_hive(250, model_field, pedigree.get_fitness(), pedigree.get_g(),
                         model_matrices.get(), step);
  quorv::Hive nopurging_hive(250, nopurging_field, pedigree.get_fitness(), pedigree.get_g(),
                             nopurging_matrices.get(), step);
  one_cycle(model_hive, model_field);
  one_cycle(nopurging_hive, nopurging_field);
  // Each colony hands its data, the fit space of its field and the best source it evaluated; the
  // nesting ties the two fits together.
  quorv::refine_run(model_hive.data(), quorv::fit_space_of(model_field),
                    model_hive.best_evaluated(), nopurging_hive.data(),
                    quorv::fit_space_of(nopurging_field), nopurging_hive.best_evaluated(),
                    quorv::nesting_of(model, settings.get_fa_model()));
  summarise(model_hive);
  summarise(nopurging_hive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorv::fuzzing;
  return on_pedigree(data, size, OPTION_SETS, {"--accuracy=0.05", "--seed=7"},
                     [](const std::string& path, quorv::Settings& settings) {
                       // Reseeded for every input, so a finding replays with the same draws.
                       quorv::random_generator.seed(7u);
                       nnlr_cycle(path, settings);
                     });
}
