// The LR road of one small pedigree: preparation (log fitness, w0, the masks,
// the dam's coefficients, the d grid, factors, filtering, the variation
// checks), the regressor matrices, the fits over the grid, the bootstrap and
// the rows of the results table.
#include "driver/quorv.h"
#include "fuzz_support.h"
#include "methods/methods.h"
#include "reports/save.h"

namespace {

const quorv::fuzzing::OptionSets OPTION_SETS = {
    {},
    {"--maternal"},
    {"--ffa"},
    {"--fa"},
    {"--faffa", "--maternal"},
    {"--delta=0.5"},
    {"--delta=s"},
    {"--factor.cols=5", "--factor.names=x"},
    {"--factor.cols=5,6", "--factor.names=x,y", "--maternal"},
    {"--w0=1"},
    {"--genedrop=2"},
    {"--save-db", "--verbose"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorv::fuzzing;
  return on_pedigree(data, size, OPTION_SETS,
                     {"--lr", "--accuracy=0.1", "--seed=7", "--output=" + scratch_dir()},
                     [](const std::string& path, quorv::Settings& settings) {
                       quorv::FILE_NAME = "table";
                       quorv::random_generator.seed(7u);
                       quorv::output_header(settings);
                       quorv::lr_method(path, settings);
                     });
}
