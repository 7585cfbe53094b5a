// The process-wide variables and the fatal-error path.
#include <iostream>

#include "driver/quorv.h"

namespace quorv {

std::string FILE_NAME;
std::string MM_FLAG;
bool SINGLE_PEDIGREE = true;
// Starts from 5489, the usual MT19937 default seed, so any draw made before a reseed repeats from
// run to run.
Mt19937 random_generator(5489u);

void pequal(short n, char c) {
  for (short i = 0; i < n; ++i) std::cout << c;
  std::cout << '\n' << std::flush;
}

void throw_error(const std::string& message) {
  // Callers pass the bare message: the "ERROR: " prefix and the final ".\n" are added here.
  throw FatalError("ERROR: " + message + ".\n", true);
}

void fatal_text(const std::string& err_text, bool with_rules) {
  throw FatalError(err_text, with_rules);
}

void fatal_report(const std::string& out_text) { throw FatalError(out_text, true, true); }

void report_fatal(const FatalError& e) {
  // pequal always writes to stdout, so the rules land there even when the text goes to stderr.
  if (e.ruled) pequal(RULE_WIDTH, '=');
  (e.to_stdout ? std::cout : std::cerr) << e.text << std::flush;
  if (e.ruled) pequal(RULE_WIDTH, '=');
}

}  // namespace quorv
