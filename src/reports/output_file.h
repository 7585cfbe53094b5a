// Output files that take the place of their final name in one step, and the
// lock that keeps a file to one writer.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quorv {
namespace save_detail {

// A file written under a scratch name beside its final name, then renamed over
// it: until then an earlier file of that name stays as it was, and a symlink or
// a FIFO there is replaced by the file, never written through. The file gets
// the permission bits (never setuid, setgid or sticky) and, where the process
// may give them, the owner and group of the earlier regular file of its name;
// a new file gets 0666 less the umask. Every failure ends the run with
// ERROR_PATH followed by the file's name and the reason; a file not yet in
// place is removed then, and also when a signal ends the run.
class OutputFile {
 public:
  // Creates the scratch file beside `path`, which the system names so that no
  // file of the user's is ever taken. Refuses at once an earlier regular file
  // that this process may not write (it stays as it is), a folder, a device
  // or a socket at the name, and a folder in which no file can be created.
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Adds `bytes`: to the scratch file, or once in place to the end of the
  // file, whole or not at all: a failed append, or one that a signal stops,
  // leaves the file as it was before it.
  void write(const std::string& bytes);
  // Renames the scratch file over the final name (nothing once it is there);
  // the file stays open, so that what is written next is appended.
  void put_in_place();
  // Closes the file that is in place (a file not in place is removed).
  void close();

 private:
  void discard() noexcept;

  std::string path;
  std::string scratch;  // empty once in place
  int fd = -1;
  int signal_slot = -1;      // the scratch file's, see remove_on_signal
  std::int64_t length = 0;   // bytes written
  bool appending = false;    // a signal cuts the file back to `length`
};

// The name template of the scratch file beside `path`: the file name, cut to
// leave room for the suffix, then the suffix that mkostemp fills in.
std::string scratch_name(const std::string& path);

// The earlier regular file at `path` that an output will replace, or nothing
// when there is none (a symbolic link or a FIFO there is replaced as a name).
// Ends the run with ERROR_PATH and the reason when the name cannot be written:
// a folder, a device or a socket bears it, or the file is write-protected,
// which keeps it.
std::optional<struct stat> replaceable_file(const std::string& path);

// Ends the run with ERROR_PATH, the name `path` and the system's reason for
// `error` (an errno value), with a word on what the one-step replacement
// needs where that is the cause (none for rows `appending` in place).
[[noreturn]] void write_failure(const std::string& path, int error, bool appending = false);

// Replaces the file at `path` by one holding `bytes`, in one step.
void replace_file(const std::string& path, const std::string& bytes);

// Makes this run the only writer of a file: an exclusive flock on the lock
// file beside it (its name and ".lock", made readable by everyone whatever the
// umask so that every user's run can see it held), which is removed when the lock is let go
// and when a signal ends the run (left where the folder forbids it: an empty
// lock is taken over by the next run).
class WriterLock {
 public:
  WriterLock() = default;
  ~WriterLock();
  WriterLock(WriterLock&& other) noexcept;
  WriterLock& operator=(WriterLock&& other) noexcept;
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  // Takes the lock of `path`: false when another process holds it. A lock
  // file that this process may not write is locked read-only. Ends the run
  // with ERROR_PATH when the lock file cannot be made, and with a message that
  // names it when a folder or a symlink bears its name or it cannot be opened.
  bool take(const std::string& path);

 private:
  void release() noexcept;

  std::string lock_path;
  int fd = -1;
  int signal_slot = -1;
};

}  // namespace save_detail
}  // namespace quorv
