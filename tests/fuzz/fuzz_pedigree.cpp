// The pedigree reader with the engines behind it: identity coding, F, Ballou's
// Fa, g for one d and a gene drop of a few replicates, as the d method runs
// them, down to its g file.
#include "fuzz_support.h"
#include "methods/methods.h"

namespace {

const quorv::fuzzing::OptionSets OPTION_SETS = {
    {"--d=0"}, {"--d=0.25"}, {"--d=0.5"}, {"--d=0.25", "--genedrop=3"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorv::fuzzing;
  return on_pedigree(data, size, OPTION_SETS, {"--output=" + scratch_dir()},
                     [](const std::string& path, const quorv::Settings& settings) {
                       quorv::calculate_coefficients(path, settings.get_dvalue(), settings);
                     });
}
