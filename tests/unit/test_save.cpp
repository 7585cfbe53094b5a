/*
 * Tests the writing of a run's results: result tables, per-individual databases, run logs and
 * printed summaries. Result tables follow a set order of calls: output_header names the table and
 * takes a lock file beside it, append_rows writes each pedigree's rows, and close_table finishes
 * the table and lets the lock go. Until that first write, an earlier table of that name stays
 * unchanged. Row builders (lr_rows, nnlr_rows) are checked against hand-made fits and layouts, and
 * save_lr and save_nnlr are checked against those builders, the statistics and a reseeded
 * bootstrap. Tests share the globals FILE_NAME, MM_FLAG and random_generator, so each test sets
 * what it reads.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "pedigree/pedigree.h"
#include "reports/output_file.h"
#include "reports/save.h"
#include "statistics/regression.h"
#include "statistics/statistic.h"
#include "test_support.h"

namespace quorv {
namespace {

using namespace testing_support;
using namespace save_detail;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Checked settings of a run on colony.txt, the pedigree name of these tests.
Settings checked_settings_of(const Lines& options) { return checked_settings(options, "colony.txt"); }



// The names in a folder, sorted.
Lines files_in(const std::string& dir) {
  // directory_iterator leaves out "." and "..", so an empty folder gives an empty list; sorting
  // makes the result independent of the order the file system lists entries in.
  Lines names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}
// The literal is split after the two hex escapes because a hex escape takes every hex digit that
// follows it; joined, "Fa" would be read as part of the last escape.
const std::string FFA = "b(F\xC2\xB7" "Fa)";

// output_header picks the table's name from the method and model flags and builds its header from
// the settings, but writes nothing until close_table or the first rows.
TEST(Header, LinesNamesAndFlag) {
  struct Case {
    Lines options;
    std::string file, line;
  };
  // Columns come and go with the settings: with "--w0=0.9" and "--delta=2" the header ends
  // "ln(W0),b(g)", because a given w0 drops SD(lnW0) and a known delta drops SD[b(g)] and its
  // t-test.
  const std::vector<Case> cases = {
      {{"--lr", "--maternal", "--factor.cols=5", "--factor.names=sex"}, "colony_ip_lr.csv",
       "Pedigree file,Analysis,d coefficient,RSS,p-value (bootstrap),p-value (F),aR2,AICc,"
       "ln(W0),SD(lnW0),b(g),SD[b(g)],p-value (t),b(gdam),SD[b(gdam)],p-value (t),b(sex),"
       "SD[sex],p-value (t)"},
      {{"--lr", "--w0=0.9", "--delta=2"}, "colony_ip_lr.csv",
       "Pedigree file,Analysis,d coefficient,RSS,p-value (bootstrap),p-value (F),aR2,AICc,"
       "ln(W0),b(g)"},
      {{"--faffa", "--w0=b"}, "colony_faffa_nnlr.csv",
       "Pedigree file,Analysis,d coefficient,RSS,AICc,p-value (bootstrap),W0,b(F)," + FFA +
           ",b(Fa)"},
      {{"--fa", "--maternal"}, "colony_fa_nnlr.csv",
       "Pedigree file,Analysis,d coefficient,RSS,AICc,p-value (bootstrap),W0,SD(W0),b(F),b(Fa),"
       "b(Fdam)"},
      // The header comes before any preparation: "s" keeps the IP labels and tests.
      {{"--lr", "--delta=s"}, "colony_ip_lr.csv",
       "Pedigree file,Analysis,d coefficient,RSS,p-value (bootstrap),p-value (F),aR2,AICc,"
       "ln(W0),SD(lnW0),b(g),SD[b(g)],p-value (t)"},
      {{"--lr", "--faffa"}, "colony_faffa_lr.csv",
       "Pedigree file,Analysis,d coefficient,RSS,p-value (bootstrap),p-value (F),aR2,AICc,"
       "ln(W0),SD(lnW0),b(F),SD[b(F)],p-value (t)," + FFA + ",SD[" + FFA + "],p-value (t),"
       "b(Fa),SD[b(Fa)],p-value (t)"},
      // A known delta drops the delta tests only; the dam and the factors keep theirs.
      {{"--lr", "--delta=1", "--maternal", "--factor.cols=5,6", "--factor.names=a,b"},
       "colony_ip_lr.csv",
       "Pedigree file,Analysis,d coefficient,RSS,p-value (bootstrap),p-value (F),aR2,AICc,"
       "ln(W0),SD(lnW0),b(g),b(gdam),SD[b(gdam)],p-value (t),b(a),SD[a],p-value (t),"
       "b(b),SD[b],p-value (t)"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh folder, so the file list checked at the end holds only what this case
    // made.
    const std::string dir = fresh_folder("header");
    // An earlier table of that name stays until the run has rows for it (or
    // nothing to analyse); it is then replaced, not appended to.
    std::ofstream(dir + c.file) << "old contents\n";
    Lines options = c.options;
    options.push_back("--output=" + dir);
    // MM_FLAG starts with a value no table name uses, so the name check below fails unless
    // output_header sets the flag again.
    FILE_NAME = "colony";
    MM_FLAG = "stale";
    output_header(checked_settings_of(options));
    // While the run holds the table, the old file keeps its bytes; only the lock beside it is new.
    EXPECT_EQ(read_bytes(dir + c.file), "old contents\n") << c.file;
    // The table's path is the concatenation of FILE_NAME, MM_FLAG and CSV, for example "colony"
    // plus the flag gives "colony_ip_lr.csv".
    EXPECT_EQ(FILE_NAME + MM_FLAG + CSV, c.file);
    EXPECT_TRUE(fs::exists(dir + c.file + ".lock")) << "the run holds the table";
    // Closing a run that wrote no rows still replaces the old table, leaving the header line
    // alone.
    close_table();
    EXPECT_EQ(read_bytes(dir + c.file), c.line + "\n") << c.file;
    // After close_table only the table itself is left: the lock and any scratch file are gone.
    EXPECT_EQ(files_in(dir), Lines{c.file});
  }
}

// A missing output folder is reported before any analysis, and the folder is not created.
TEST(Header, UnwritableTableEndsTheRun) {
  FILE_NAME = "colony";
  const std::string missing = scratch_dir() + "no_folder";
  EXPECT_EQ(fatal_text_of([&] { output_header(checked_settings_of({"--output=" + missing})); }),
            write_failure_text(missing + "/colony_ip_nnlr.csv", NO_FOLDER));
  EXPECT_FALSE(fs::exists(missing));

  // A header that cannot be written whole ends the run before any analysis;
  // the earlier table stays and neither a scratch file nor the lock is left.
  const std::string full = fresh_folder("header_full");
  // An older table is put in place to check that a failed header leaves it whole.
  std::ofstream(full + "colony_ip_nnlr.csv") << "old\n";
  // Under the test's file size limit the header cannot be written whole, so the failure reason is
  // TOO_LARGE rather than a missing folder.
  EXPECT_EQ(fatal_text_under_size_limit(
                [&] { output_header(checked_settings_of({"--output=" + full})); }),
            write_failure_text(full + "colony_ip_nnlr.csv", TOO_LARGE));
  EXPECT_EQ(files_in(full), Lines{"colony_ip_nnlr.csv"});
  EXPECT_EQ(read_bytes(full + "colony_ip_nnlr.csv"), "old\n");

  // With an empty output path the working folder is not exempt from the test.
  FILE_NAME = missing + "/colony";
  EXPECT_EQ(fatal_text_of([&] { output_header(checked_settings_of({})); }),
            write_failure_text(missing + "/colony_ip_nnlr.csv", NO_FOLDER));
}

// Rows added in several calls come after the header, in the same order and byte for byte, and the
// table keeps the permissions of the file it replaced.
TEST(HeaderTable, EarlierRowsStayByteForByte) {
  const std::string dir = fresh_folder("append");
  const std::string table = dir + "colony_fa_lr.csv";
  std::ofstream(table) << "the last run's table\n";
  // Mode 0640 is set so the check after close_table can show that the mode came from the earlier
  // file, not from the umask.
  fs::permissions(table, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  FILE_NAME = "colony";
  output_header(checked_settings_of({"--lr", "--fa", "--output=" + dir}));
  const std::string header =
      "Pedigree file,Analysis,d coefficient,RSS,p-value (bootstrap),p-value (F),aR2,AICc,"
      "ln(W0),SD(lnW0),b(F),SD[b(F)],p-value (t),b(Fa),SD[b(Fa)],p-value (t)\n";
  // The user's folder of the name a scratch file once had is no scratch file.
  fs::create_directory(table + ".tmp");
  std::ofstream(table + ".tmp/mine") << "kept";
  // The first rows come after the header in place of the last run's table; a
  // row ending in empty cells keeps every one of them.
  append_rows({"a,Korvelund's model,1,2", ",No purging model,0,3,,,"});
  EXPECT_EQ(read_bytes(table), header + "a,Korvelund's model,1,2\n,No purging model,0,3,,,\n");
  // A later call appends to the table, and a call with no rows leaves it as it is.
  append_rows({"b,x,,"});
  append_rows({});
  EXPECT_EQ(read_bytes(table), header + "a,Korvelund's model,1,2\n,No purging model,0,3,,,\nb,x,,\n");
  // close_table after rows were written changes no bytes.
  close_table();
  EXPECT_EQ(read_bytes(table), header + "a,Korvelund's model,1,2\n,No purging model,0,3,,,\nb,x,,\n");
  // The table keeps its permissions, and no scratch or lock file stays behind.
  EXPECT_EQ(fs::status(table).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The folder named like a scratch file stays, and no lock remains.
  EXPECT_EQ(files_in(dir), (Lines{"colony_fa_lr.csv", "colony_fa_lr.csv.tmp"}));
  EXPECT_EQ(read_bytes(table + ".tmp/mine"), "kept");
}

// A failed row write ends the run and leaves the table as it was before that pedigree's rows.
TEST(HeaderTable, RowsThatCannotBeWrittenWhole) {
  const std::string dir = fresh_folder("append_fail");
  const std::string table = dir + "colony_ip_nnlr.csv";
  FILE_NAME = "colony";
  const Settings settings = checked_settings_of({"--output=" + dir});
  // 64 bytes is far beyond the 8-byte limit used for the first part, so the row cannot fit.
  const std::string long_row(64, 'x');

  // The first rows cannot be written (a file size limit of 8 bytes): the run
  // ends, the old table stays whole, the user's file of the name a scratch
  // file once had is untouched, and the scratch file and the lock go.
  std::ofstream(table) << "h1,h2\nrow,\n";
  std::ofstream(table + ".tmp") << "mine";
  output_header(settings);
  // The write that fails is the first append of the run, which also has to write the header.
  EXPECT_EQ(fatal_text_under_size_limit([&] { append_rows({long_row}); }),
            write_failure_text(table, TOO_LARGE));
  // close_table is still called after the failure and must not replace the old table either.
  close_table();
  EXPECT_EQ(read_bytes(table), "h1,h2\nrow,\n");
  EXPECT_EQ(read_bytes(table + ".tmp"), "mine");
  EXPECT_EQ(files_in(dir), (Lines{"colony_ip_nnlr.csv", "colony_ip_nnlr.csv.tmp"}));

  // A later pedigree's rows that fit only in part are cut back whole: the
  // table ends with the last pedigree written.
  output_header(settings);
  append_rows({"a,1"});
  const std::string before = read_bytes(table);
  // The limit leaves 6 bytes past the current table: "b,2\n" takes 4 of them, then the 65-byte
  // long row fails, so the 4 bytes already written must be removed too.
  EXPECT_EQ(fatal_text_under_size_limit([&] { append_rows({"b,2", long_row}); },
                                        before.size() + 6),
            write_failure_text(table, TOO_LARGE));
  close_table();
  // The table ends with row "a,1", the last pedigree written whole.
  EXPECT_EQ(read_bytes(table), before);
  EXPECT_EQ(files_in(dir), (Lines{"colony_ip_nnlr.csv", "colony_ip_nnlr.csv.tmp"}));
}

// replace_file reports the path and the reason when it cannot write, and creates nothing on the
// way.
TEST(OutputFile, WriteFailuresNameTheFileAndTheReason) {
  const std::string dir = fresh_folder("failures");
  fs::create_directory(dir + "folder.csv");
  std::ofstream(dir + "plain") << "mine";
  struct Case {
    std::string path, reason;
  };
  // Each path fails for a different reason: a missing parent folder, a folder at the file's name,
  // a plain file used as a folder, and a name longer than the file system allows.
  const std::vector<Case> cases = {
      {dir + "none/f.csv", NO_FOLDER},
      {dir + "folder.csv", "Is a directory; a folder bears the file's name"},
      {dir + "plain/f.csv", "Not a directory"},
      {dir + std::string(300, 'n') + ".csv", "File name too long"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fatal_text_of([&] { replace_file(c.path, "new\n"); }),
              write_failure_text(c.path, c.reason));
    // No folder, scratch file or partial output is created by any failed attempt.
    EXPECT_EQ(files_in(dir), (Lines{"folder.csv", "plain"})) << c.path;
  }
  EXPECT_EQ(read_bytes(dir + "plain"), "mine");
}

// Makes a Unix socket at `path`, as a server would leave one; false where it cannot.
bool make_socket(const std::string& path) {
  // The socket is made before the length check so that one return covers both failures.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating NUL, which the zero-initialised address already
  // supplies after the copied bytes.
  if (fd < 0 || path.size() >= sizeof(address.sun_path)) return false;
  path.copy(address.sun_path, path.size());
  // Binding a Unix socket to a path creates a socket file there; closing the descriptor leaves
  // that file in the folder, as a stopped server would.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

// A device node (made where the process may: root) or a socket at an output's
// name is no file to replace: refused, left as it is, nothing written beside it.
TEST(OutputFile, DeviceOrSocketAtTheNameIsRefused) {
  // Each kind of special file is made at a name an output would use, then replace_file is asked to
  // write there.
  const std::string dir = fresh_folder("special");
  struct Case {
    std::string name, kind;
    bool made;
  };
  // mknod needs privileges to make device nodes; the lambda reports whether the node exists so
  // non-root runs can skip those cases.
  const auto node = [&dir](const char* name, mode_t type, dev_t device) {
    return ::mknod((dir + name).c_str(), type | 0600, device) == 0;
  };
  // The node numbers only make the nodes; each case's made flag is set when the case list is
  // built.
  const std::vector<Case> cases = {
      {"null", "a character device", node("null", S_IFCHR, makedev(1, 3))},
      {"loop", "a block device", node("loop", S_IFBLK, makedev(7, 0))},
      {"f_log.csv", "a socket", make_socket(dir + "f_log.csv")},
  };
  // Without privileges only the socket can be made, so at least that case must run.
  ASSERT_TRUE(cases.back().made) << "a socket can be made without privileges";
  for (const Case& c : cases) {
    if (!c.made) continue;  // a device node needs root
    const Lines before = files_in(dir);
    const std::string path = dir + c.name;
    // lstat, not stat, records the entry itself, so its type and device numbers can be compared
    // after the failed write.
    struct stat was{};
    ASSERT_EQ(::lstat(path.c_str(), &was), 0);
    EXPECT_EQ(fatal_text_of([&] { replace_file(path, "new\n"); }),
              "ERROR: Cannot write the output file " + path + ": " + c.kind +
                  " sits at that name, and an output never replaces one; give this run another "
                  "output folder (--output / OUTPUT).\n");
    struct stat kept{};
    ASSERT_EQ(::lstat(path.c_str(), &kept), 0);
    // Mode and device number unchanged show the entry was not replaced by a regular file.
    EXPECT_EQ(kept.st_mode, was.st_mode) << c.kind;
    EXPECT_EQ(kept.st_rdev, was.st_rdev) << c.kind;
    EXPECT_EQ(files_in(dir), before) << c.kind;
  }
}

// The mode and owner of a file, as stat gives them.
struct stat stat_of(const std::string& path) {
  // EXPECT rather than ASSERT lets a failed stat be reported and the test go on with zeroed
  // fields; stat follows symbolic links.
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// A replacement copies the earlier file's permission bits but never the setuid, setgid or sticky
// bits.
TEST(OutputFile, ReplacementKeepsPermissionBitsOnly) {
  const std::string dir = fresh_folder("modes");
  const std::string file = dir + "f_g(0.1).csv";
  // The earlier mode and the replacement's: never setuid, setgid or sticky.
  const std::vector<std::pair<mode_t, mode_t>> modes = {
      {04775, 0775}, {02640, 0640}, {01666, 0666}, {06755, 0755}, {0600, 0600}};
  // For example, an earlier 04775 gives 0775: the setuid bit goes, rwxrwxr-x stays.
  for (const auto& [earlier, kept] : modes) {
    std::ofstream(file) << "old";
    ASSERT_EQ(::chmod(file.c_str(), earlier), 0);
    replace_file(file, "new");
    EXPECT_EQ(read_bytes(file), "new");
    // Masking with 07777 keeps the permission and special bits and drops the file-type bits.
    EXPECT_EQ(stat_of(file).st_mode & 07777, kept) << std::oct << earlier;
  }
  // A hard link keeps the earlier file: the replacement is a file of its own.
  ASSERT_EQ(::link(file.c_str(), (dir + "link").c_str()), 0);
  replace_file(file, "newer");
  EXPECT_EQ(read_bytes(dir + "link"), "new");
  // A link count of 1 shows that the table is now a new file and the link still holds the old one.
  EXPECT_EQ(stat_of(file).st_nlink, 1u);
}

// A read-only table is refused with a message unless the process may write it anyway.
TEST(OutputFile, WriteProtectedFileIsKeptUnlessTheProcessMayWriteIt) {
  const std::string dir = fresh_folder("protected");
  const std::string file = dir + "f_ip_lr.csv";
  std::ofstream(file) << "old";
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const std::string text = fatal_text_of([&] { replace_file(file, "new"); });
  // The root user can write a 0444 file, so the expected result depends on the effective user.
  if (::geteuid() == 0) {
    // Root may write it, so it is replaced as any other, and keeps its mode.
    EXPECT_EQ(text, "");
    EXPECT_EQ(read_bytes(file), "new");
    EXPECT_EQ(stat_of(file).st_mode & 07777, 0444u);
  } else {
    EXPECT_EQ(text, write_failure_text(file, "the file is write-protected, so it is kept; make it "
                                             "writable (chmod u+w) or move it away to have it "
                                             "replaced"));
    EXPECT_EQ(read_bytes(file), "old");
  }
  // Whether or not the table was replaced, no scratch file is left beside it.
  EXPECT_EQ(files_in(dir), Lines{"f_ip_lr.csv"});
}

TEST(OutputFile, ReplacementKeepsTheOwnerWherePermitted) {
  // chown to another user's ids needs root, so other users skip this test.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  const std::string dir = fresh_folder("owner");
  const std::string file = dir + "f_log.csv";
  std::ofstream(file) << "old";
  // The ids only need to differ from the test process's own, so a replacement that took the
  // process's owner would fail.
  ASSERT_EQ(::chown(file.c_str(), 54321, 54322), 0);
  replace_file(file, "new");
  EXPECT_EQ(stat_of(file).st_uid, 54321u);
  EXPECT_EQ(stat_of(file).st_gid, 54322u);
}

// The lock name must be a regular file; a folder or a symbolic link there ends the run instead of
// being used.
TEST(WriterLock, FolderOrLinkAtTheLockNameIsRefused) {
  const std::string dir = fresh_folder("lock_names");
  const std::string table = dir + "t_ip_lr.csv";
  const std::string lock = table + ".lock";
  // Shared start and end of both error texts, which differ only in the middle.
  const std::string keeps = "The lock file " + lock + ", which keeps " + table + " to one run, ";
  const std::string other = ", or give this run another output folder (--output / OUTPUT).\n";
  fs::create_directory(lock);
  // One holder is reused; take has failed both times, so it holds no lock between the attempts.
  WriterLock holder;
  EXPECT_EQ(fatal_text_of([&] { holder.take(table); }),
            "ERROR: " + keeps + "is a folder: move it away" + other);
  fs::remove(lock);
  // The link points at a path that does not exist, so following it would create that file.
  fs::create_symlink(dir + "elsewhere", lock);
  EXPECT_EQ(fatal_text_of([&] { holder.take(table); }),
            "ERROR: " + keeps + "is a symbolic link, which a lock never follows: move it away" +
                other);
  // Only the symbolic link remains: the table was never created and the link was not followed.
  EXPECT_EQ(files_in(dir), Lines{"t_ip_lr.csv.lock"});
  EXPECT_FALSE(fs::exists(dir + "elsewhere"));
}

// Another user's run must open the lock file to see that it is held: a new
// lock is readable by everyone whatever the umask of the run that made it,
// and keeps the write bits the umask allows (a group's runs may need them).
TEST(WriterLock, NewLockIsReadableByEveryone) {
  // Each umask gives the mode its lock file should get: read for everyone always, write bits as
  // the umask allows, so 0002 gives 0664 and 0077 gives 0644.
  const std::string dir = fresh_folder("lock_mode");
  const std::string table = dir + "t_ip_lr.csv";
  const std::vector<std::pair<mode_t, mode_t>> modes = {
      {0077, 0644}, {0022, 0644}, {0002, 0664}, {0000, 0666}, {0027, 0644}};
  for (const auto& [mask, mode] : modes) {
    // umask returns the earlier mask, which is restored before the ASSERT so a failure does not
    // leave the new mask on later tests.
    const mode_t earlier = ::umask(mask);
    // The holder is scoped to one pass; the empty folder after the loop shows its lock file is
    // removed when it is destroyed.
    WriterLock holder;
    const bool taken = holder.take(table);
    ::umask(earlier);
    ASSERT_TRUE(taken);
    EXPECT_EQ(stat_of(table + ".lock").st_mode & 07777, mode) << std::oct << mask;
  }
  EXPECT_EQ(files_in(dir), Lines{});
}

// Builds a fit with only d, RSS and coefficients; the design matrix stays empty because the row
// builders do not read it.
RegResults fit(double d, double RSS, std::vector<Parameter> params) {
  RegResults r;
  r.d = d;
  r.RSS = RSS;
  r.params = std::move(params);
  return r;
}

// The w0 triple gives the ln(W0) and SD(lnW0) cells: -0.1 and 0.05 in every expected row that
// shows them.
RowLayout layout_of(Model model, std::size_t fa_terms, bool w0_spread, bool num_delta,
                    bool delta_s, bool spread_rows = false) {
  RowLayout layout;
  layout.name = "colony";
  layout.model = model;
  layout.fa_terms = fa_terms;
  layout.w0 = {-0.1, 0.05, 0};
  layout.w0_spread = w0_spread;
  layout.num_delta = num_delta;
  layout.delta_s = delta_s;
  layout.spread_rows = spread_rows;
  return layout;
}

// The model row starts with the pedigree name and the no-purging row with an empty cell; only the
// model row has a bootstrap p-value.
TEST(LrRows, CellsOfEachSetting) {
  // Each LrStats holds the F-test p-value, adjusted R2 and AICc, in the order of the header
  // columns after the bootstrap p-value.
  const LrStats model_stats{0.002, 0.5, 12.5};
  const LrStats nopurging_stats{1e-20, 0.4, 14};
  struct Case {
    std::string what;
    RowLayout layout;
    RegResults model_fit, nopurging_fit;
    bool write_model_row;
    Lines rows;
  };
  // Coefficients are given as estimate, SD and t-test p-value; F's p-value of 1e-17 is written as
  // 1.0e-16, as is the no-purging model's 1e-20 F-test p-value.
  const Parameter g{-2.5, 0.4, 0.001}, F{-2, 0.3, 1e-17};
  // In the mixed-model case the no-purging fit lacks both Fa terms, so six empty cells stand in
  // for their estimate, SD and p-value; in the BA case one term gives three.
  const std::vector<Case> cases = {
      {"delta n", layout_of(IP, 0, true, false, false), fit(0.25, 1.5, {g}), fit(0, 2, {F}), true,
       {"colony,Inbreeding-purging model,0.25,1.5,0.013,0.002,0.5,12.5,-0.1,0.05,-2.5,0.4,0.001",
        ",No purging model,0,2,,1.0e-16,0.4,14,-0.1,0.05,-2,0.3,1.0e-16"}},
      // A known delta is one cell, minus the stored delta; its regressors keep their tests.
      {"known delta", layout_of(IP, 0, false, true, false),
       fit(0.1, 1, {{2, 0, 0}, {0.3, 0.1, 0.02}}), fit(0, 2, {{2, 0, 0}, {0.2, 0.1, 0.5}}), true,
       {"colony,Inbreeding-purging model,0.1,1,0.013,0.002,0.5,12.5,-0.1,-2,0.3,0.1,0.02",
        ",No purging model,0,2,,1.0e-16,0.4,14,-0.1,-2,0.2,0.1,0.5"}},
      {"known delta, no regressor", layout_of(IP, 0, true, true, false), fit(0.3, 1, {{0.5, 0, 0}}),
       fit(0, 2, {{0.5, 0, 0}}), true,
       {"colony,Inbreeding-purging model,0.3,1,0.013,0.002,0.5,12.5,-0.1,0.05,-0.5",
        ",No purging model,0,2,,1.0e-16,0.4,14,-0.1,0.05,-0.5"}},
      // "s": the no-purging row alone, named, with an empty delta p-value cell.
      {"delta s", layout_of(NO_PURGING, 0, true, false, true), fit(0, 1, {F}), fit(0, 2, {F}),
       false, {"colony,No purging model,0,2,,1.0e-16,0.4,14,-0.1,0.05,-2,0.3,"}},
      {"MX with a factor", layout_of(MX, 2, true, false, false),
       fit(0, 1, {g, {0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}}),
       fit(0, 2, {F, {0.7, 0.8, 0.9}}), true,
       {"colony,Mixed model,0,1,0.013,0.002,0.5,12.5,-0.1,0.05,-2.5,0.4,0.001,0.1,0.2,0.3,0.4,"
        "0.5,0.6,0.7,0.8,0.9",
        ",No purging model,0,2,,1.0e-16,0.4,14,-0.1,0.05,-2,0.3,1.0e-16,,,,,,,0.7,0.8,0.9"}},
      {"BA", layout_of(BA, 1, true, false, false), fit(0, 1, {g, {0.1, 0.2, 0.3}}),
       fit(0, 2, {F}), true,
       {"colony,Ballou's model,0,1,0.013,0.002,0.5,12.5,-0.1,0.05,-2.5,0.4,0.001,0.1,0.2,0.3",
        ",No purging model,0,2,,1.0e-16,0.4,14,-0.1,0.05,-2,0.3,1.0e-16,,,"}},
  };
  // 0.013 is the bootstrap p-value of every case; write_model_row false leaves only the no-purging
  // row.
  for (const Case& c : cases)
    EXPECT_EQ(lr_rows(c.layout, c.model_fit, model_stats, c.nopurging_fit, nopurging_stats,
                      0.013, c.write_model_row),
              c.rows)
        << c.what;
}

// Builds a Nectar result of one fit, or of the spreads over several runs when used for SM and SN.
Nectar source(double d, double w0, double delta, std::vector<double> factors, double RSS) {
  Nectar n;
  n.d = d;
  n.w0 = w0;
  n.delta = delta;
  n.factors = std::move(factors);
  n.RSS = RSS;
  return n;
}

// NNLR rows carry AICc before the bootstrap p-value, and the delta coefficient with its sign
// turned, so a delta of 3 is written as -3.
TEST(NnlrRows, CellsOfEachSetting) {
  struct Case {
    std::string what;
    RowLayout layout;
    Nectar M, N, SM, SN;
    Lines rows;
  };
  // A default Nectar for the spread rows of cases that have none.
  const Nectar none;
  const std::vector<Case> cases = {
      {"one run", layout_of(IP, 0, true, false, false), source(0.2, 1.1, 3, {}, 4),
       source(0, 1, 2, {}, 5), none, none,
       {"colony,Inbreeding-purging model,0.2,4,10,0.013,1.1,0.05,-3",
        ",No purging model,0,5,11,,1,0.05,-2"}},
      // Spreads are written as they are; the w0 spread column holds 0 in their rows.
      {"three runs", layout_of(IP, 0, true, false, false, true), source(0.2, 1.1, 3, {0.5}, 4),
       source(0, 1, 2, {0.6}, 5), source(0.01, 0.1, 0.3, {0.05}, 0.4),
       source(0, 0.2, 0.4, {0.06}, 0.5),
       {"colony,Inbreeding-purging model,0.2,4,10,0.013,1.1,0.05,-3,0.5",
        ",SD,0.01,0.4,,,0.1,0,0.3,0.05", ",No purging model,0,5,11,,1,0.05,-2,0.6",
        ",SD,0,0.5,,,0.2,0,0.4,0.06"}},
      {"delta s", layout_of(NO_PURGING, 0, false, false, true, true), source(0, 1, 3, {}, 4),
       source(0, 1, 2, {}, 5), none, source(0, 0.2, 0.4, {}, 0.5),
       {"colony,No purging model,0,5,11,,1,-2", ",SD,0,0.5,,,0.2,0.4"}},
      {"MX", layout_of(MX, 2, false, false, false, true), source(0, 1, 3, {0.1, 0.2}, 4),
       source(0, 1, 2, {}, 5), source(0, 0, 0.3, {0.01, 0.02}, 0.4), source(0, 0, 0.4, {}, 0.5),
       {"colony,Mixed model,0,4,10,0.013,1,-3,0.1,0.2", ",SD,0,0.4,,,0,0.3,0.01,0.02",
        ",No purging model,0,5,11,,1,-2,,", ",SD,0,0.5,,,0,0.4,,"}},
  };
  // 10 and 11 are the AICc values of the model and the no-purging fit, and 0.013 the bootstrap
  // p-value.
  for (const Case& c : cases)
    EXPECT_EQ(nnlr_rows(c.layout, c.M, c.N, c.SM, c.SN, 10, 11, 0.013), c.rows) << c.what;
}

// row_layout derives which cells a row has from the settings: two Fa terms under --faffa and one
// under --fa, no w0 spread once w0 is given or "b", spread rows only with more than one run.
TEST(NnlrRows, LayoutFromSettings) {
  // The layout takes its name from the pedigree file, "fullsib" for fullsib.csv.
  const Pedigree ped(FIXTURES + "fullsib.csv");
  struct Case {
    Lines options;
    std::size_t fa_terms;
    bool w0_spread, num_delta, delta_s, spread_rows;
  };
  const std::vector<Case> cases = {
      {{}, 0, true, false, false, false},
      {{"--faffa", "--w0=b", "--nruns=3"}, 2, false, false, false, true},
      {{"--fa", "--w0=0.8"}, 1, false, false, false, false},
      {{"--delta=0.5"}, 0, true, true, false, false},
      {{"--lr", "--delta=s"}, 0, true, false, true, false},
      {{"--lr", "--w0=0.8"}, 0, false, false, false, false},
  };
  for (const Case& c : cases) {
    const RowLayout layout = row_layout(checked_settings_of(c.options), ped);
    EXPECT_EQ(layout.name, "fullsib");
    EXPECT_EQ(layout.fa_terms, c.fa_terms);
    EXPECT_EQ(layout.w0_spread, c.w0_spread);
    EXPECT_EQ(layout.num_delta, c.num_delta);
    EXPECT_EQ(layout.delta_s, c.delta_s);
    EXPECT_EQ(layout.spread_rows, c.spread_rows);
  }
}

// The stdout text of `call`.
std::string stdout_of(const std::function<void()>& call) {
  // Only writes through std::cout are captured; its buffer is swapped for a string buffer and put
  // back after the call.
  std::ostringstream captured;
  std::streambuf* const saved = std::cout.rdbuf(captured.rdbuf());
  call();
  std::cout.rdbuf(saved);
  return captured.str();
}

// Each analysis prints a rule line and then its own wording for the best fit.
TEST(Summary, TextOfEachCase) {
  const Pedigree ped(FIXTURES + "fullsib.csv");
  // The rule is a line of RULE_WIDTH equals signs.
  const std::string rule = std::string(RULE_WIDTH, '=') + "\n";
  struct Case {
    Lines options;
    double delta;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, 0, "The purging coefficient that best fit the data [fullsib] is: \n"
              "\t* d = 0.25 ( bootstrap p-value = 0.013; AICc = 123.4 )\n"},
      {{"--delta=s"}, 0.8, "The estimated inbreeding depression rate using Fa=0 data [fullsib] "
                           "is: \n\t* delta = -0.8 ( AICc = 123.4 )\n"},
      {{"--fa"}, 0, "The purging term in Korvelund's model that best fit the data [fullsib] is:\n"
                    "\t* bFa = 0.5 ( bootstrap p-value = 0.013; AICc = 123.4 )\n"},
      {{"--ffa"}, 0, "The purging term in Ballou's model that best fit the data [fullsib] is:\n"
                     "\t* bFFa = 0.5 ( bootstrap p-value = 0.013; AICc = 123.4 )\n"},
      {{"--faffa"}, 0, "The purging term in Mixed model that best fit the data [fullsib] is:\n"
                       "\t* bFFa = 0.5 ( bootstrap p-value = 0.013; AICc = 123.4 )\n"
                       "\t* bFa = -0.123457\n"},
  };
  for (const Case& c : cases) {
    Settings settings = checked_settings_of(c.options);
    // The preparation turns IP into the no-purging model under "s".
    if (settings.get_set_delta() == "s") settings.set_model(NO_PURGING);
    EXPECT_EQ(stdout_of([&] {
                print_summary(settings, ped, 0.25, c.delta, {0.5, -0.12345678}, 123.4, 0.013);
              }),
              rule + c.text);
  }
}

// Full sibs with an "NA" fitness (4) and a factor; by hand at d = 0.5: F of 5
// and 6 is 0.25 with g 0.25, F of 7 is 0.375 with g 0.28125 and Ballou's Fa
// 0.25, and the dam of 7 (5) has g 0.25.
const std::string DB_PEDIGREE =
    "id,dam,sire,fitness,sex\n1,0,0,1.2,0\n2,0,0,1.1,1\n3,1,2,0.9,0\n4,1,2,NA,1\n"
    "5,3,4,0.8,1\n6,3,4,0.7,0\n7,5,6,0.5,1\n";

// The database lists the kept individuals, each with its own cells in header order, and leaves the
// random generator untouched.
TEST(Database, HeaderAndRowsOfTheKeptIndividuals) {
  const std::string dir = fresh_folder("db");
  const std::string input = write_file("db_ped.csv", DB_PEDIGREE);
  Settings settings = checked_settings_of({"--genedrop=20", "--maternal", "--factor.cols=5",
                               "--factor.names=sex", "--output=" + dir});
  Pedigree ped(input);
  // Gene dropping draws from the generator, so it is seeded to make the drop's Fa values
  // repeatable.
  random_generator.seed(5);
  stdout_of([&] { ped.update(settings); });
  const std::vector<double> drop = ped.get_Fa();
  // Six of the seven individuals are kept; the one with an "NA" fitness, 4, has no row.
  ASSERT_EQ(drop.size(), 6u);
  // Ballou's Fa is computed again; the generator is not drawn.
  Mt19937 untouched = random_generator;
  save_database(ped, settings, 0.5);
  EXPECT_EQ(random_generator(), untouched());

  // The purge cell is 1 - g/F where F is above 0: for individual 7, 1 - 0.28125/0.375 = 0.25; for
  // 5 and 6, 1 - 0.25/0.25 = 0.
  const Lines cells = {"1,1.2,0,0,0,0,", "2,1.1,0,0,0,0,", "3,0.9,0,0,0,0,",
                       "5,0.8,0.25,0.25,0,0,", "6,0.7,0.25,0.25,0,0,",
                       "7,0.5,0.375,0.28125,0.25,0.25,"};
  // Each row ends with gdam and the sex factor; only 7's dam, 5, has a nonzero g, 0.25.
  const Lines tail = {",0,0", ",0,1", ",0,0", ",0,1", ",0,0", ",0.25,1"};
  std::string expected = "ID,W,F,g( 0.5 ),Accumulated purge,Fa,Fa(genedrop),gdam( 0.5 ),sex\n";
  for (std::size_t j = 0; j < cells.size(); ++j)
    expected += cells[j] + num_text(drop[j]) + tail[j] + "\n";
  EXPECT_EQ(read_bytes(dir + "db_ped_data_nnlr.csv"), expected);
}

// Without factors the header ends at gdam; under LR the fitness column is ln(W), and a d built by
// repeated adding must still pick the right column of g.
TEST(Database, PartExampleHeaderAndEleventhGridValue) {
  const std::string input = write_file("db_ped.csv", DB_PEDIGREE);
  {
    const std::string dir = fresh_folder("db_header");
    Settings settings = checked_settings_of({"--genedrop=5", "--maternal", "--output=" + dir});
    Pedigree ped(input);
    stdout_of([&] { ped.update(settings); });
    save_database(ped, settings, 0.25);
    // Only the header line is checked here; the rows are covered by the test above.
    const std::string bytes = read_bytes(dir + "db_ped_data_nnlr.csv");
    EXPECT_EQ(bytes.substr(0, bytes.find('\n')),
              "ID,W,F,g( 0.25 ),Accumulated purge,Fa,Fa(genedrop),gdam( 0.25 )");
  }
  const std::string dir = fresh_folder("db_lr");
  Settings settings = checked_settings_of({"--lr", "--output=" + dir});
  Pedigree ped(input);
  ped.update(settings);
  // Ten additions of 0.01 give a binary value just under 0.1, which the ASSERT confirms.
  double d = 0;
  for (int i = 0; i < 10; ++i) d += 0.01;
  ASSERT_LT(d, 0.1);
  // Truncating 0.0999.../0.01 would give grid position 9; the expected rows use position 10, the g
  // of d = 0.1.
  save_database(ped, settings, d);
  // Position 10 of the grid, the g of d = 0.1, while the header reads 0.1.
  const std::vector<double> g = *ped.get_g()[10];
  std::string expected = "ID,ln(W),F,g( 0.1 ),Accumulated purge,Fa\n";
  const Lines ids = {"1", "2", "3", "5", "6", "7"};
  const std::vector<double> F = {0, 0, 0, 0.25, 0.25, 0.375};
  const std::vector<double> Fa = {0, 0, 0, 0, 0, 0.25};
  const std::vector<double> W = {1.2, 1.1, 0.9, 0.8, 0.7, 0.5};
  for (std::size_t j = 0; j < ids.size(); ++j) {
    Row row;
    row.text(ids[j]).num(std::log(W[j])).num(F[j]).num(g[j]);
    // Accumulated purge is 1 - g/F, and 0 where F is 0, to avoid dividing by zero.
    row.num(F[j] > 0 ? 1 - g[j] / F[j] : 0).num(Fa[j]);
    expected += row.joined() + "\n";
  }
  EXPECT_EQ(read_bytes(dir + "db_ped_data_lr.csv"), expected);
  // Positions 9 and 10 must differ, or the test could not tell which one was written.
  EXPECT_NE(g, *ped.get_g()[9]);

  // A database in a missing output folder ends the run with the same failure text as a table.
  const std::string missing = scratch_dir() + "no_db_folder";
  EXPECT_EQ(fatal_text_of([&] {
              save_database(ped, checked_settings_of({"--lr", "--output=" + missing}), d);
            }),
            write_failure_text(missing + "/db_ped_data_lr.csv", NO_FOLDER));
}

// A prepared pedigree of DB_PEDIGREE with its table's header written.
struct Analysis {
  // The fresh output folder of this analysis.
  std::string dir;
  Settings settings;
  // Held by pointer so the prepared pedigree can be built after the settings and returned with
  // them.
  std::unique_ptr<Pedigree> ped;
  std::string header;  // the table's header line, as a finished run leaves it
  // The table's path follows from the settings, the same way output_header names it.
  std::string table() const { return table_name(settings); }
};

// Builds settings with its own output folder, records the header as a finished run writes it, then
// opens a second run for the save under test and prepares the pedigree.
Analysis prepared(const std::string& name, Lines options) {
  Analysis a;
  a.dir = fresh_folder(name);
  options.push_back("--output=" + a.dir);
  a.settings = checked_settings_of(options);
  FILE_NAME = "colony";
  // A first run with no rows only writes the header, which becomes the expected prefix of the
  // table.
  output_header(a.settings);
  close_table();
  a.header = read_bytes(a.table());
  // A run of its own for the rows under test.
  output_header(a.settings);
  a.ped = std::make_unique<Pedigree>(write_file("db_ped.csv", DB_PEDIGREE));
  a.ped->update(a.settings);
  return a;
}

// Rows {g, sex} at position `at` of the d grid.
Matrix g_and_factor(const Pedigree& ped, std::size_t at) {
  // The g column of grid position at, paired with the first factor column (sex), one row per kept
  // individual.
  const std::vector<double> g = *ped.get_g()[at];
  const Matrix factors = ped.get_m_factors();
  Matrix X;
  for (std::size_t i = 0; i < g.size(); ++i) X.push_back({g[i], factors[i][0]});
  return X;
}

// Computes the F-test p-value, adjusted R2 and AICc the same way save_lr must, with n as the
// number of responses and k as given.
LrStats stats_of(const std::vector<double>& y, double RSS, std::uint64_t k, Model model) {
  return {p_valF(F(y, RSS, y.size(), k, true, model), y.size(), k, model),
          R2c(R2(RSS, y, true), y.size(), k, true, model), AIC(RSS, y.size(), k, true, model)};
}

// What save_lr must hand to the statistics and the bootstrap: the response
// less ln w0, k from each fit, coefficients of g, each fit's design less its g
// column unless delta is known.
TEST(LrRows, SaveLrStatisticsAndBootstrap) {
  // Under "s" only the no-purging row is written; with "--verbose" a summary is printed as well.
  struct Case {
    Lines options;
    bool write_model_row;
  };
  const std::vector<Case> cases = {{{"--lr", "--delta=n"}, true},
                                   {{"--lr", "--delta=2"}, true},
                                   {{"--lr", "--delta=s", "--verbose"}, false}};
  for (const Case& c : cases) {
    Lines options = c.options;
    options.insert(options.end(), {"--factor.cols=5", "--factor.names=sex"});
    Analysis a = prepared("save_lr", options);
    const Pedigree& ped = *a.ped;
    // With a known delta the g column is not a regressor; its coefficient stands for the stored
    // delta.
    const bool known = a.settings.get_num_delta();
    // The model's g comes from grid position 20, the d of 0.2 at the default accuracy of 0.01;
    // with delta known or "s" it comes from position 0.
    const Matrix X = g_and_factor(ped, known || a.settings.get_set_delta() == "s" ? 0 : 20);
    RegResults model_fit = fit(0.2, 0.1, {{known ? 2 : -0.8, 0.1, 0.01}, {0.4, 0.2, 0.05}});
    // With a known delta, each fit's design holds the sex column only.
    model_fit.X = known ? Matrix() : X;
    if (known)
      for (const auto& row : X) model_fit.X.push_back({row[1]});
    RegResults nopurging_fit = fit(0, 0.15, {{known ? 2 : -0.6, 0.1, 0.02}, {0.3, 0.2, 0.1}});
    // The no-purging fit uses the g of d = 0.
    nopurging_fit.X = known ? model_fit.X : g_and_factor(ped, 0);

    // The response passed to the statistics is the fitness less the w0 estimate.
    std::vector<double> y = ped.get_fitness();
    for (double& v : y) v -= ped.get_w0().estimate;
    const Model model = a.settings.get_model();
    const LrStats model_stats = stats_of(y, 0.1, 2, model);
    const LrStats nopurging_stats = stats_of(y, 0.15, 2, NO_PURGING);
    // The coefficient handed to the bootstrap is -2, the stored delta of 2 with its sign turned,
    // when delta is known, and the fitted g coefficient otherwise.
    const double c1 = known ? -2 : -0.8, c2 = known ? -2 : -0.6;
    Matrix X1;
    for (const auto& row : X) X1.push_back({row[1]});
    random_generator.seed(11);
    // A no-purging analysis has no bootstrap: its p-value is 1 and the generator is not drawn.
    const double p =
        model == NO_PURGING
            ? 1
            : bootstrap_pvalue(a.settings, ped, 0.2, {ped.get_w0().estimate, c1, {0.4}, X1},
                               {ped.get_w0().estimate, c2, {0.3}, X1});
    // The generator state after the reference bootstrap, compared with the state save_lr leaves.
    const Mt19937 after = random_generator;
    const std::string header = a.header;

    // Reseeding to the same value gives save_lr the same random draws as the reference bootstrap.
    random_generator.seed(11);
    const std::string out = stdout_of(
        [&] { save_lr(ped, model_fit, nopurging_fit, a.settings, c.write_model_row); });
    std::string expected = header;
    for (const std::string& row : lr_rows(row_layout(a.settings, ped), model_fit, model_stats,
                                          nopurging_fit, nopurging_stats, p, c.write_model_row))
      expected += row + "\n";
    EXPECT_EQ(read_bytes(a.table()), expected) << c.options[1];
    Mt19937 copy = after;
    // Equal next draws show that save_lr drew exactly as much as the bootstrap did.
    EXPECT_EQ(random_generator(), copy()) << "the bootstrap draws, and only it";
    if (a.settings.get_verbose())
      EXPECT_EQ(out, stdout_of([&] {
                  // The summary gets delta 0.8, the model fit's coefficient of -0.8 with its sign
                  // turned, and p-value 1.
                  print_summary(a.settings, ped, 0.2, 0.8, {0.4}, model_stats.AICc, 1);
                }));
    else
      EXPECT_EQ(out, "");
  }
}

// k counts the coefficients, w0 under "b" and delta unless held at a number;
// the bootstrap takes both results as they are.
TEST(NnlrRows, SaveNnlrStatisticsAndBootstrap) {
  // Each case sets the k expected in the AICc: 3 with w0 "b", 1 with delta held at 0.5, and 2
  // otherwise.
  struct Case {
    Lines options;
    std::uint64_t k;
  };
  const std::vector<Case> cases = {{{"--verbose"}, 2},
                                   {{"--w0=b"}, 3},
                                   // The number 0 leaves delta searched, and counted.
                                   {{"--delta=0"}, 2},
                                   {{"--delta=0.5"}, 1},
                                   {{"--delta=s", "--nruns=2", "--verbose"}, 2}};
  for (const Case& c : cases) {
    Lines options = c.options;
    options.insert(options.end(), {"--factor.cols=5", "--factor.names=sex"});
    Analysis a = prepared("save_nnlr", options);
    const Pedigree& ped = *a.ped;
    const bool s = a.settings.get_set_delta() == "s";
    // Under "s" the model result has d of 0, as the no-purging model has.
    Nectar M = source(s ? 0 : 0.2, 1.1, 0.9, {0.3}, 0.25);
    M.factor_rows = g_and_factor(ped, 0);
    // Dropping the g column leaves the sex factor as the only column of each row.
    for (auto& row : M.factor_rows) row.erase(row.begin());
    Nectar N = source(0, 1.05, 0.7, {0.2}, 0.4);
    N.factor_rows = M.factor_rows;
    const Nectar SM = source(0.01, 0.02, 0.03, {0.04}, 0.05), SN = source(0, 0.1, 0.2, {0.3}, 0.4);
    // n counts the kept individuals' fitness values, six here.
    const std::uint64_t n = ped.get_fitness().size();
    const Model model = a.settings.get_model();
    random_generator.seed(11);
    // As in the LR test, only a model other than no-purging draws the bootstrap; both results go
    // to it unchanged.
    const double p = model == NO_PURGING ? 1
                                         : bootstrap_pvalue(a.settings, ped, M.d,
                                                            {M.w0, M.delta, M.factors, M.factor_rows},
                                                            {N.w0, N.delta, N.factors, N.factor_rows});
    const Mt19937 after = random_generator;
    const std::string header = a.header;

    random_generator.seed(11);
    const std::string out = stdout_of([&] { save_nnlr(ped, M, N, SM, SN, a.settings); });
    std::string expected = header;
    // The model's AICc uses the case's k, and the no-purging AICc uses the same k.
    const double model_AICc = AIC(M.RSS, n, c.k, true, model);
    for (const std::string& row :
         nnlr_rows(row_layout(a.settings, ped), M, N, SM, SN, model_AICc,
                   AIC(N.RSS, n, c.k, true, NO_PURGING), p))
      expected += row + "\n";
    EXPECT_EQ(read_bytes(a.table()), expected) << c.options[0];
    Mt19937 copy = after;
    EXPECT_EQ(random_generator(), copy());
    if (!a.settings.get_verbose())
      EXPECT_EQ(out, "");
    else
      EXPECT_EQ(out, stdout_of([&] {
                  // Under "s" the summary reports the no-purging fit's delta; otherwise the
                  // model's.
                  print_summary(a.settings, ped, M.d, s ? N.delta : M.delta, M.factors,
                                model_AICc, p);
                }));
  }
}

// The log's lines; the first, which carries the local time, is checked for
// its shape and then left out.
Lines log_lines(const std::string& path, const std::string& table) {
  // Splits the log into lines without their newline characters.
  std::istringstream in(read_bytes(path));
  Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_FALSE(lines.empty()) << path;
  // An empty log has no stamp line to check or remove.
  if (lines.empty()) return lines;
  // The pattern checks only the shape of the time and date, which change from run to run.
  const std::regex stamp("# Quorv v2\\.0 log for " + table +
                         "\\.csv \\((1?[0-9]|2[0-3]):[1-5]?[0-9]:[1-6]?[0-9] "
                         "[1-3]?[0-9]/1?[0-9]/[0-9]{4}\\)");
  EXPECT_TRUE(std::regex_match(lines[0], stamp)) << lines[0];
  lines.erase(lines.begin());
  return lines;
}

// The log lists the settings of the run, one KEY=value per line, with the output folder inserted
// after the first eight.
TEST(RunLog, SettingsOfTheRun) {
  struct Case {
    Lines options;
    std::string name, file;
    Lines lines;  // METHOD to NAME_OF_ADDITIONAL_FACTORS, then SAVE_LOG to RANGE_FACTORS
  };
  const std::vector<Case> cases = {
      {{"--save-log", "--seed=42"}, "colony_ip_nnlr", "colony_ip_nnlr_log.csv",
       {"METHOD=NNLR", "MODEL=IP", "GENEDROP=0", "W0=a", "BG=n", "MATERNAL=0",
        "ADDITIONAL_FACTORS=", "NAME_OF_ADDITIONAL_FACTORS=", "SAVE_LOG=1", "SAVE_DATABASES=0",
        "ACCURACY=0.01", "SEED=42", "VERBOSE=0", "NRUNS=1", "MAX_W0=1", "MAX_BG=10",
        "RANGE_FACTORS=-10,10"}},
      // The d method: MM_FLAG is empty.
      {{"--d=0.25", "--save-log", "--seed=3", "--genedrop=5000", "--accuracy=0.001234567"},
       "colony", "colony_log.csv",
       {"METHOD=d 0.250000", "MODEL=IP", "GENEDROP=1", "W0=a", "BG=n", "MATERNAL=0",
        "ADDITIONAL_FACTORS=", "NAME_OF_ADDITIONAL_FACTORS=", "SAVE_LOG=1", "SAVE_DATABASES=0",
        "ACCURACY=0.00123457", "SEED=3", "VERBOSE=0", "NRUNS=1", "MAX_W0=1", "MAX_BG=10",
        "RANGE_FACTORS=-10,10"}},
      {{"--lr", "--save-log=run.log", "--seed=1", "--factor.cols=5,7", "--factor.names=a,b",
        "--maternal", "--save-db", "--verbose", "--w0=0.75", "--delta=2"},
       "colony_ip_lr", "run.log",
       {"METHOD=LR", "MODEL=IP", "GENEDROP=0", "W0=0.75", "BG=2", "MATERNAL=1",
        "ADDITIONAL_FACTORS=5,7", "NAME_OF_ADDITIONAL_FACTORS=a,b", "SAVE_LOG=\"run.log\"",
        "SAVE_DATABASES=1", "ACCURACY=0.01", "SEED=1", "VERBOSE=1", "NRUNS=1", "MAX_W0=1",
        "MAX_BG=10", "RANGE_FACTORS=-10,10"}},
      {{"--faffa", "--save-log", "--seed=7", "--nruns=4", "--max-w0=2.5", "--max-delta=20",
        "--factor.cols=5", "--factor.names=x", "--factor.range=-2,3.5"},
       "colony_faffa_nnlr", "colony_faffa_nnlr_log.csv",
       {"METHOD=NNLR", "MODEL=MX", "GENEDROP=0", "W0=a", "BG=n", "MATERNAL=0",
        "ADDITIONAL_FACTORS=5", "NAME_OF_ADDITIONAL_FACTORS=x", "SAVE_LOG=1", "SAVE_DATABASES=0",
        "ACCURACY=0.01", "SEED=7", "VERBOSE=0", "NRUNS=4", "MAX_W0=2.5", "MAX_BG=20",
        "RANGE_FACTORS=-2,3.5"}},
  };
  for (const Case& c : cases) {
    const std::string dir = fresh_folder("log");
    Lines options = c.options;
    // The output folder is given without its last slash; the OUTPUT line expected below has it, so
    // save_log adds the separator.
    options.push_back("--output=" + dir.substr(0, dir.size() - 1));
    save_log(checked_settings_of(options), c.name);
    // The expected lines: an empty line after the stamp, the first eight settings, OUTPUT, then
    // the rest.
    Lines expected(c.lines.begin(), c.lines.begin() + 8);
    expected.insert(expected.begin(), "");
    expected.push_back("OUTPUT=\"" + dir + "\"");
    expected.insert(expected.end(), c.lines.begin() + 8, c.lines.end());
    EXPECT_EQ(log_lines(dir + c.file, c.name), expected) << c.file;
    // The last line of the log ends with a newline.
    EXPECT_EQ(read_bytes(dir + c.file).back(), '\n');
  }
}

// A log written after the "s" preparation reports the model it turned into and keeps "s" as the BG
// setting.
TEST(RunLog, AfterTheDeltaSettingS) {
  const std::string dir = fresh_folder("log_s");
  Settings settings = checked_settings_of({"--lr", "--delta=s", "--save-log", "--output=" + dir});
  // Mimics the preparation, which turns IP into the no-purging model under "s".
  settings.set_model(NO_PURGING);
  save_log(settings, "colony_ip_lr");
  const Lines lines = log_lines(dir + "colony_ip_lr_log.csv", "colony_ip_lr");
  ASSERT_GE(lines.size(), 6u);
  // After the stamp, index 0 is the empty line, so MODEL is at index 2 and BG at index 5.
  EXPECT_EQ(lines[2], "MODEL=No purging");
  EXPECT_EQ(lines[5], "BG=s");
}

// A log in a missing folder, or one too large to write whole, ends the run and leaves any earlier
// log as it was.
TEST(RunLog, UnwritableLogEndsTheRun) {
  const std::string missing = scratch_dir() + "no_log_folder";
  EXPECT_EQ(fatal_text_of([&] { save_log(checked_settings_of({"--save-log", "--output=" + missing}), "c"); }),
            write_failure_text(missing + "/c_log.csv", NO_FOLDER));
  // A log that cannot be written whole leaves the earlier one and no scratch file.
  const std::string full = fresh_folder("log_full");
  // An earlier log to check that a failed write keeps it whole.
  std::ofstream(full + "c_log.csv") << "old";
  EXPECT_EQ(fatal_text_under_size_limit(
                [&] { save_log(checked_settings_of({"--save-log", "--output=" + full}), "c"); }),
            write_failure_text(full + "c_log.csv", TOO_LARGE));
  // Only the earlier log remains: no scratch file is left.
  EXPECT_EQ(files_in(full), Lines{"c_log.csv"});
  EXPECT_EQ(read_bytes(full + "c_log.csv"), "old");
  // Empty output path: a log name in a folder that does not exist.
  EXPECT_EQ(fatal_text_of([&] { save_log(checked_settings_of({"--save-log"}), missing + "/c"); }),
            write_failure_text(missing + "/c_log.csv", NO_FOLDER));
}

}  // namespace
}  // namespace quorv
