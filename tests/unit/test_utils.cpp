/*
 * Tests the text, file and draw helpers of the driver. These cover splitting text at a delimiter,
 * reading CSV tables from disk, parsing cells and whole numbers, number and model text, and the
 * fatal error form. They also cover the Mersenne Twister with the uniform draw rules built on it,
 * and folder and file names taken from paths. Files are written under the per-process scratch
 * folder of test_support. FixedOutputs replays chosen 32-bit outputs so the draw rules can be
 * driven to their rejection and rounding edges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/input.h"
#include "driver/quorv.h"
#include "driver/twister.h"
#include "driver/utils.h"
#include "test_support.h"

namespace quorv {
namespace {

using namespace testing_support;

using Pieces = std::vector<std::string>;



// Empty text gives no pieces, and one trailing empty piece is dropped, so "a," gives one piece and
// "a,," gives two. A piece is cut at an embedded NUL, so a\0b keeps only "a".
TEST(SplitVector, PiecesAtDelimiter) {
  struct Case { std::string text; Pieces pieces; };
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"a,", {"a"}},
      {"a,,", {"a", ""}},
      {",", {""}},
      {std::string("a\0b,c", 5), {"a", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_vector(c.text, ','), c.pieces) << c.text;
  EXPECT_EQ(split_vector("data/ped.csv", '/'), (Pieces{"data", "ped.csv"}));
  EXPECT_EQ(split_vector("/a", '/'), (Pieces{"", "a"}));
  // The vector form splits each string and joins the pieces; an empty string adds none.
  EXPECT_EQ(split_vector(std::vector<std::string>{"a,b", "", "c,"}, ','), (Pieces{"a", "b", "c"}));
}

TEST(InputSmatrix, HeaderEmptyLinesAndCarriageReturns) {
  const std::string path = write_file("t1.csv", "h\na,b\n\nc\n");
  // Without the flag, the first line is skipped as a header; empty lines never become rows.
  EXPECT_EQ(input_Smatrix(path, false), (TextTable{{"a", "b"}, {"c"}}));
  EXPECT_EQ(input_Smatrix(path, true), (TextTable{{"h"}, {"a", "b"}, {"c"}}));

  // The first line is the header even when empty: it is skipped and h is data.
  EXPECT_EQ(input_Smatrix(write_file("t2.csv", "\nh\nx"), false), (TextTable{{"h"}, {"x"}}));

  // A line of a lone carriage return is as empty as with LF line ends.
  const std::string cr = write_file("t3.csv", "h\r\na,b,\r\n\r\nx\r,y\rz\r\n,\n\r\n");
  // A carriage return that ends a cell is dropped, but one inside a cell, as in y\rz, is kept.
  // With CR LF ends a trailing comma keeps its empty last cell, while with LF alone, as in t4,
  // that cell is dropped.
  EXPECT_EQ(input_Smatrix(cr, false), (TextTable{{"a", "b", ""}, {"x", "y\rz"}, {""}}));
  EXPECT_EQ(input_Smatrix(write_file("t6.csv", "\r\nh\r\nx\r\n"), false), (TextTable{{"h"}, {"x"}}));
  EXPECT_EQ(input_Smatrix(write_file("t4.csv", "h\na,b,\n"), false), (TextTable{{"a", "b"}}));
  // A pedigree's empty last cell is a cell, with LF line ends as with CR LF.
  EXPECT_EQ(text_table("h\na,b,\nc,\r\n,\n", false, true),
            (TextTable{{"a", "b", ""}, {"c", ""}, {"", ""}}));
  // An empty file gives no rows even when the header is kept.
  EXPECT_TRUE(input_Smatrix(write_file("t5.csv", ""), true).empty());
}

TEST(InputSmatrix, FolderDoesNotOpen) {
  // A folder exists but can't be read as a file, so it fails with the same text as a missing name.
  std::filesystem::create_directories(scratch_dir() + "folder.csv");
  EXPECT_FALSE(opens_for_reading(scratch_dir() + "folder.csv"));
  EXPECT_EQ(fatal_text_of([] { input_Smatrix(scratch_dir() + "folder.csv", false); }),
            "Incorrect name or unable to open the file:  [input_Smatrix()].\n");
}

TEST(InputSmatrix, ReadErrorIsNoEndOfFile) {
  // Reading /proc/self/mem from its start fails (EIO): nothing of it may pass.
  const FileBytes mem = read_whole_file("/proc/self/mem");
  // The file opens, so only the read error tells this failure apart from an empty file.
  EXPECT_TRUE(mem.opened);
  EXPECT_NE(mem.read_error, 0);
  EXPECT_EQ(fatal_text_of([] { input_Smatrix("/proc/self/mem", false); }),
            "Incorrect name or unable to open the file:  [input_Smatrix()].\n");
  // A file longer than one read comes whole.
  const std::string big(200000, 'x');
  const FileBytes file = read_whole_file(write_file("big.csv", big));
  EXPECT_EQ(file.read_error, 0);
  EXPECT_EQ(file.bytes, big);
}

TEST(InputSmatrix, MissingFileIsFatalWithItsOwnForm) {
  try {
    input_Smatrix(::testing::TempDir() + "no/such/file.csv", true);
    FAIL() << "expected a fatal error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "Incorrect name or unable to open the file:  [input_Smatrix()].\n");
    EXPECT_TRUE(e.ruled);
  }
}

TEST(TextFunctions, SmallRules) {
  // Only "0" and "false" read as false; any other text, even empty or "False", is true.
  for (const char* t : {"0", "false"}) EXPECT_FALSE(string_to_bool(t)) << t;
  for (const char* t : {"", "False", "no", " 0", "1"}) EXPECT_TRUE(string_to_bool(t)) << t;

  // isNumeric accepts any run of digits, '.' and '-' in any order, and empty text too; an
  // exponent, a space, a plus sign or a NUL makes it fail.
  for (const char* t : {"", "12", "-1.5", "..--", "-"}) EXPECT_TRUE(isNumeric(t)) << t;
  for (const char* t : {"1e5", " 1", "NA", "+1"}) EXPECT_FALSE(isNumeric(t)) << t;
  EXPECT_FALSE(isNumeric(std::string("1\0", 2)));

  EXPECT_EQ(tr_model(IP), "Inbreeding-purging");
  EXPECT_EQ(tr_model(BA), "Ballou's");
  EXPECT_EQ(tr_model(KV), "Korvelund's");
  EXPECT_EQ(tr_model(MX), "Mixed");
  EXPECT_EQ(tr_model(NO_PURGING), "No purging");
  // A value outside the named models falls back to the text of NO_PURGING.
  EXPECT_EQ(tr_model(static_cast<Model>(7)), "No purging");

  // Zero and negative p-values print as the floor text 1.0e-16, while 1e-16 itself prints as is.
  // Other values take six significant digits, as 0.000123457 shows.
  EXPECT_EQ(plimit(0), "1.0e-16");
  EXPECT_EQ(plimit(-1e-17), "1.0e-16");
  EXPECT_EQ(plimit(1e-16), "1e-16");
  EXPECT_EQ(plimit(0.5), "0.5");
  EXPECT_EQ(plimit(0.000123456789), "0.000123457");
  EXPECT_EQ(plimit(1.5e-12), "1.5e-12");
  EXPECT_EQ(plimit(1), "1");
}

// The cells of every result file: the default stream's text, but never "-0".
TEST(TextFunctions, NumberTextIsTheStreamTextWithoutNegativeZero) {
  EXPECT_EQ(num_text(-0.0), "0");
  EXPECT_EQ(num_text(0.0), "0");
  EXPECT_EQ(num_text(-1e-320), "-9.99989e-321");  // a subnormal is no zero
  std::mt19937_64 bits(7);
  std::vector<double> values = {0.175781, 0.17578125, -2.51139, 1e-5, 123456.5, 1234567.0,
                                1e300,    -1e-300,    0.5000000000000002,    0.09999999999999999,
                                INFINITY, -INFINITY,  std::nan(""),          -std::nan("")};
  // Random bit patterns reach NaNs, infinities, subnormals and extreme exponents. The second value
  // of each pair is a decimal from −10000 to just under 10000, with three places.
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t pattern = bits();
    double value;
    std::memcpy(&value, &pattern, sizeof value);
    values.push_back(value);
    values.push_back(static_cast<double>(pattern % 20000000) / 1000.0 - 10000.0);
  }
  for (double value : values) {
    std::ostringstream stream;
    stream << value;
    EXPECT_EQ(num_text(value), stream.str()) << stream.str();
  }
}

TEST(TextFunctions, CellNumberFillsTheCellAndIsFinite) {
  struct Case { std::string cell; bool number; double value; };
  // Surrounding blanks, hex and underflow to 0 are accepted; leftover text, a comma decimal,
  // overflow and infinity are not.
  const std::vector<Case> cases = {
      {"0.5", true, 0.5},      {"0.5 ", true, 0.5},    {"0.5\t ", true, 0.5},
      {" 2", true, 2},         {"1e-3", true, 1e-3},   {"-0", true, 0},
      {"0x10", true, 16},      {"1e-999", true, 0},    {"0.5x", false, 0.5},
      {"0.5 x", false, 0.5},   {"1,5", false, 1},      {"inf", false, HUGE_VAL},
      {"1e999", false, HUGE_VAL}, {"", false, 0},      {" ", false, 0},
      {"NA", false, 0},        {"M", false, 0},        {"\"1\"", false, 0},
  };
  for (const Case& c : cases) {
    // value starts at −7 to show that every call overwrites it: with the parsed prefix when
    // trailing text fails the cell, with HUGE_VAL on overflow, and with 0 when nothing parses.
    double value = -7;
    EXPECT_EQ(read_cell_number(c.cell, value), c.number) << '"' << c.cell << '"';
    EXPECT_EQ(value, c.value) << '"' << c.cell << '"';
  }
  double value = 0;
  EXPECT_FALSE(read_cell_number("nan", value));
  EXPECT_TRUE(std::isnan(value));
  EXPECT_FALSE(read_cell_number("-nan", value));
}

TEST(TextFunctions, WholeNumbersInAnyDecimalForm) {
  struct Case { std::string text; std::optional<std::int32_t> value; };
  // Any decimal form of a whole value in 32-bit range counts, exponents included. Fractions, hex,
  // junk, lone signs and values past the range give no value.
  const std::vector<Case> cases = {
      {"12", 12},         {" 12\t", 12},      {"00", 0},          {"-0", 0},
      {"+0", 0},          {"+7", 7},           {"-3", -3},         {"0.0", 0},
      {"-0.0", 0},        {"1.0", 1},          {"1.", 1},          {"2e+05", 200000},
      {"2E5", 200000},    {"0e9", 0},          {"1.5e1", 15},      {"2147483647", 2147483647},
      {"3.7", {}},        {"12abc", {}},       {"1e308", {}},      {"2147483648.0", {}},
      {"1e-5", {}},       {"0x10", {}},        {"", {}},           {" ", {}},
      {".", {}},          {"-", {}},           {"1e", {}},         {"1e+", {}},
      {"1 2", {}},        {"inf", {}},         {"nan", {}},        {"+-1", {}},
      {"-2147483648", -2147483647 - 1},        {"2147483648", {}},  {"4294967297", {}},
      {"-4294967295", {}},                     {"99999999999999999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_whole_number(c.text), c.value) << '"' << c.text << '"';
  // Only plain digit runs, with an optional sign and blanks, are flagged as past 32 bits; a
  // decimal point, an exponent, or junk before or after clears the flag.
  for (const char* t : {"2147483648", " -2147483649", "99999999999999999999", "+4294967296"})
    EXPECT_TRUE(digits_past_32_bits(t)) << t;
  for (const char* t : {"2147483647", "4294967296.0", "4e9", "x4294967296", "4294967296x", ""})
    EXPECT_FALSE(digits_past_32_bits(t)) << t;
  using Digits = std::optional<std::string>;
  // plain_digits rewrites a whole value written with a point or an exponent as its digits, and
  // −0.0 as 0. Text that is already plain, fractional, junk-ended or as large as 1e20 gives
  // nothing.
  for (const auto& [text, digits] : std::vector<std::pair<std::string, Digits>>{
           {"100066.0", "100066"}, {" 1.00066e+05", "100066"}, {"-3.", "-3"}, {"-0.0", "0"},
           {"5000000001.0", "5000000001"}, {"1e20", {}}, {"100066", {}}, {"1.5", {}},
           {"1.0x", {}}, {"", {}}})
    EXPECT_EQ(plain_digits(text), digits) << text;
  // begins_with_number looks only at the start: blanks, a sign and a leading point may come first,
  // and junk may follow. inf and a sign parted from its digits don't count.
  for (const char* t : {"1", " -2", "\t+.5", "0x1", "1abc"}) EXPECT_TRUE(begins_with_number(t)) << t;
  for (const char* t : {"", " ", "x1", "-", "+.", "NA", "inf", "- 1"})
    EXPECT_FALSE(begins_with_number(t)) << t;
}

TEST(OwnedLists, KillReleasesAndEmpties) {
  // A null entry is allowed; each pointer is deleted and the list cleared.
  std::vector<std::vector<double>*> v{new std::vector<double>{1}, nullptr, new std::vector<double>{}};
  kill_pVector(v);
  EXPECT_TRUE(v.empty());
  std::vector<std::vector<std::vector<double>>*> m{new std::vector<std::vector<double>>{{1, 2}}};
  kill_pMatrix(m);
  EXPECT_TRUE(m.empty());
}

TEST(FatalForm, ThrowErrorCarriesCommonText) {
  // throw_error wraps any text as "ERROR: " + text + ".\n", even an empty one.
  EXPECT_EQ(fatal_text_of([] { throw_error(""); }), "ERROR: .\n");
  EXPECT_EQ(fatal_text_of([] { throw_error(ERROR_PINP); }),
            "ERROR: Please enter a valid input file or enter 'Quorv --help'.\n");
  testing::internal::CaptureStdout();
  // Together the two calls print one newline and three stars, so a width of zero adds no stars.
  pequal(0, '=');
  pequal(3, '*');
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n***\n");
}

TEST(DrawRules, TwisterMatchesTheStandardEngine) {
  // The standard's check value: the 10000th output of the default seed.
  Mt19937 fresh;
  for (int i = 1; i < 10000; ++i) fresh();
  EXPECT_EQ(fresh(), 4123659995u);

  // Same outputs for any seed, across several refills and after a reseed mid-block.
  for (std::uint32_t seed : {0u, 1u, 7u, 2147483647u, 4294967295u}) {
    Mt19937 ours(12345u);
    // One draw before reseeding leaves the state mid-block, so seed() must reset the read position
    // as well as the state.
    ours();
    ours.seed(seed);
    std::mt19937 reference(seed);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(ours(), reference()) << "seed " << seed << " draw " << i;
  }
}

TEST(DrawRules, UniformPositionAndReal) {
  // n = 1 still consumes one output per position.
  std::mt19937 a(5489u), b(5489u);
  EXPECT_EQ(uniform_position(a, 1), 0u);
  b();
  EXPECT_EQ(a(), b());

  // The first output of the default-seeded generator is 3499211612:
  // scaling for n = 10 is 429496729, so the position is 8.
  std::mt19937 c(5489u);
  EXPECT_EQ(uniform_position(c, 10), 8u);

  // A draw at or above n*scaling is rejected: n = 2^31 + 1 gives scaling 1,
  // so outputs above 2^31 are redrawn until one falls in range.
  std::mt19937 d(5489u), e(5489u);
  const std::uint64_t n = 2147483649ULL;
  std::uint64_t expected;
  // The expected position is the first raw output below n, found by the same rejection.
  do expected = e(); while (expected >= n);
  EXPECT_EQ(uniform_position(d, n), expected);

  std::mt19937 f(5489u), g(5489u);
  // Two outputs form one 64-bit value, the first as the low word, scaled by 2^-64.
  const double lo = g(), hi = g();
  EXPECT_EQ(uniform_real(f), (hi * 4294967296.0 + lo) / 18446744073709551616.0);
}

// Replays fixed 32-bit outputs, to reach the edges of the draw rules.
struct FixedOutputs {
  using result_type = std::uint32_t;
  std::vector<std::uint32_t> outputs;
  // next counts the outputs used, which lets a test check how many draws a rule took.
  std::size_t next = 0;
  std::uint32_t operator()() { return outputs[next++]; }
};

TEST(DrawRules, EdgesOfTheRules) {
  // Two largest outputs round to 1 in double: the largest double below 1 instead.
  FixedOutputs top{{4294967295u, 4294967295u}};
  EXPECT_EQ(uniform_real(top), std::nextafter(1.0, 0.0));
  // The first output is the low word.
  FixedOutputs low{{1u, 0u}};
  EXPECT_EQ(uniform_real(low), std::ldexp(1.0, -64));
  // n = 3: scaling 1431655765, and 4294967295 = 3 * scaling is rejected.
  FixedOutputs reject{{4294967295u, 1431655765u}};
  // 4294967295 is rejected; the redraw 1431655765 divides to 1, and next shows that two outputs
  // were used.
  EXPECT_EQ(uniform_position(reject, 3), 1u);
  EXPECT_EQ(reject.next, 2u);
  FixedOutputs highest{{4294967294u}};
  EXPECT_EQ(uniform_position(highest, 3), 2u);
}

// The reciprocal must give the plain division's position for every divisor
// form: powers of two, odd and large scalings, and the outputs at the edges.
TEST(DrawRules, MultiplyShiftEqualsDivision) {
  std::mt19937 gen(2024u);
  std::vector<std::uint64_t> sizes = {1, 2, 3, 7, 10, 250, 1000, 65536, 65537, 1431655765,
                                      2147483647, 2147483648ULL, 4294967295ULL};
  for (int i = 0; i < 200; ++i) sizes.push_back(1 + gen() % 4294967295ULL);
  for (std::uint64_t n : sizes) {
    // scaling and limit restate the rule, so each accepted output u can be checked against u /
    // scaling.
    const std::uint64_t scaling = 4294967295ULL / n;
    const std::uint64_t limit = n * scaling;
    // Outputs at the bucket edges: 0, the last output of the first bucket, the first of the
    // second, and the last accepted one.
    std::vector<std::uint32_t> outputs = {0, 1, static_cast<std::uint32_t>(scaling - 1),
                                          static_cast<std::uint32_t>(scaling),
                                          static_cast<std::uint32_t>(limit - 1)};
    for (int k = 0; k < 50; ++k) outputs.push_back(static_cast<std::uint32_t>(gen() % limit));
    for (std::uint32_t u : outputs) {
      if (u >= limit) continue;  // rejected: the rule draws again
      FixedOutputs one{{u}};
      ASSERT_EQ(uniform_position(one, n), u / scaling) << "n " << n << " u " << u;
    }
  }
}

TEST(FileNames, PathAndName) {
  struct Case { std::string path, folder, name; };
  const std::vector<Case> cases = {
      {"ped.csv", "", "ped"},
      {"data/ped.csv", "data/", "ped"},
      {"/home/u/ped.csv", "/home/u/", "ped"},
      {"./data/my.ped.old.csv", "./data/", "my"},
      {"a//b.csv", "a//", "b"},
      {"data/ped", "data/", "ped"},
      {"data/.hidden.csv", "data/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get_path(c.path), c.folder) << c.path;
    // The folder keeps its separators, and the name stops at the first dot after the last slash,
    // so a name that starts with a dot is empty.
    EXPECT_EQ(get_filename(c.path), c.name) << c.path;
  }
}

// The paths of a file descriptor have a folder that holds no pedigrees: a list
// read through one starts from the working folder.
TEST(FileNames, ListFolder) {
  struct Case { std::string path, folder; };
  const std::vector<Case> cases = {
      {"runs/list.txt", "runs/"},         {"/dev/stdin", ""},
      {"/dev/fd/63", ""},                 {"/proc/self/fd/0", ""},
      {"/proc/4711/fd/5", ""},            {"/dev/shm/list.txt", "/dev/shm/"},
      {"/proc/data/list.txt", "/proc/data/"},
  };
  // Paths under /dev/fd, /proc/self/fd, /proc/4711/fd and /dev/stdin give no folder; other /dev
  // and /proc paths keep theirs.
  for (const Case& c : cases) EXPECT_EQ(list_folder(PedigreeFile(c.path, "")), c.folder) << c.path;
}

}  // namespace
}  // namespace quorv
