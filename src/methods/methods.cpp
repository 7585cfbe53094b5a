#include "methods/methods.h"

#include "driver/quorv.h"
#include "driver/settings.h"

namespace quorv {

void lr_method(std::string, Settings&) {
  throw_error("The LR method is not available in this build");
}

void nnlr_method(std::string, Settings&) {
  throw_error("The NNLR method is not available in this build");
}

void calculate_coefficients(std::string, double, const Settings&) {
  throw_error("The d method is not available in this build");
}

}  // namespace quorv
