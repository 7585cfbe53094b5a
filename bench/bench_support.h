// Shared by the benchmarks: a stage run in a forked child, so that its peak
// resident size (ru_maxrss from wait4) is its own, and the report line.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/quorv.h"

namespace quorv::bench {

using Clock = std::chrono::steady_clock;

struct Measure {
  double seconds = 0;
  double work = 0;          // units of the stage's throughput
  double checksum = 0;      // a sum of the result, to compare runs and builds
  double extra = 0;         // a stage's own figure (cycles, a share of time)
  double part_seconds = 0;  // a timed part of the stage (the colonies of NNLR)
  double extra_seconds = 0;  // another timed part (the refinement of NNLR)
};

struct Outcome {
  Measure m;
  double peak_mb = 0;
  bool ok = false;
};

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename Stage>
Outcome in_child(Stage stage) {
  int fd[2];
  if (pipe(fd) != 0) return {};
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fd[0]);
    close(fd[1]);
    return {};
  }
  if (pid == 0) {
    close(fd[0]);
    Measure m{};
    try {
      m = stage();
    } catch (const FatalError& e) {
      std::fprintf(stderr, "%s", e.text.c_str());
      _exit(1);
    }
    const ssize_t written = write(fd[1], &m, sizeof m);
    _exit(written == static_cast<ssize_t>(sizeof m) ? 0 : 1);
  }
  close(fd[1]);
  Outcome out;
  const bool got = read(fd[0], &out.m, sizeof out.m) == static_cast<ssize_t>(sizeof out.m);
  close(fd[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  out.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  out.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return out;
}

// One line: pedigree, stage, time, peak RSS, throughput in `unit` per second
// (none when unit is null), then the checksum.
inline void report(const char* pedigree, const char* stage, const Outcome& out, const char* unit) {
  if (!out.ok) {
    std::printf("%-9s %-30s failed\n", pedigree, stage);
    return;
  }
  std::printf("%-9s %-30s %9.3f s %9.1f MB", pedigree, stage, out.m.seconds, out.peak_mb);
  if (unit != nullptr && out.m.seconds > 0)
    std::printf("   %10.3g %s/s", out.m.work / out.m.seconds, unit);
  std::printf("   sum %.10g\n", out.m.checksum);
}

// The largest pedigree to run, from the option --max=N (all when absent), and
// where `seed` is given, the generator seed of the pedigrees from --seed=N (as
// it was when absent); false on anything else, after the usage line on stderr.
inline bool parse_max(int argc, char** argv, const char* program, std::uint64_t& max_n,
                      std::uint32_t* seed = nullptr) {
  max_n = UINT64_MAX;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--max=", 0) == 0) {
      max_n = std::strtoull(arg.c_str() + 6, nullptr, 10);
    } else if (seed != nullptr && arg.rfind("--seed=", 0) == 0) {
      *seed = static_cast<std::uint32_t>(std::strtoul(arg.c_str() + 7, nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: %s [--max=N]%s\n", program, seed ? " [--seed=N]" : "");
      return false;
    }
  }
  return true;
}

// A fresh folder for the generated pedigrees; empty when none can be made.
inline std::string scratch_folder() {
  char dir_template[] = "/tmp/quorv_bench_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  return dir == nullptr ? "" : dir;
}

}  // namespace quorv::bench
