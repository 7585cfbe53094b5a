// The settings-file reader, then the derived grids and the checks, on any file.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorv::fuzzing;
  const std::string path = write_file("settings.txt", data, size);
  return guarded([&] { quorv::testing_support::checked_settings({"--config=" + path}, "ped.csv"); });
}
