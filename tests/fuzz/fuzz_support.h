// Helpers of the fuzz targets. Each target turns the ways a run ends on bad
// input (a FatalError, or the help) into a normal return, so that only a
// crash, a sanitizer report, a leak or a hang counts as a finding.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "../settings_args.h"

namespace quorv::fuzzing {

// A scratch folder of this process, removed when it ends normally.
inline const std::string& scratch_dir() {
  struct Scratch {
    std::string dir;
    Scratch() {
      std::error_code ec;
      dir = (std::filesystem::temp_directory_path(ec) /
             ("quorv_fuzz_" + std::to_string(::getpid())))
                .string() +
            "/";
      std::filesystem::create_directories(dir, ec);
    }
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  };
  static const Scratch scratch;
  return scratch.dir;
}

// Writes the bytes to a file of the scratch folder and returns its path.
inline std::string write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = scratch_dir() + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

// Runs `call`; the fatal ends of a run are ordinary outcomes here.
template <class Call>
int guarded(Call call) {
  try {
    call();
  } catch (const FatalError&) {
  } catch (const HelpShown&) {
  }
  return 0;
}

using OptionSets = std::vector<std::vector<std::string>>;

// The analysis targets: the first byte of an input picks one of the option
// sets, the rest is the pedigree file. `analyse` gets the file's path and the
// checked settings of the set followed by `common`.
template <class Analyse>
int on_pedigree(const std::uint8_t* data, std::size_t size, const OptionSets& sets,
                const std::vector<std::string>& common, Analyse analyse) {
  const std::size_t choice = size == 0 ? 0 : data[0] % sets.size();
  const std::string path = size == 0 ? write_file("ped.csv", data, 0)
                                     : write_file("ped.csv", data + 1, size - 1);
  std::vector<std::string> options = sets[choice];
  options.insert(options.end(), common.begin(), common.end());
  return guarded([&] {
    Settings settings = testing_support::checked_settings(options, path);
    analyse(path, settings);
  });
}

}  // namespace quorv::fuzzing
