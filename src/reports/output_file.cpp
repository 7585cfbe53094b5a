#include "reports/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "driver/interrupt.h"
#include "driver/quorv.h"

namespace quorv {
namespace save_detail {

namespace {

// Writes all of `bytes` to `fd`; false on any failure (a full disk, a file
// size limit).
bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// The name beside `path` made of its file name and `suffix`: the file name is
// cut where the whole would pass the longest name a folder may hold, so that
// a file of the longest name still gets its scratch and lock files.
std::string beside(const std::string& path, const std::string& suffix) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t room = NAME_MAX - suffix.size();
  const std::size_t name_length = std::min(path.size() - name_start, room);
  return path.substr(0, name_start + name_length) + suffix;
}

// The mode of the earlier regular file at `path`, or 0666 less the umask.
mode_t mode_for(const std::string& path) {
  struct stat earlier;
  if (::lstat(path.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode))
    return earlier.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string scratch_name(const std::string& path) { return beside(path, ".XXXXXX"); }

OutputFile::OutputFile(std::string final_path) : path(std::move(final_path)) {
  const mode_t mode = mode_for(path);
  scratch = scratch_name(path);
  {
    const DeadlySignalsHeld held;
    fd = ::mkostemp(scratch.data(), O_CLOEXEC);
    if (fd >= 0) signal_slot = remove_on_signal(scratch);
  }
  if (fd < 0) {
    scratch.clear();
    throw_error(ERROR_PATH);
  }
  if (::fchmod(fd, mode) != 0) {
    discard();
    throw_error(ERROR_PATH);
  }
}

OutputFile::~OutputFile() { discard(); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path(std::move(other.path)), scratch(std::exchange(other.scratch, {})),
      fd(std::exchange(other.fd, -1)), signal_slot(std::exchange(other.signal_slot, -1)),
      length(other.length), appending(std::exchange(other.appending, false)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    path = std::move(other.path);
    scratch = std::exchange(other.scratch, {});
    fd = std::exchange(other.fd, -1);
    signal_slot = std::exchange(other.signal_slot, -1);
    length = other.length;
    appending = std::exchange(other.appending, false);
  }
  return *this;
}

// A file not in place goes; one in place stays as far as it was written whole.
void OutputFile::discard() noexcept {
  if (appending) truncate_on_signal(-1, 0);
  appending = false;
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (!scratch.empty()) ::unlink(scratch.c_str());
  scratch.clear();
  forget_on_signal(signal_slot);
  signal_slot = -1;
}

void OutputFile::write(const std::string& bytes) {
  if (fd < 0) throw_error(ERROR_PATH);
  const bool in_place = scratch.empty();
  if (in_place && !appending) {
    truncate_on_signal(fd, length);
    appending = true;
  }
  if (!write_all(fd, bytes)) {
    // A part append is cut back; a scratch file goes whole.
    if (in_place) {
      [[maybe_unused]] const int cut = ::ftruncate(fd, length);
    }
    discard();
    throw_error(ERROR_PATH);
  }
  length += static_cast<std::int64_t>(bytes.size());
  if (appending) truncate_on_signal(fd, length);
}

void OutputFile::put_in_place() {
  if (scratch.empty()) return;
  if (std::rename(scratch.c_str(), path.c_str()) != 0) {
    discard();
    throw_error(ERROR_PATH);
  }
  scratch.clear();
  forget_on_signal(signal_slot);
  signal_slot = -1;
}

void OutputFile::close() {
  if (fd < 0) return;  // already closed, or discarded by a failure that ended the run
  const bool closed = ::close(fd) == 0;
  fd = -1;
  discard();
  if (!closed) throw_error(ERROR_PATH);
}

void replace_file(const std::string& path, const std::string& bytes) {
  OutputFile file(path);
  file.write(bytes);
  file.put_in_place();
  file.close();
}

WriterLock::~WriterLock() { release(); }

WriterLock::WriterLock(WriterLock&& other) noexcept
    : lock_path(std::exchange(other.lock_path, {})), fd(std::exchange(other.fd, -1)),
      signal_slot(std::exchange(other.signal_slot, -1)) {}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
  if (this != &other) {
    release();
    lock_path = std::exchange(other.lock_path, {});
    fd = std::exchange(other.fd, -1);
    signal_slot = std::exchange(other.signal_slot, -1);
  }
  return *this;
}

bool WriterLock::take(const std::string& path) {
  release();
  const std::string name = beside(path, ".lock");
  // The lock file is named for the undo as soon as it may have been created.
  const DeadlySignalsHeld signals_held;
  for (;;) {
    const int held = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (held < 0) throw_error(ERROR_PATH);
    if (::flock(held, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(held);
      if (error == EWOULDBLOCK) return false;
      throw_error(ERROR_PATH);
    }
    // A run that ended between the open and the flock removed the file that
    // was locked: only the file that still bears the name counts.
    struct stat locked, named;
    if (::fstat(held, &locked) == 0 && ::stat(name.c_str(), &named) == 0 &&
        locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
      fd = held;
      // A lock file is empty: one left by a killed run goes with this run's,
      // but a file of the user's that bears the name is only locked, never
      // removed.
      if (S_ISREG(locked.st_mode) && locked.st_size == 0) {
        lock_path = name;
        signal_slot = remove_on_signal(lock_path);
      }
      return true;
    }
    ::close(held);
  }
}

// The name goes while the lock is still held, so that a run waiting on this
// file sees that it is gone.
void WriterLock::release() noexcept {
  if (fd < 0) return;
  if (!lock_path.empty()) ::unlink(lock_path.c_str());
  forget_on_signal(signal_slot);
  signal_slot = -1;
  ::close(fd);
  fd = -1;
  lock_path.clear();
}

}  // namespace save_detail
}  // namespace quorv
