// Settings built from a command line, shared by the unit tests and the fuzz
// targets (which build without GoogleTest).
#pragma once

#include <string>
#include <vector>

#include "driver/settings.h"

namespace quorv::testing_support {

// The settings of the command line {"quorv", options..., input}, not yet checked.
inline Settings unchecked_settings(std::vector<std::string> options,
                                   const std::string& input = "ped.csv") {
  options.insert(options.begin(), "quorv");
  options.push_back(input);
  std::vector<char*> argv;
  for (std::string& option : options) argv.push_back(option.data());
  Settings settings;
  settings.read_arguments(static_cast<int>(argv.size()), argv.data());
  return settings;
}

// The same, validated as a run validates them.
inline Settings checked_settings(const std::vector<std::string>& options,
                                 const std::string& input = "ped.csv") {
  Settings settings = unchecked_settings(options, input);
  settings.check();
  return settings;
}

}  // namespace quorv::testing_support
