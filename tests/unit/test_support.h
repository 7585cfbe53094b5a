// Helpers shared by the unit tests.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include <system_error>

#include <gtest/gtest.h>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "../settings_args.h"
#include "pedigree/inbreeding.h"

namespace quorv::testing_support {

// Pedigree files of the fixture folder.
inline const std::string FIXTURES = std::string(QUORV_FIXTURES) + "/pedigrees/";

// Small pedigree tables whose coefficients are worked out by hand.
inline const PedigreeTable FULL_SIBS = {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2},
                                        {5, 3, 4}, {6, 3, 4}, {7, 5, 6}};
inline const PedigreeTable SELFING = {{1, 0, 0}, {2, 1, 1}, {3, 2, 2}};

// A scratch folder of this process, removed when the process ends. CTest runs
// every test in a process of its own, in parallel, so folders never clash.
inline const std::string& scratch_dir() {
  struct Scratch {
    std::string dir = ::testing::TempDir() + "quorv_" + std::to_string(::getpid()) + "/";
    Scratch() { std::filesystem::create_directories(dir); }
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  };
  static const Scratch scratch;
  return scratch.dir;
}

// Writes `bytes` to a file of the scratch folder and returns its path.
inline std::string write_file(const std::string& name, const std::string& bytes) {
  const std::string path = scratch_dir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A fresh, empty folder of the scratch folder, with its final '/'.
inline std::string fresh_folder(const std::string& name) {
  const std::string dir = scratch_dir() + name + "/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The bytes of a file; empty when it does not open.
inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stderr text of the fatal error that `call` ends with, or "" when it returns.
inline std::string fatal_text_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const FatalError& e) {
    return e.text;
  }
  return "";
}

// The fatal text of a write failure of `file`, for the reason as worded.
inline std::string write_failure_text(const std::string& file, const std::string& reason) {
  return "ERROR: " + ERROR_PATH + " (" + file + ": " + reason + ").\n";
}
inline const std::string NO_FOLDER = "No such file or directory";
inline const std::string TOO_LARGE =
    "File too large; it passes the file size limit, as set by ulimit -f";

// The fatal text of `write` under a file size limit (8 bytes unless given), so
// that writing beyond it fails as on a full disk.
inline std::string fatal_text_under_size_limit(const std::function<void()>& write,
                                               rlim_t bytes = 8) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit before = limit;
  limit.rlim_cur = bytes;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string text = fatal_text_of(write);
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  return text;
}

}  // namespace quorv::testing_support
