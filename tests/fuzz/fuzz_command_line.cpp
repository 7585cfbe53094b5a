// The command-line reader and the checks. The input is the argument list, one
// argument per line; text before a first NUL byte is the settings file that
// every non-empty --config value is pointed at, so that no other file is read.
#include <algorithm>

#include "driver/input.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorv::fuzzing;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  std::string file;
  std::string line_part = bytes;
  if (nul != std::string::npos) {
    file = bytes.substr(0, nul);
    line_part = bytes.substr(nul + 1);
  }
  const std::string config = write_file(
      "settings.txt", reinterpret_cast<const std::uint8_t*>(file.data()), file.size());

  std::vector<std::string> args{"quorv"};
  std::size_t start = 0;
  while (start <= line_part.size()) {
    std::size_t end = std::min(line_part.find('\n', start), line_part.size());
    args.push_back(line_part.substr(start, end - start));
    start = end + 1;
  }
  const std::string prefix = "--config=";
  for (std::string& arg : args)
    if (arg.size() > prefix.size() && arg.compare(0, prefix.size(), prefix) == 0 &&
        arg.find('=', prefix.size()) == std::string::npos)
      arg = prefix + config;

  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  return guarded([&] {
    quorv::Settings settings;
    settings.read_arguments(static_cast<int>(argv.size()), argv.data());
    settings.check();
    quorv::get_path(args.back());
    quorv::get_filename(args.back());
  });
}
