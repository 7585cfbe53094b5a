#include "driver/interrupt.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace quorv {

namespace {

// The handler reads only this fixed storage, never the heap: it may run in the
// middle of an allocation. A slot's path is complete before its flag is set,
// and the flag is cleared before the path changes.
constexpr int SLOTS = 4;
char slot_path[SLOTS][PATH_MAX];
volatile std::sig_atomic_t slot_used[SLOTS] = {};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free,
              "the handler reads these without a lock");
std::atomic<int> table_fd{-1};
std::atomic<std::int64_t> table_length{0};

// Signals whose default action ends the process. SIGABRT is among them so that
// an exception that nothing catches (std::terminate) cleans up as well.
constexpr int DEADLY[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,
                          SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGABRT};

sigset_t deadly_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : DEADLY) sigaddset(&set, signal);
  return set;
}

// Only async-signal-safe calls: ftruncate, unlink, sigaction, raise.
void undo_and_die(int signal) {
  const int fd = table_fd.load();
  if (fd >= 0) {
    // The result is of no use here: the process ends either way.
    [[maybe_unused]] const int cut = ::ftruncate(fd, table_length.load());
  }
  for (int i = 0; i < SLOTS; ++i)
    if (slot_used[i]) ::unlink(slot_path[i]);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // Delivered with its default action as soon as the handler returns.
  ::raise(signal);
}

}  // namespace

void install_signal_cleanup() {
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = undo_and_die;
  // One undo at a time: every deadly signal waits while the handler runs.
  action.sa_mask = deadly_set();
  for (int signal : DEADLY) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

DeadlySignalsHeld::DeadlySignalsHeld() {
  const sigset_t deadly = deadly_set();
  ::sigprocmask(SIG_BLOCK, &deadly, &before);
}

DeadlySignalsHeld::~DeadlySignalsHeld() { ::sigprocmask(SIG_SETMASK, &before, nullptr); }

int remove_on_signal(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < SLOTS; ++i) {
    if (slot_used[i]) continue;
    std::memcpy(slot_path[i], path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot_used[i] = 1;
    return i;
  }
  return -1;
}

void forget_on_signal(int slot) {
  if (slot >= 0 && slot < SLOTS) slot_used[slot] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void truncate_on_signal(int fd, std::int64_t length) {
  // The length first: the handler may run between the two stores.
  if (fd >= 0) table_length.store(length);
  table_fd.store(fd);
}

}  // namespace quorv
