// Writers of the result files.
#pragma once

#include <string>

namespace quorv {

class Settings;

// Creates the results table with its header and sets MM_FLAG.
void output_header(const Settings& settings);
// Writes the run log; `name` is the results table's name without folder and extension.
void save_log(const Settings& settings, std::string name);

}  // namespace quorv
