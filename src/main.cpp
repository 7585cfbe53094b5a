// Entry point: settings, input resolution and the per-pedigree loop.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "driver/input.h"
#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "methods/methods.h"
#include "reports/save.h"

namespace quorv {
namespace {

void analyse(int method, const std::string& path, Settings& settings) {
  switch (method) {
    case METHOD_LR: lr_method(path, settings); break;
    case METHOD_NNLR: nnlr_method(path, settings); break;
    default: calculate_coefficients(path, settings.get_dvalue(), settings); break;
  }
}

void run(int argc, char** argv) {
  Settings settings;
  settings.read_arguments(argc, argv);
  settings.check();
  std::cerr << settings.d_method_warning() << std::flush;

  const std::string input = check_file(argv[argc - 1]);
  const int method = settings.get_method();
  FILE_NAME = get_filename(input);
  const std::string folder = get_path(input);

  // Before any output exists, so that a refused input leaves nothing behind.
  std::vector<std::string> pedigrees;
  if (check_setfile(input, folder)) {
    SINGLE_PEDIGREE = false;
    for (const std::vector<std::string>& line : input_Smatrix(input, true))
      pedigrees.push_back(list_pedigree_path(folder, line[0]));
    check_list_names(input, folder);
  } else {
    pedigrees.push_back(input);
    check_pedigree_name(input, "");
  }
  check_log_name(settings, input, pedigrees);
  if (method != METHOD_D) output_header(settings);

  for (const std::string& path : pedigrees) {
    // Every pedigree of a list sees the same sequence of draws.
    random_generator.seed(static_cast<std::uint32_t>(settings.get_seed()));
    analyse(method, path, settings);
  }
  if (method != METHOD_D) close_table();

  if (settings.get_save_log()) save_log(settings, FILE_NAME + MM_FLAG);
  pequal(RULE_WIDTH, '=');
  std::cout << "Finish!\n" << std::flush;
  pequal(RULE_WIDTH, '=');
}

}  // namespace
}  // namespace quorv

int main(int argc, char** argv) {
  try {
    quorv::run(argc, argv);
  } catch (const quorv::HelpShown&) {
    return 0;
  } catch (const quorv::FatalError& e) {
    quorv::report_fatal(e);
    return 255;
  } catch (const std::bad_alloc&) {
    // A pedigree too large for the machine: the common form, not an abort.
    quorv::report_fatal(quorv::FatalError("ERROR: Not enough memory for this analysis.\n", true));
    return 255;
  }
  return 0;
}
