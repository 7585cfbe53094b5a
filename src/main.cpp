// Entry point: settings, input resolution and the per-pedigree loop.
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/input.h"
#include "driver/interrupt.h"
#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "methods/methods.h"
#include "reports/save.h"

namespace quorv {
namespace {

void analyse(int method, PedigreeFile pedigree, Settings& settings) {
  switch (method) {
    case METHOD_LR: lr_method(std::move(pedigree), settings); break;
    case METHOD_NNLR: nnlr_method(std::move(pedigree), settings); break;
    default: calculate_coefficients(std::move(pedigree), settings.get_dvalue(), settings); break;
  }
}

void run(int argc, char** argv) {
  install_signal_cleanup();
  Settings settings;
  settings.read_arguments(argc, argv);
  settings.check();
  std::cerr << settings.d_method_warning() << std::flush;

  // Read once: the list test and the pedigree reader see the same bytes.
  PedigreeFile input = read_input(argv[argc - 1]);
  const int method = settings.get_method();
  FILE_NAME = get_filename(input.path);
  const std::string folder = list_folder(input);

  // Before any output exists, so that a refused input leaves nothing behind.
  const std::optional<std::vector<ListLine>> list = pedigree_list(input, folder);
  std::vector<std::string> pedigrees;
  if (list) {
    SINGLE_PEDIGREE = false;
    check_list_names(input.path, *list);
    for (const ListLine& line : *list) pedigrees.push_back(line.pedigree);
  } else {
    check_pedigree_name(input.path, "");
    pedigrees.push_back(input.path);
  }
  const std::vector<std::string> later_outputs =
      check_output_names(settings, input.path, pedigrees);
  if (method != METHOD_D) output_header(settings);
  check_replaceable(later_outputs);

  for (const std::string& path : pedigrees) {
    // Every pedigree of a list sees the same sequence of draws.
    random_generator.seed(static_cast<std::uint32_t>(settings.get_seed()));
    analyse(method, SINGLE_PEDIGREE ? std::move(input) : PedigreeFile(path), settings);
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
