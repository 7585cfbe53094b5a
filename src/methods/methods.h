// Drivers of the analysis of one pedigree, one per method.
#pragma once

#include <string>

namespace quorv {

class Settings;

void lr_method(std::string path, Settings& settings);
void nnlr_method(std::string path, Settings& settings);
// The `d` method: the purged inbreeding coefficients for one d, written to the g file.
void calculate_coefficients(std::string path, double d, const Settings& settings);

}  // namespace quorv
