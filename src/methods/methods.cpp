#include "methods/methods.h"

#include <utility>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "pedigree/pedigree.h"
#include "reports/save.h"

namespace quorv {

void lr_method(std::string, Settings&) {
  throw_error("The LR method is not available in this build");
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
