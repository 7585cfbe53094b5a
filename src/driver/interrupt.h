// What a signal that ends the run undoes before the process dies: the output
// files under way are known here, so that an interrupted run leaves no scratch
// file, no lock file and no half-written rows behind.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

namespace quorv {

// Installs the undo step for the signals whose default action ends the
// process (those ignored at start stay ignored, as under nohup), and ignores
// SIGXFSZ, so that a file size limit makes a write fail like a full disk
// instead of killing the run. The signal then ends the process as it would
// have: the exit status is unchanged.
void install_signal_cleanup();

// Holds the deadly signals back for its lifetime, so that a file is created
// and named for the undo in one step: a signal that comes meanwhile is
// delivered when the scope ends.
class DeadlySignalsHeld {
 public:
  DeadlySignalsHeld();
  ~DeadlySignalsHeld();
  DeadlySignalsHeld(const DeadlySignalsHeld&) = delete;
  DeadlySignalsHeld& operator=(const DeadlySignalsHeld&) = delete;

 private:
  sigset_t before;
};

// A file that a signal removes until forget_on_signal(slot). Returns the slot,
// or -1 when the path is too long to keep (it could not be created either).
int remove_on_signal(const std::string& path);
void forget_on_signal(int slot);

// The file behind `fd` is cut back to `length` bytes by a signal: the table
// keeps whole pedigrees only. A negative fd stops it.
void truncate_on_signal(int fd, std::int64_t length);

}  // namespace quorv
