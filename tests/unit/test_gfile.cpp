/*
 * Tests how save_g writes the g file of a pedigree. Each case builds checked settings that point
 * the output at a scratch folder, loads a fixture pedigree and calls save_g. The tests then
 * compare the written bytes, the folder's entries and the captured standard output with exact
 * text. The failure cases check that the run ends with the fatal text for each way a write can
 * fail, and that nothing else in the folder changes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "driver/quorv.h"
#include "test_support.h"
#include "driver/settings.h"
#include "pedigree/pedigree.h"
#include "reports/save.h"

namespace quorv {
namespace {

using namespace testing_support;

namespace fs = std::filesystem;

// Wraps save_g so a test can compare the text of the fatal error the call ends with.
std::string fatal_of_save(const Settings& settings, const Pedigree& ped, double d) {
  return fatal_text_of([&] { save_g(settings, ped, d); });
}

TEST(GFile, NameHeaderAndRows) {
  struct Case {
    std::string fixture, d_option;
    double d;
    // The file name is the fixture's stem with the d option's text inside "_g(...)", so "0.5"
    // gives "fullsib_g(0.5).csv".
    std::string file, content;
  };
  const std::vector<Case> cases = {
      {"fullsib.csv", "0.5", 0.5, "fullsib_g(0.5).csv",
       "ID,F,g( 0.5 ),Accumulated_purge,Fa\n1,0,0,0,0\n2,0,0,0,0\n3,0,0,0,0\n4,0,0,0,0\n"
       "5,0.25,0.25,0,0\n6,0.25,0.25,0,0\n7,0.375,0.28125,0.25,0.25\n"},
      // Text identities, an "NA" fitness written like any other, and a g of
      // 0.17578125 in six significant digits.
      {"founder.csv", "0.25", 0.25, "founder_g(0.25).csv",
       "ID,F,g( 0.25 ),Accumulated_purge,Fa\na,0,0,0,0\nb,0,0,0,0\nc,0,0,0,0\nd,0,0,0,0\n"
       "e,0,0,0,0\nf,0.25,0.25,0,0\ng,0.1875,0.175781,0.0625,0.125\n"},
      {"selfing.csv", "0", 0, "selfing_g(0).csv",
       "ID,F,g( 0 ),Accumulated_purge,Fa\n1,0,0,0,0\n2,0.5,0.5,0,0\n3,0.75,0.75,0,0.5\n"},
  };
  for (const Case& c : cases) {
    // Each case gets a new folder, so the count of entries below shows that save_g wrote only this
    // one file.
    const std::string dir = fresh_folder("rows");
    // The output path without its '/': the settings check adds it.
    const Settings settings =
        checked_settings({"--d=" + c.d_option, "--output=" + dir.substr(0, dir.size() - 1)});
    const Pedigree ped(FIXTURES + c.fixture);
    save_g(settings, ped, c.d);
    EXPECT_EQ(read_bytes(dir + c.file), c.content) << c.fixture;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  }
}

// Seed 7, ten replicates: individual 2 receives the same label twice in 3 of
// them (worked out with a separate Mersenne twister), so 3 scores 0.3.
TEST(GFile, GeneDropColumnAndProgress) {
  const std::string dir = fresh_folder("drop");
  // This path keeps its trailing '/', unlike the first test, so both spellings of the output
  // folder are exercised.
  const Settings settings = checked_settings({"--d=0.5", "--genedrop=10", "--output=" + dir});
  const Pedigree ped(FIXTURES + "selfing.csv");
  // The gene drop draws from random_generator, so the seed must be set before save_g for the 0.3
  // below to repeat.
  random_generator.seed(7);
  testing::internal::CaptureStdout();
  save_g(settings, ped, 0.5);
  std::string progress;
  for (int r = 1; r <= 10; ++r)
    progress += "\rRunning gene drop simulation... " + std::to_string(r) + " / 10";
  // One rule line is printed, then each replicate's progress overwrites the line after a carriage
  // return, and a single newline follows the last.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string(RULE_WIDTH, '=') + "\n" + progress + "\n");
  EXPECT_EQ(read_bytes(dir + "selfing_g(0.5).csv"),
            "ID,F,g( 0.5 ),Accumulated_purge,Fa,Fa(genedrop)\n1,0,0,0,0,0\n2,0.5,0.5,0,0,0\n"
            "3,0.75,0.375,0.5,0.5,0.3\n");
}

TEST(GFile, UnwritableFileEndsTheRun) {
  const Pedigree ped(FIXTURES + "selfing.csv");
  const std::string name = "selfing_g(0.5).csv";

  const std::string missing = scratch_dir() + "no_such_folder";
  // Removes any leftover folder so the path is surely missing; the check after the call shows
  // save_g does not create it.
  fs::remove_all(missing);
  EXPECT_EQ(fatal_of_save(checked_settings({"--d=0.5", "--output=" + missing}), ped, 0.5),
            write_failure_text(missing + "/" + name, NO_FOLDER));
  EXPECT_FALSE(fs::exists(missing));

  const std::string blocked = fresh_folder("blocked");
  // A directory with the file's exact name makes opening the file fail.
  fs::create_directory(blocked + name);
  EXPECT_EQ(fatal_of_save(checked_settings({"--d=0.5", "--output=" + blocked}), ped, 0.5),
            write_failure_text(blocked + name, "Is a directory; a folder bears the file's name"));

  // Opens, but the writes fail: the run must not end as if the file were
  // written, and the earlier file stays.
  const std::string full = fresh_folder("full");
  std::ofstream(full + name) << "old";
  EXPECT_EQ(fatal_text_under_size_limit([&] {
              save_g(checked_settings({"--d=0.5", "--output=" + full}), ped, 0.5);
            }),
            write_failure_text(full + name, TOO_LARGE));
  EXPECT_EQ(read_bytes(full + name), "old");
  // Only the earlier file is left in the folder: the failed save adds no other entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(full), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quorv
