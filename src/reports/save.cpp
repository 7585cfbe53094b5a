#include "reports/save.h"

#include "driver/quorv.h"
#include "driver/settings.h"

namespace quorv {

void output_header(const Settings& settings) {
  const std::string method = settings.get_method() == 1 ? "LR" : "NNLR";
  throw_error("The " + method + " method is not available in this build");
}

void save_log(const Settings&, std::string) {
  throw_error("The run log is not available in this build");
}

}  // namespace quorv
