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
#include <cstring>
#include <optional>
#include <utility>

#include "driver/interrupt.h"
#include "driver/quorv.h"

namespace quorv {
namespace save_detail {

namespace {

// Writes all of `bytes` to `fd`; false on any failure (a full disk, a file
// size limit), with errno set.
bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = ENOSPC;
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

// The folder that holds `path`, as the system takes it and as a message names it.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string folder_words(const std::string& folder) {
  return folder == "." ? "working folder" : "folder " + folder;
}

bool folder_writable(const std::string& folder) {
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The owner of a sticky folder, where only it, an entry's owner and root may
// rename over an entry; nothing for another folder.
std::optional<uid_t> sticky_owner(const std::string& folder) {
  struct stat held;
  if (::stat(folder.c_str(), &held) != 0 || !(held.st_mode & S_ISVTX)) return std::nullopt;
  return held.st_uid;
}

// What the one-step replacement needs, where a lack of it is the cause of `error`.
std::string replacement_need(const std::string& path, int error, bool appending) {
  const std::string folder = folder_of(path);
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      if (!folder_writable(folder))
        return "the " + folder_words(folder) + " is not writable, and a file is replaced by a new "
               "copy written beside it, never in place";
      if (sticky_owner(folder))
        return "in the sticky " + folder_words(folder) +
               " only the file's owner, the folder's owner or root may replace it";
      return "";
    case ENOSPC:
    case EDQUOT: {
      // Rows appended in place need no room for a copy; a new file has no earlier one.
      struct stat earlier;
      if (appending || ::lstat(path.c_str(), &earlier) != 0) return "";
      return "the new copy is written whole beside the earlier file before it replaces it, "
             "so it needs room of its own";
    }
    case EFBIG: return "it passes the file size limit, as set by ulimit -f";
    case EISDIR: return "a folder bears the file's name";
    default: return "";
  }
}

// 0666 less the umask: the mode of a new file.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Gives the new file the owner and group of the earlier one where the process
// may (root may give both, a member of the group the group alone); a refusal
// leaves the file this process's.
void keep_owner(int fd, const struct stat& earlier) {
  if (::fchown(fd, earlier.st_uid, earlier.st_gid) == 0) return;
  [[maybe_unused]] const int group_kept = ::fchown(fd, static_cast<uid_t>(-1), earlier.st_gid);
}

// What a file of `mode` is, where an output may not take its place: a
// device or a socket is no file of results, and root would replace /dev/null
// itself. Nothing for any other kind.
const char* unreplaceable_kind(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return nullptr;
}

}  // namespace

std::string scratch_name(const std::string& path) { return beside(path, ".XXXXXX"); }

std::optional<struct stat> replaceable_file(const std::string& path) {
  struct stat earlier;
  const bool exists = ::lstat(path.c_str(), &earlier) == 0;
  if (!exists && errno != ENOENT) write_failure(path, errno);
  if (!exists) return std::nullopt;
  if (S_ISDIR(earlier.st_mode)) write_failure(path, EISDIR);
  // The folder exists: the cause is the node alone.
  if (const char* kind = unreplaceable_kind(earlier.st_mode))
    throw_error("Cannot write the output file " + path + ": " + kind +
                " sits at that name, and an output never replaces one; give this run another "
                "output folder (--output / OUTPUT)");
  // The new file is written beside the earlier one, then renamed over it.
  const std::string folder = folder_of(path);
  if (!folder_writable(folder) && (errno == EACCES || errno == EROFS)) write_failure(path, errno);
  const bool own = earlier.st_uid == ::geteuid();
  // A sticky folder's rule holds for a link or a FIFO too: said now rather
  // than after the analysis.
  const std::optional<uid_t> sticky = sticky_owner(folder);
  if (!own && ::geteuid() != 0 && sticky && *sticky != ::geteuid()) write_failure(path, EPERM);
  if (!S_ISREG(earlier.st_mode)) return std::nullopt;
  // A file the user has made read-only is kept, even where the folder would
  // let it be replaced; so is another user's file that this user may not write.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
    throw_error(ERROR_PATH + " (" + path +
                (own ? ": the file is write-protected, so it is kept; make it writable (chmod u+w) "
                       "or move it away to have it replaced)"
                     : ": the file is another user's and not writable for you, so it is kept; "
                       "give this run another output folder (--output / OUTPUT), or move the "
                       "file away or have its owner make it writable)"));
  return earlier;
}

OutputFile::OutputFile(std::string final_path) : path(std::move(final_path)) {
  const std::optional<struct stat> earlier = replaceable_file(path);
  const bool regular = earlier.has_value();
  scratch = scratch_name(path);
  {
    const DeadlySignalsHeld held;
    fd = ::mkostemp(scratch.data(), O_CLOEXEC);
    if (fd >= 0) signal_slot = remove_on_signal(scratch);
  }
  if (fd < 0) {
    const int error = errno;
    scratch.clear();
    write_failure(path, error);
  }
  if (regular) keep_owner(fd, *earlier);
  // Never the setuid, setgid or sticky bit: the file may now have another owner.
  if (::fchmod(fd, regular ? earlier->st_mode & 0777 : new_file_mode()) != 0) {
    const int error = errno;
    discard();
    write_failure(path, error);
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
  if (fd < 0) write_failure(path, EBADF);
  const bool in_place = scratch.empty();
  if (in_place && !appending) {
    truncate_on_signal(fd, length);
    appending = true;
  }
  if (!write_all(fd, bytes)) {
    const int error = errno;
    // A part append is cut back; a scratch file goes whole.
    if (in_place) {
      [[maybe_unused]] const int cut = ::ftruncate(fd, length);
    }
    discard();
    write_failure(path, error, in_place);
  }
  length += static_cast<std::int64_t>(bytes.size());
  if (appending) truncate_on_signal(fd, length);
}

void OutputFile::put_in_place() {
  if (scratch.empty()) return;
  if (std::rename(scratch.c_str(), path.c_str()) != 0) {
    const int error = errno;
    discard();
    write_failure(path, error);
  }
  scratch.clear();
  forget_on_signal(signal_slot);
  signal_slot = -1;
}

void OutputFile::close() {
  if (fd < 0) return;  // already closed, or discarded by a failure that ended the run
  const bool closed = ::close(fd) == 0;
  const int error = errno;
  fd = -1;
  discard();
  if (!closed) write_failure(path, error);
}

void write_failure(const std::string& path, int error, bool appending) {
  const std::string need = replacement_need(path, error, appending);
  throw_error(ERROR_PATH + " (" + path + ": " + std::strerror(error) +
              (need.empty() ? "" : "; " + need) + ")");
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

namespace {

// `what` says what is at the lock's name and what the user may do about it.
[[noreturn]] void lock_refused(const std::string& name, const std::string& path,
                               const std::string& what) {
  throw_error("The lock file " + name + ", which keeps " + path + " to one run, " + what +
              ", or give this run another output folder (--output / OUTPUT)");
}

// The lock file `name` opened read-write, created where there is none; -1
// with errno set when it does not open. A new lock file is readable by
// everyone whatever the umask (it holds nothing): another user's run must
// open it to see that the lock is held.
int open_or_create_lock(const std::string& name) {
  for (;;) {
    const int created =
        ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (created >= 0) {
      // The umask's bits stay (a group may need to write it, as flock over
      // NFS does), with read for everyone added.
      struct stat made;
      if (::fstat(created, &made) == 0)
        [[maybe_unused]] const int readable = ::fchmod(created, (made.st_mode & 0777) | 0444);
      return created;
    }
    if (errno != EEXIST) return -1;
    const int opened = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // Gone since: the run that held it has let it go.
    if (opened >= 0 || errno != ENOENT) return opened;
  }
}

// Opens the lock file `name` of `path`, creating it where there is none: read-
// write, or read-only where the file is another user's (flock needs no more).
int open_lock(const std::string& name, const std::string& path) {
  struct stat named;
  const bool exists = ::lstat(name.c_str(), &named) == 0;
  if (exists && S_ISLNK(named.st_mode))
    lock_refused(name, path, "is a symbolic link, which a lock never follows: move it away");
  if (exists && S_ISDIR(named.st_mode)) lock_refused(name, path, "is a folder: move it away");
  int held = open_or_create_lock(name);
  if (held >= 0) return held;
  const int error = errno;
  if (error == EACCES || error == EROFS) {
    held = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (held >= 0) return held;
  }
  if (::lstat(name.c_str(), &named) == 0)
    lock_refused(name, path,
                 std::string("cannot be opened (") + std::strerror(error) +
                     "): once no run is writing " + path + ", have the lock's owner remove it");
  write_failure(path, error);
}

}  // namespace

bool WriterLock::take(const std::string& path) {
  release();
  const std::string name = beside(path, ".lock");
  // The lock file is named for the undo as soon as it may have been created.
  const DeadlySignalsHeld signals_held;
  for (;;) {
    const int held = open_lock(name, path);
    if (::flock(held, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(held);
      if (error == EWOULDBLOCK) return false;
      write_failure(path, error);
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
// file sees that it is gone. A folder that forbids it (another user's lock in
// a sticky folder) keeps the empty file for the next run to take over.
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
