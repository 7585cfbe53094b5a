/*
 * Exercises the Settings record the way the driver uses it: read_arguments on an argv built here,
 * read_settings on files written to a scratch location, and check afterwards. Results are compared
 * either field by field through the accessors or as one '|'-joined dump of every field. A fatal
 * path is seen through fatal_text_of, which yields "" when nothing fails and otherwise the full
 * "ERROR: <message>.\n" text. Help is seen through the HelpShown exception and captured stdout.
 * Any --config file is read before the options whatever its position, and check both validates the
 * fields and completes the output path, so it must come after reading.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "test_support.h"

namespace quorv {
namespace {

using namespace testing_support;

using Args = std::vector<std::string>;
// Fixture folder built from the QUORV_FIXTURES macro given at build time; the trailing slash lets
// cases append a file name directly.
const std::string SETTINGS_DIR = std::string(QUORV_FIXTURES) + "/settings/";

// Runs read_arguments on {"quorv", args..., "in.csv"}.
void read_args(Settings& s, const Args& options, bool with_input = true) {
  // argv[0] is the program name as in a real run; the options follow, and "in.csv" comes last as
  // the input file unless with_input is false, which the help cases need so that --help really is
  // the last argument.
  std::vector<std::string> store{"quorv"};
  store.insert(store.end(), options.begin(), options.end());
  if (with_input) store.push_back("in.csv");
  std::vector<char*> argv;
  // Each char* points into a string held by store, so store must outlive the call; &a[0] gives the
  // writable char* that argv's type asks for.
  for (std::string& a : store) argv.push_back(&a[0]);
  // A null entry ends argv as it does for main, but argc is store.size() and does not count it.
  argv.push_back(nullptr);
  s.read_arguments(static_cast<int>(store.size()), argv.data());
}

// The static counter names the files settings_0.txt, settings_1.txt and so on, so a path built
// earlier, such as those made before a case table, is not overwritten by a later call; the path
// write_file returns is the one handed to --config or read_settings.
std::string write_temp(const std::string& bytes) {
  static int count = 0;
  return write_file("settings_" + std::to_string(count++) + ".txt", bytes);
}

// Expected text of a fatal error: message "x" gives "ERROR: x.\n", the form fatal_text_of returns.
std::string fatal(const std::string& message) { return "ERROR: " + message + ".\n"; }

// Declared ahead so the number cases can read settings files before the settings-file section
// defines it.
Settings from_file(const std::string& content);


// Uses ostream defaults, so 10.0 prints as "10" and 0.01 as "0.01"; grids are compared as this
// text rather than as doubles.
std::string range_text(const Range& r) {
  std::ostringstream out;
  out << '{' << r.min << ',' << r.max << ',' << r.step << '}';
  return out.str();
}

// Every field reached through its accessor, one per line, seed aside.
std::string dump(const Settings& s) {
  // Booleans print as 0 and 1 and vectors as space-separated items; the seed is left out because
  // its default comes from the clock.
  std::ostringstream out;
  out << "w0 " << s.get_set_w0() << "|delta " << s.get_set_delta() << "|maternal "
      << s.get_use_maternal() << "|use_factors " << s.get_use_factors() << "|factors";
  for (auto c : s.get_factors()) out << ' ' << c;
  out << "|fnames";
  for (const auto& n : s.get_fnames()) out << ' ' << n;
  out << "|accuracy " << s.get_accuracy() << "|max_w0 " << s.get_max_w0() << "|max_delta "
      << s.get_max_delta() << "|range_factors " << range_text(s.get_range_factors())
      << "|save_log " << s.get_save_log() << "|log " << s.get_log() << "|save_db "
      << s.get_save_db() << "|output " << s.get_output() << "|verbose " << s.get_verbose()
      << "|method " << s.get_method() << "|model " << s.get_model() << "|genedrop "
      << s.get_genedrop() << "|n_genedrop " << s.get_n_genedrop() << "|fa_model "
      << s.get_fa_model() << "|nruns " << s.get_nruns() << "|dvalue " << s.get_dvalue()
      << "|d " << range_text(s.get_d()) << "|w0 grid " << range_text(s.get_w0())
      << "|delta grid " << range_text(s.get_delta()) << "|num_w0 " << s.get_num_w0()
      << "|num_delta " << s.get_num_delta();
  return out.str();
}

// Reference dump for a Settings given only the input file, used by the cases that must leave every
// field at its default.
std::string defaults_dump() {
  Settings s;
  read_args(s, {});
  return dump(s);
}

// ---------------------------------------------------------------- defaults

TEST(SettingsRecord, DefaultsAndDerivedGrids) {
  // Read before the Settings is built so the clock-based default seed can be bracketed between two
  // time readings.
  const std::int64_t before = std::time(nullptr);
  Settings s;
  read_args(s, {});
  EXPECT_GE(s.get_seed(), before);
  EXPECT_LE(s.get_seed(), std::time(nullptr));
  EXPECT_EQ(dump(s),
            "w0 a|delta n|maternal 0|use_factors 0|factors|fnames|accuracy 0.01|max_w0 1"
            "|max_delta 10|range_factors {-10,10,0.01}|save_log 0|log |save_db 0|output "
            "|verbose 0|method 2|model 1|genedrop 0|n_genedrop 1000000|fa_model 0|nruns 1"
            "|dvalue 0|d {0,0.5,0.01}|w0 grid {0,1,0.01}|delta grid {0,10,0.01}|num_w0 0"
            "|num_delta 0");
  // Defaults pass check, and the empty output path stays empty afterwards, as the final-slash case
  // with no options also shows.
  EXPECT_EQ(fatal_text_of([&] { s.check(); }), "");
  EXPECT_EQ(s.get_output(), "");
}

// set_d(0) gives the range {0,0,step} whose step follows the accuracy option, 0.05 here; set_model
// leaves fa_model as the options set it, false with none and true after --ffa.
TEST(SettingsRecord, SettersUsedByTheDrivers) {
  Settings s;
  read_args(s, {"--accuracy=0.05"});
  s.set_d(0);
  EXPECT_EQ(range_text(s.get_d()), "{0,0,0.05}");
  s.set_model(NO_PURGING);
  EXPECT_EQ(s.get_model(), NO_PURGING);
  EXPECT_FALSE(s.get_fa_model());

  Settings f;
  read_args(f, {"--ffa"});
  f.set_model(NO_PURGING);
  EXPECT_TRUE(f.get_fa_model());
}

// check compares the count kept by add_factor with the lists; set_factors replaces both lists, so
// after it one counted factor faces two columns and two names, which check reports as
// ERROR_USEF_ODD.
TEST(SettingsRecord, FactorCountFollowsAddFactorNotSetFactors) {
  Settings s;
  read_args(s, {});
  s.add_factor(4, "year");
  EXPECT_EQ(fatal_text_of([&] { s.check(); }), "");
  s.set_factors({4, 5}, {"year", "herd"});  // n_factors stays 1
  EXPECT_EQ(fatal_text_of([&] { s.check(); }), fatal(ERROR_USEF_ODD));
}

// ---------------------------------------------------------------- numbers

TEST(SettingsNumbers, IntegersKeepTheirLow32BitsWithSign) {
  // read_integer skips leading spaces, stops at the first non-digit, gives 0 without digits, and
  // keeps the low 32 bits as a signed value: 4294967297 is 2^32+1 and gives 1, 2147483648 is 2^31
  // and gives -2147483648, 4294967295 gives -1. "0x10" reads only its leading 0 and "1e5" only its
  // 1.
  struct Case { std::string text; std::int64_t value; };
  const std::vector<Case> cases = {
      {"42", 42},          {" 42abc", 42},           {"-7", -7},
      {"abc", 0},          {"", 0},                  {"4294967297", 1},
      {"2147483648", -2147483648LL},                 {"2147483647", 2147483647},
      {"4294967295", -1},  {"99999999999999999999", -1},  // strtol saturates
      {"0x10", 0},         {"1e5", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(read_integer(c.text), c.value) << c.text;
  // read_real takes the longest numeric prefix after the spaces, so " 0.25x" gives 0.25, and a
  // text without one gives 0.
  EXPECT_EQ(read_real(" 0.25x"), 0.25);
  EXPECT_EQ(read_real("x"), 0);
}

TEST(SettingsNumbers, IntegerSettingsReadWholeNumbersWrittenAsReals) {
  // ok false: refused. Digits alone keep the prefix rule and its 32-bit wrap.
  struct Case { std::string text; bool ok; std::int64_t value; };
  const std::vector<Case> cases = {
      {"1e6", true, 1000000},       {"10e6", true, 10000000},    {"1E3", true, 1000},
      {"1.0", true, 1},             {"2.", true, 2},             {" +4.2e1", true, 42},
      {"1.e2", true, 100},          {"-1e3", true, -1000},       {"-0.0", true, 0},
      {"1e3abc", true, 1000},       {"42abc", true, 42},         {"1e", true, 1},
      {"1e+x", true, 1},            {"4294967297", true, 1},     {"0x1p3", true, 0},
      {"inf", true, 0},             {"abc", true, 0},            {"", true, 0},
      {"2147483647.0", true, 2147483647},  {"-2.147483648e9", true, -2147483648LL},
      {"1.5", false, 0},            {"1e-3", false, 0},          {".5", false, 0},
      {"2.147483648e9", false, 0},  {"1e999", false, 0},         {"-3e10", false, 0},
  };
  // The -99 start value shows the expected value was written and not left over; a refused text's
  // value is not checked.
  for (const Case& c : cases) {
    std::int64_t value = -99;
    EXPECT_EQ(read_integer_setting(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// The same whole-number rule serves --genedrop, --nruns and --seed on the command line and
// GENEDROP, NRUNS and SEED in a file, so "1e6", "2.0" and "1e3x" all read as whole counts.
TEST(SettingsNumbers, TheIntegerOptionsAndKeysUseTheWholeNumberRule) {
  Settings s;
  read_args(s, {"--genedrop=1e6", "--nruns=1e1", "--seed=4.2e1"});
  EXPECT_EQ(s.get_n_genedrop(), 1000000u);
  EXPECT_EQ(s.get_nruns(), 10u);
  EXPECT_EQ(s.get_seed(), 42);
  const Settings f = from_file("GENEDROP=10e6\nNRUNS=2.0\nSEED=1e3x\n");
  EXPECT_EQ(f.get_n_genedrop(), 10000000u);
  EXPECT_EQ(f.get_nruns(), 2u);
  EXPECT_EQ(f.get_seed(), 1000);

  // Each bad value is tried once as an option and once as a file key, and both must give the same
  // message.
  struct Case { Args args; std::string file; std::string message; };
  const std::vector<Case> cases = {
      {{"--seed=0.5"}, "SEED=1e10\n", ERROR_SEED},
      {{"--nruns=2.5"}, "NRUNS=1e-1\n", ERROR_NRUN},
      {{"--genedrop=1.5"}, "GENEDROP=2.5\n", ERROR_NGEN},
      // A whole count beyond the limit gets the limit's message.
      {{"--genedrop=2e10"}, "GENEDROP=3e9\n", ERROR_MGEN},
  };
  for (const Case& c : cases) {
    Settings bad;
    EXPECT_EQ(fatal_text_of([&] { read_args(bad, c.args); }), fatal(c.message))
        << ::testing::PrintToString(c.args);
    EXPECT_EQ(fatal_text_of([&] { from_file(c.file); }), fatal(c.message)) << c.file;
  }
}

// ---------------------------------------------------------------- help

TEST(SettingsHelp, NoArgumentGivesTheShortHelp) {
  // With argc 1 and no input file, read_arguments prints the short help and throws HelpShown with
  // full false; capture starts before the call and stops only after the catch so all printed text
  // is kept.
  Settings s;
  ::testing::internal::CaptureStdout();
  char prog[] = "quorv";
  char* argv[] = {prog, nullptr};
  bool shown = false;
  try {
    s.read_arguments(1, argv);
  } catch (const HelpShown& h) {
    shown = true;
    EXPECT_FALSE(h.full);
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(shown);
  EXPECT_EQ(out, help_text(false));
  // The help starts with a rule of 96 '=' and a newline, 97 characters, and the 24 characters
  // after it are the title line.
  const std::string rule(96, '=');
  EXPECT_EQ(out.substr(0, 97 + 24), rule + "\nQuorv v2.0 (12/01/2018)\n");
  const std::string tail =
      "\n\n\n\tQuorv --help\n\tQuorv [options] <input file>\n\n"
      "Enter 'Quorv --help' to get more detailed information.\n" + rule + "\n";
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(SettingsHelp, HelpLastGivesTheFullHelpAndReadsNothing) {
  // The second case has a missing --config file and the bad option "-x" before --help, and neither
  // gives an error, so --help as the last argument is seen before anything else is read.
  for (const Args& args : {Args{"--help"}, Args{"--config=/no/such/file", "-x", "--help"}}) {
    Settings s;
    ::testing::internal::CaptureStdout();
    bool full = false;
    try {
      read_args(s, args, false);
    } catch (const HelpShown& h) {
      full = h.full;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), help_text(true));
    EXPECT_TRUE(full);
  }
}

TEST(SettingsHelp, FullHelpLayout) {
  // Each fragment is looked up with find, so only its presence is checked, not its position or
  // what surrounds it.
  const std::string text = help_text(true);
  const std::string rule(96, '=');
  EXPECT_EQ(text.substr(0, 97), rule + "\n");
  EXPECT_EQ(text.substr(text.size() - 97), rule + "\n");
  for (const std::string& line : std::vector<std::string>{
           "\n\tQuorv [options] <input file>\n\nThe <input file> must be entered including its",
           "\".csv\" \nextension.",
           "or the terminal.\n\n\n= Quorv v2.0 options" + std::string(75, '=') + "\n\nThree methods",
           "\n\t--d=<dvalue> : calculates the purged inbreeding coefficient for a given <dvalue> in the\n"
           "\t               range [0.0,0.5].\n\nInbreeding-purging (IP) model (",
           ") is assumed by default. In order to change the\npurging model,",
           "\n\t--ffa   : Ballou's model (", "\n\t--fa    : Korvelund model (",
           "\n\t--faffa : Ballou and Korvelund mixed model.\n\nA list of other common options include: \n",
           "the inbreeding deression rate is estimated\n",
           "\t--verbose         : Verbose mode.\n\nCheck the User's guide",
           "and to report bugs.\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("--nruns"), std::string::npos);  // accepted, not listed
}

// ---------------------------------------------------------------- options

struct OptionCase {
  // Options placed between the program name and "in.csv".
  Args args;
  // Called on the Settings read from args to check the fields those options set.
  std::function<void(const Settings&)> expect;
};

TEST(SettingsOptions, EachOptionSetsItsFields) {
  // The cases show the option rules: bare --d sets method 3 with dvalue 0; bare --genedrop keeps
  // the count 1000000 and "-5" is stored as the unsigned wrap of -5; --w0 and --delta count as
  // numeric unless given a letter; --output keeps its quotes on the command line; a bare
  // --save-log sets the flag with an empty name; --factor.range keeps only min and max, its step
  // following --accuracy.
  const std::vector<OptionCase> cases = {
      {{"--lr"}, [](const Settings& s) { EXPECT_EQ(s.get_method(), 1); }},
      {{"--nnlr"}, [](const Settings& s) { EXPECT_EQ(s.get_method(), 2); }},
      {{"--d=0.25"}, [](const Settings& s) { EXPECT_EQ(s.get_method(), 3); EXPECT_EQ(s.get_dvalue(), 0.25); }},
      {{"--d"}, [](const Settings& s) { EXPECT_EQ(s.get_method(), 3); EXPECT_EQ(s.get_dvalue(), 0); }},
      {{"--ip"}, [](const Settings& s) { EXPECT_EQ(s.get_model(), IP); EXPECT_FALSE(s.get_fa_model()); }},
      {{"--ffa"}, [](const Settings& s) { EXPECT_EQ(s.get_model(), BA); EXPECT_TRUE(s.get_fa_model()); }},
      {{"--fa"}, [](const Settings& s) { EXPECT_EQ(s.get_model(), KV); EXPECT_TRUE(s.get_fa_model()); }},
      {{"--faffa"}, [](const Settings& s) { EXPECT_EQ(s.get_model(), MX); EXPECT_TRUE(s.get_fa_model()); }},
      {{"--genedrop"}, [](const Settings& s) { EXPECT_TRUE(s.get_genedrop()); EXPECT_EQ(s.get_n_genedrop(), 1000000u); }},
      {{"--genedrop=5000"}, [](const Settings& s) { EXPECT_TRUE(s.get_genedrop()); EXPECT_EQ(s.get_n_genedrop(), 5000u); }},
      {{"--genedrop=-5"}, [](const Settings& s) { EXPECT_EQ(s.get_n_genedrop(), static_cast<std::uint64_t>(-5)); }},
      {{"--w0=0.8"}, [](const Settings& s) { EXPECT_EQ(s.get_set_w0(), "0.8"); EXPECT_TRUE(s.get_num_w0()); }},
      {{"--w0"}, [](const Settings& s) { EXPECT_EQ(s.get_set_w0(), ""); EXPECT_TRUE(s.get_num_w0()); }},
      {{"--w0=b"}, [](const Settings& s) { EXPECT_EQ(s.get_set_w0(), "b"); EXPECT_FALSE(s.get_num_w0()); }},
      {{"--delta=s"}, [](const Settings& s) { EXPECT_EQ(s.get_set_delta(), "s"); EXPECT_FALSE(s.get_num_delta()); }},
      {{"--delta=-.5"}, [](const Settings& s) { EXPECT_TRUE(s.get_num_delta()); }},
      {{"--maternal=0"}, [](const Settings& s) { EXPECT_TRUE(s.get_use_maternal()); }},
      {{"--factor.cols=5,7", "--factor.names=a,b"}, [](const Settings& s) {
         EXPECT_TRUE(s.get_use_factors());
         // Columns are given counting from 1 and stored counting from 0, so 5 and 7 become 4 and
         // 6; in "5=7,8" both '=' and ',' separate items.
         EXPECT_EQ(s.get_factors(), (std::vector<std::uint64_t>{4, 6}));
         EXPECT_EQ(s.get_fnames(), (std::vector<std::string>{"a", "b"}));
       }},
      {{"--factor.cols=5=7,8"}, [](const Settings& s) { EXPECT_EQ(s.get_factors(), (std::vector<std::uint64_t>{4, 6, 7})); }},
      {{"--factor.names=a,,b,"}, [](const Settings& s) {
         EXPECT_TRUE(s.get_use_factors());
         // An empty name between commas is kept, while the one after the trailing comma is
         // dropped.
         EXPECT_EQ(s.get_fnames(), (std::vector<std::string>{"a", "", "b"}));
       }},
      {{"--factor.cols"}, [](const Settings& s) { EXPECT_TRUE(s.get_use_factors()); EXPECT_TRUE(s.get_factors().empty()); }},
      {{"--output=res"}, [](const Settings& s) { EXPECT_EQ(s.get_output(), "res"); }},
      {{"--output=\"q\""}, [](const Settings& s) { EXPECT_EQ(s.get_output(), "\"q\""); }},
      {{"--save-log"}, [](const Settings& s) { EXPECT_TRUE(s.get_save_log()); EXPECT_EQ(s.get_log(), ""); }},
      {{"--save-log=run.csv"}, [](const Settings& s) { EXPECT_TRUE(s.get_save_log()); EXPECT_EQ(s.get_log(), "run.csv"); }},
      {{"--save-db", "--verbose"}, [](const Settings& s) { EXPECT_TRUE(s.get_save_db()); EXPECT_TRUE(s.get_verbose()); }},
      {{"--seed=4294967297"}, [](const Settings& s) { EXPECT_EQ(s.get_seed(), 1); }},
      {{"--seed=2147483648"}, [](const Settings& s) { EXPECT_EQ(s.get_seed(), -2147483648LL); }},
      {{"--nruns=-1"}, [](const Settings& s) { EXPECT_EQ(s.get_nruns(), static_cast<std::uint64_t>(-1)); }},
      {{"--accuracy=0.05", "--max-w0=2", "--max-delta=3"}, [](const Settings& s) {
         // The accuracy becomes the step of all four grids and --max-w0 and --max-delta become the
         // tops of the w0 and delta grids; the d grid still ends at 0.5 and the factor range at
         // -10 and 10.
         EXPECT_EQ(range_text(s.get_d()), "{0,0.5,0.05}");
         EXPECT_EQ(range_text(s.get_w0()), "{0,2,0.05}");
         EXPECT_EQ(range_text(s.get_delta()), "{0,3,0.05}");
         EXPECT_EQ(range_text(s.get_range_factors()), "{-10,10,0.05}");
       }},
      {{"--factor.range=-5,5,99"}, [](const Settings& s) { EXPECT_EQ(range_text(s.get_range_factors()), "{-5,5,0.01}"); }},
      {{"--factor.range=-5=5"}, [](const Settings& s) { EXPECT_EQ(range_text(s.get_range_factors()), "{-5,5,0.01}"); }},
  };
  for (const OptionCase& c : cases) {
    // Each case reads into a fresh Settings, since a repeated option would otherwise be a
    // duplicate.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Settings s;
    read_args(s, c.args);
    c.expect(s);
  }
}

TEST(SettingsOptions, CommandLineFailures) {
  const std::string missing = "--config=/no/such/settings/file";
  struct Case { Args args; std::string message; };
  // Options must be spelled exactly, lowercase with two dashes; --help that is not last is an
  // unknown option. Two options from one group, the methods --lr, --nnlr and --d or the models
  // --ip, --ffa, --fa and --faffa, count as duplicates like a repeated option. --config needs one
  // non-empty value without '='.
  const std::vector<Case> cases = {
      {{"-lr"}, ERROR_PSIN},             {{"--LR"}, ERROR_PSIN},
      {{""}, ERROR_PSIN},                {{"--help"}, ERROR_PSIN},
      {{"--unknown"}, ERROR_PSIN},       {{"=--lr"}, ERROR_PSIN},
      {{"lr"}, ERROR_PSIN},              {{"--"}, ERROR_PSIN},
      {{"--lr", "--d"}, ERROR_DUPL},     {{"--nnlr", "--nnlr"}, ERROR_DUPL},
      {{"--ip", "--ffa"}, ERROR_DUPL},   {{"--faffa", "--fa"}, ERROR_DUPL},
      {{"--seed=1", "--seed=2"}, ERROR_DUPL},
      {{"--w0=1e-3"}, ERROR_USEW},       {{"--w0=A"}, ERROR_USEW},
      {{"--delta=x"}, ERROR_USEB},       {{"--delta=N"}, ERROR_USEB},
      {{"--config"}, ERROR_CONF},        {{"--config="}, ERROR_CONF},
      {{"--config=a=b"}, ERROR_CONF},    {{"--config==a"}, ERROR_CONF},
      {{"--factor.range=5"}, ERROR_RANF},   {{"--factor.range"}, ERROR_RANF},
      {{"--factor.range=5,"}, ERROR_RANF},  {{"--factor.range=,5"}, ERROR_RANF},
      {{missing}, ERROR_SETF},           {{"--config=" + SETTINGS_DIR}, ERROR_SETF},
      // The settings file is read before any option is looked at.
      {{"-lr", missing}, ERROR_SETF},
      {{"--lr", "--lr", "--config=" + SETTINGS_DIR + "bad_key.txt"}, ERROR_SREA},
      // Only the first --config is read; the second is a duplicate.
      {{"--config=" + SETTINGS_DIR + "method_d_alone.txt", missing}, ERROR_METH},
      {{"--config=" + SETTINGS_DIR + "comments.txt", missing}, ERROR_DUPL},
  };
  for (const Case& c : cases) {
    Settings s;
    EXPECT_EQ(fatal_text_of([&] { read_args(s, c.args); }), fatal(c.message))
        << ::testing::PrintToString(c.args);
  }
}

TEST(SettingsOptions, ConfigIsReadFirstWhereverItStands) {
  // The file sets values that the options below then replace, whichever side of them --config
  // stands on.
  const std::string file = write_temp(
      "SEED=7\nACCURACY=0.05\nW0=0.5\nMODEL=BA\nOUTPUT=\"fromfile/\"\nSAVE_LOG=\"file.csv\"\n"
      "ADDITIONAL_FACTORS=5,6\nNAME_OF_ADDITIONAL_FACTORS=a,b\n");
  const std::string config = "--config=" + file;
  for (const Args& args : {Args{config, "--seed=9", "--w0=a", "--ip", "--output", "--save-log",
                                "--factor.cols=7"},
                           Args{"--seed=9", "--w0=a", "--ip", "--output", "--save-log",
                                "--factor.cols=7", config}}) {
    Settings s;
    read_args(s, args);
    // Options win over the file: seed 9 and w0 "a" replace 7 and 0.5, and --ip replaces MODEL=BA,
    // clearing fa_model. ACCURACY from the file stays because no option sets it.
    EXPECT_EQ(s.get_seed(), 9);
    EXPECT_EQ(s.get_accuracy(), 0.05);
    EXPECT_EQ(s.get_set_w0(), "a");
    EXPECT_FALSE(s.get_num_w0());
    EXPECT_EQ(s.get_model(), IP);
    EXPECT_FALSE(s.get_fa_model());
    // A bare --output or --save-log leaves the path the file gave, with its quotes stripped.
    EXPECT_EQ(s.get_output(), "fromfile/");
    EXPECT_EQ(s.get_log(), "file.csv");
    // --factor.cols=7 replaces the file's columns 5 and 6 with the single column 6, while the
    // names a and b from the file stay.
    EXPECT_EQ(s.get_factors(), (std::vector<std::uint64_t>{6}));
    EXPECT_EQ(s.get_fnames(), (std::vector<std::string>{"a", "b"}));
  }
}

// ---------------------------------------------------------------- settings file

struct FileCase {
  // Bytes of a settings file, written to a fresh file by from_file.
  std::string content;
  std::function<void(const Settings&)> expect;
};

// Calls read_settings directly, without read_arguments, so only the file's keys are applied; no
// input file or option is involved.
Settings from_file(const std::string& content) {
  Settings s;
  s.read_settings(write_temp(content));
  return s;
}

TEST(SettingsFile, FixtureWithEveryKey) {
  Settings s;
  // full.txt sets every key; the expected grids follow from its ACCURACY, MAX_W0 and MAX_BG
  // values, and the seed is checked on its own since dump leaves it out.
  read_args(s, {"--config=" + SETTINGS_DIR + "full.txt"});
  EXPECT_EQ(s.get_seed(), 12345);
  EXPECT_EQ(dump(s),
            "w0 0.8|delta n|maternal 1|use_factors 1|factors 4 5|fnames year herd|accuracy 0.05"
            "|max_w0 2|max_delta 20|range_factors {-5,5,0.05}|save_log 1|log run.csv|save_db 1"
            "|output results/|verbose 1|method 1|model 3|genedrop 1|n_genedrop 250000|fa_model 1"
            "|nruns 3|dvalue 0|d {0,0.5,0.05}|w0 grid {0,2,0.05}|delta grid {0,20,0.05}"
            "|num_w0 1|num_delta 0");
}

TEST(SettingsFile, CarriageReturnLineEndsReadLikeLineFeeds) {
  std::ifstream in(SETTINGS_DIR + "full.txt", std::ios::binary);
  std::string lf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string crlf;
  // Each '\n' becomes "\r\n", so reading both versions must give the same dump if the '\r' before
  // a line end is dropped.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(dump(from_file(crlf)), dump(from_file(lf)));

  Settings s;
  read_args(s, {"--config=" + SETTINGS_DIR + "crlf.txt"});
  EXPECT_EQ(s.get_method(), 1);
  EXPECT_EQ(s.get_seed(), 77);
  EXPECT_EQ(s.get_output(), "out");
  EXPECT_EQ(s.get_accuracy(), 0.01);  // "ACCURACY=\r" has an empty value
  EXPECT_TRUE(s.get_save_log());
}

TEST(SettingsFile, FilesThatChangeNothing) {
  // Files that leave every field at its default: empty or blank lines, a line that starts with
  // '=', keys with an empty value or no '=', keys set to their default values, and lines with NUL
  // bytes, whose text after the NUL has no effect.
  const std::string defaults = defaults_dump();
  for (const std::string& content :
       {std::string(""), std::string("\n\n"), std::string("\r\n"), std::string("=0.5\n"),
        std::string("ACCURACY=\n"), std::string("ACCURACY\n"), std::string("UNKNOWN=\r\n"),
        std::string("METHOD=NNLR\nMODEL=IP\n"), std::string("GENEDROP=0\nGENEDROP=false\n"),
        std::string("MATERNAL=false\nSAVE_DATABASES=0\nSAVE_LOG=0\nVERBOSE=false\n"),
        std::string("\0\0\0\n", 4), std::string("#\0UNKNOWN=1\n", 12)}) {
    Settings s;
    read_args(s, {"--config=" + write_temp(content)});
    EXPECT_EQ(dump(s), defaults) << ::testing::PrintToString(content);
  }
  Settings s;
  read_args(s, {"--config=" + SETTINGS_DIR + "comments.txt"});
  EXPECT_EQ(dump(s), defaults);
}

TEST(SettingsFile, KeysAndValues) {
  // Rules shown here: METHOD=d takes one space and one number; for METHOD and MODEL the first line
  // wins, while for ACCURACY the last one does; VERBOSE=0 does not clear an earlier 1; GENEDROP=1
  // sets the count to 1 and GENEDROP=true to 0; quoted paths lose their quotes; a value stops at a
  // second '=' or a NUL; BG and MAX_BG are the file keys for delta.
  const std::vector<FileCase> cases = {
      {"METHOD=d 0.25", [](const Settings& s) { EXPECT_EQ(s.get_method(), 3); EXPECT_EQ(s.get_dvalue(), 0.25); }},
      {"METHOD=d 0.25 \n", [](const Settings& s) { EXPECT_EQ(s.get_method(), 3); }},
      {"METHOD=LR\nMETHOD=NNLR\n", [](const Settings& s) { EXPECT_EQ(s.get_method(), 1); }},
      {"MODEL=BA\nMODEL=IP\n", [](const Settings& s) { EXPECT_EQ(s.get_model(), BA); EXPECT_TRUE(s.get_fa_model()); }},
      {"MODEL=MX\n", [](const Settings& s) { EXPECT_EQ(s.get_model(), MX); }},
      {"GENEDROP=1\n", [](const Settings& s) { EXPECT_TRUE(s.get_genedrop()); EXPECT_EQ(s.get_n_genedrop(), 1u); }},
      {"GENEDROP=true\n", [](const Settings& s) { EXPECT_TRUE(s.get_genedrop()); EXPECT_EQ(s.get_n_genedrop(), 0u); }},
      {"MATERNAL=1\n", [](const Settings& s) { EXPECT_TRUE(s.get_use_maternal()); }},
      {"VERBOSE=yes\n", [](const Settings& s) { EXPECT_TRUE(s.get_verbose()); }},
      {"VERBOSE=1\nVERBOSE=0\n", [](const Settings& s) { EXPECT_TRUE(s.get_verbose()); }},
      {"OUTPUT=\"res/\"\n", [](const Settings& s) { EXPECT_EQ(s.get_output(), "res/"); }},
      {"OUTPUT=\"\"\n", [](const Settings& s) { EXPECT_EQ(s.get_output(), ""); }},
      {"SAVE_LOG=1\n", [](const Settings& s) { EXPECT_TRUE(s.get_save_log()); EXPECT_EQ(s.get_log(), ""); }},
      {"SAVE_LOG=\"mylog\"\n", [](const Settings& s) { EXPECT_TRUE(s.get_save_log()); EXPECT_EQ(s.get_log(), "mylog"); }},
      {"ADDITIONAL_FACTORS=5,6\nADDITIONAL_FACTORS=7\n", [](const Settings& s) {
         // ADDITIONAL_FACTORS lines add to the list, so 5, 6 and then 7 give 4, 5 and 6 counting
         // from 0.
         EXPECT_EQ(s.get_factors(), (std::vector<std::uint64_t>{4, 5, 6}));
       }},
      {"NAME_OF_ADDITIONAL_FACTORS=a,b\nNAME_OF_ADDITIONAL_FACTORS=c\n", [](const Settings& s) {
         // NAME_OF_ADDITIONAL_FACTORS replaces earlier names and does not switch use_factors on by
         // itself.
         EXPECT_EQ(s.get_fnames(), (std::vector<std::string>{"c"}));
         EXPECT_FALSE(s.get_use_factors());
       }},
      {"SEED=abc\n", [](const Settings& s) { EXPECT_EQ(s.get_seed(), 0); }},
      {"SEED=4294967297\n", [](const Settings& s) { EXPECT_EQ(s.get_seed(), 1); }},
      {"NRUNS=-1\n", [](const Settings& s) { EXPECT_EQ(s.get_nruns(), static_cast<std::uint64_t>(-1)); }},
      {"ACCURACY=0.05=9\n", [](const Settings& s) { EXPECT_EQ(s.get_accuracy(), 0.05); }},
      {"ACCURACY=0.2\nACCURACY=0.3", [](const Settings& s) { EXPECT_EQ(s.get_accuracy(), 0.3); }},
      {std::string("ACCURACY=0.05\0junk\n", 19), [](const Settings& s) { EXPECT_EQ(s.get_accuracy(), 0.05); }},
      {"RANGE_FACTORS=-5,5,9\n", [](const Settings& s) {
         // Only min and max are taken from RANGE_FACTORS; the third value is not checked.
         EXPECT_EQ(s.get_range_factors().min, -5);
         EXPECT_EQ(s.get_range_factors().max, 5);
       }},
      {"W0=b\nBG=s\nMAX_W0=3\nMAX_BG=4\n", [](const Settings& s) {
         EXPECT_EQ(s.get_set_w0(), "b");
         EXPECT_EQ(s.get_set_delta(), "s");
         EXPECT_EQ(s.get_max_w0(), 3);
         EXPECT_EQ(s.get_max_delta(), 4);
       }},
  };
  // The SCOPED_TRACE prints the file bytes with any failing expectation inside the callback.
  for (const FileCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.content));
    c.expect(from_file(c.content));
  }
}

TEST(SettingsFile, Failures) {
  struct Case { std::string content; std::string message; };
  const std::vector<Case> cases = {
      {"   \n", ERROR_SREA},               {"method=LR\n", ERROR_SREA},
      {"METHOD =LR\n", ERROR_SREA},         {"METHOD \n", ERROR_SREA},
      {"UNKNOWN=1\n", ERROR_SREA},          {"UNKNOWN=\n", ERROR_SREA},
      {"UNKNOWN\n", ERROR_SREA},            {"SEED=5\nFOO", ERROR_SREA},
      {"METHOD=d\n", ERROR_METH},           {"METHOD=d  0.25\n", ERROR_METH},
      {"METHOD=lr\n", ERROR_METH},          {"METHOD=d 1 2\n", ERROR_METH},
      {"MODEL=ba\n", ERROR_PMOD},           {"W0=x\n", ERROR_USEW},
      {"BG=q\n", ERROR_USEB},               {"MATERNAL=yes\n", ERROR_USEM},
      {"MATERNAL=2\n", ERROR_USEM},         {"SAVE_DATABASES=2\n", ERROR_SVDB},
      {"OUTPUT=res/\n", ERROR_OUTF},        {"OUTPUT=\"a=b\"\n", ERROR_OUTF},
      {"OUTPUT=\"\n", ERROR_OUTF},          {"OUTPUT=\"res\n", ERROR_OUTF},
      {"SAVE_LOG=true\n", ERROR_LOGF},      {"SAVE_LOG=\"\n", ERROR_LOGF},
      {"RANGE_FACTORS=5\n", ERROR_RANF},    {"RANGE_FACTORS=5,\n", ERROR_RANF},
      {"RANGE_FACTORS=,5\n", ERROR_RANF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fatal_text_of([&] { from_file(c.content); }), fatal(c.message))
        << ::testing::PrintToString(c.content);
  }
}

// Notepad's "Unicode" and "Unicode big endian", with their byte-order marks or
// without: every key would be cut at its first NUL and the file read as empty.
TEST(SettingsFile, Utf16TextIsRefused) {
  const std::string text = "METHOD=LR\r\nSEED=7\r\n";
  const auto utf16 = [&text](bool big_endian) {
    std::string bytes;
    // Every character becomes two bytes, the zero byte after it for little-endian text and before
    // it for big-endian.
    for (char c : text) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
  };
  // Both byte orders are refused with and without their byte-order mark, and so is a file holding
  // only the mark.
  for (const std::string& bytes : {"\xFF\xFE" + utf16(false), "\xFE\xFF" + utf16(true),
                                   utf16(false), utf16(true), std::string("\xFF\xFE")}) {
    const std::string path = write_temp(bytes);
    Settings s;
    EXPECT_EQ(fatal_text_of([&] { read_args(s, {"--config=" + path}); }),
              fatal("The settings file " + path +
                    " is UTF-16 text: save as UTF-8 (in Notepad, \"Save as\" with the encoding "
                    "\"UTF-8\")"))
        << ::testing::PrintToString(bytes);
  }
  // UTF-8, as Notepad saves it now, with its byte-order mark.
  const Settings s = from_file("\xEF\xBB\xBF" + text);
  // The three-byte mark is skipped, so METHOD is read as the first key.
  EXPECT_EQ(s.get_method(), METHOD_LR);
  EXPECT_EQ(s.get_seed(), 7);
}

// Whatever the bytes of a settings file, reading and checking it either
// passes or ends with a fatal error in the common form.
TEST(SettingsFile, ArbitraryBytesNeverEscapeTheFatalPath) {
  // Keys, separators, NUL, the UTF-16 mark, out-of-range numbers and a 3000-byte run are mixed at
  // random, so lines can be cut, joined or overlong.
  const std::vector<std::string> tokens = {
      "METHOD", "MODEL", "GENEDROP", "W0", "BG", "MATERNAL", "ADDITIONAL_FACTORS",
      "NAME_OF_ADDITIONAL_FACTORS", "OUTPUT", "SAVE_LOG", "SAVE_DATABASES", "ACCURACY",
      "SEED", "VERBOSE", "NRUNS", "MAX_W0", "MAX_BG", "RANGE_FACTORS", "=", "=", "\n", "\n",
      "\r", "#", ",", "\"", " ", std::string(1, '\0'), "d", "1", "0", "-", ".", "nan", "inf",
      "1e400", "LR", "BA", "a", "b", "s", "\xff\xfe", std::string(3000, 'x')};
  // A fixed seed makes every round repeat the same way on each run.
  std::mt19937 gen(12345);
  for (int round = 0; round < 400; ++round) {
    std::string content;
    // Each file holds between 0 and 39 tokens.
    const int n = static_cast<int>(gen() % 40);
    for (int i = 0; i < n; ++i) content += tokens[gen() % tokens.size()];
    Settings s;
    try {
      read_args(s, {"--config=" + write_temp(content)});
      s.check();
    } catch (const FatalError& e) {
      EXPECT_EQ(e.text.substr(0, 7), "ERROR: ");
    }
  }
}

TEST(SettingsFile, VeryLongLinesAndLists) {
  std::string columns;
  // Columns 5 to 200004, each followed by a comma, so the trailing comma adds no item; the names
  // f5 to f200004 match them one for one.
  for (int c = 5; c < 200005; ++c) columns += std::to_string(c) + ",";
  std::string names;
  for (int c = 5; c < 200005; ++c) names += "f" + std::to_string(c) + ",";
  Settings s;
  read_args(s, {"--config=" + write_temp("ADDITIONAL_FACTORS=" + columns + "\nNAME_OF_ADDITIONAL_FACTORS=" +
                                         names + "\n" + std::string(1 << 20, '#') + "\n")});
  EXPECT_EQ(s.get_factors().size(), 200000u);
  // Every column is at least 5 and all columns and names differ, so the 200000 factors pass check.
  EXPECT_EQ(fatal_text_of([&] { s.check(); }), "");
}

// ---------------------------------------------------------------- check

TEST(SettingsCheck, RulesAndTheirMessages) {
  // Both files are written before the case table, each under its own numbered name.
  const std::string method_d_06 = "--config=" + write_temp("METHOD=d 0.6\n");
  const std::string range_ba = "--config=" + write_temp("MODEL=BA\nRANGE_FACTORS=-30,30\n");
  // Builds the expected message for a w0 that NNLR refuses, with the w0 text quoted as given.
  const auto w0_refusal = [](const std::string& value) {
    return "Cannot fit the NNLR model: the w0 given (\"" + value +
           "\") is not a positive number (give a positive w0)";
  };
  struct Case { Args args; std::string message; };
  const std::vector<Case> cases = {
      {{"--accuracy=0.5"}, ERROR_ACCU},      {{"--accuracy=0.49"}, ""},
      {{"--accuracy=0"}, ERROR_ACCU},        {{"--accuracy=-0.1"}, ERROR_ACCU},
      {{"--accuracy=nan"}, ERROR_ACCU},      {{"--accuracy"}, ERROR_ACCU},
      {{"--max-w0=0"}, ERROR_MAXW},          {{"--max-w0=inf"}, ERROR_MAXW},
      {{"--max-w0=nan"}, ERROR_MAXW},        {{"--max-delta=-1"}, ERROR_MAXB},
      {{"--max-delta=1e999"}, ERROR_MAXB},
      {{"--seed=0"}, ERROR_SEED},            {{"--seed=-3"}, ERROR_SEED},
      {{"--seed=2147483648"}, ERROR_SEED},   {{"--seed=1"}, ""},
      {{"--nruns=0"}, ERROR_NRUN},           {{"--nruns=-1"}, ERROR_NRUN},
      {{"--nruns=5"}, ""},
      {{"--d=0.5"}, ""},                     {{"--d=0.51"}, ERROR_DRAN},
      {{"--d=-0.01"}, ERROR_DRAN},           {{"--d=nan"}, ERROR_DRAN},
      {{method_d_06, "--lr"}, ERROR_DRAN},
      {{"--factor.range=5,5"}, ERROR_RANF},  {{"--factor.range=6,5"}, ERROR_RANF},
      {{"--factor.range=-inf,5"}, ERROR_RANF}, {{"--factor.range=nan,5"}, ERROR_RANF},
      {{"--genedrop=0"}, ERROR_NGEN},        {{"--genedrop=1"}, ""},
      {{"--genedrop=1000000000"}, ""},       {{"--genedrop=1000000001"}, ERROR_MGEN},
      {{"--genedrop=-5"}, ERROR_MGEN},
      {{"--save-log=out/run"}, ERROR_LOGN},  {{"--save-log=run.csv"}, ""},
      {{"--lr", "--max-w0=1.5"}, ERROR_NNLR_MW0},  {{"--lr", "--max-w0=1"}, ""},
      {{"--d=0.1", "--max-delta=5"}, ERROR_NNLR_MDT},
      {{"--lr", "--factor.range=-5,5"}, ERROR_NNLR_AFT},
      {{"--lr", "--nruns=5"}, ERROR_NNLR_RUN},
      {{"--lr", "--w0=b"}, ERROR_LR_SETW},   {{"--w0=b"}, ""},  {{"--d=0.1", "--w0=b"}, ""},
      {{"--ffa", "--d=0.1"}, ERROR_NOIP_MTD},
      {{"--ffa", "--delta=0.3"}, ERROR_NOIP_FAD}, {{"--fa", "--delta"}, ERROR_NOIP_FAD},
      {{"--faffa", "--delta=s"}, ERROR_NOIP_FAS}, {{"--ffa", "--delta=n"}, ""},
      {{"--factor.cols=5,6", "--factor.names=a,b"}, ""},
      {{"--factor.cols=5"}, ERROR_USEF_ODD},     {{"--factor.names=a"}, ERROR_USEF_ODD},
      {{"--factor.cols"}, ERROR_USEF_ARG},
      {{"--factor.cols=4", "--factor.names=a"}, ERROR_USEF_MIN},
      {{"--factor.cols=0", "--factor.names=a"}, ERROR_USEF_MIN},
      {{"--factor.cols=-2", "--factor.names=a"}, ERROR_USEF_MIN},
      {{"--factor.cols=x", "--factor.names=a"}, ERROR_USEF_MIN},
      {{"--factor.cols=5,5", "--factor.names=a,b"}, ERROR_USEF_REP},
      {{"--factor.cols=5,6", "--factor.names=a,a"}, ERROR_USEF_REP},
      {{"--factor.cols=5,6", "--factor.names=,,"}, ERROR_USEF_REP},
      // The range bounds every coefficient NNLR searches: the Fa-based terms,
      // the dam's and the factors'; with none of them it bounds nothing.
      {{"--factor.range=-5,5"}, ERROR_USEF_RNG},
      {{"--factor.range=-5,5", "--factor.cols=5", "--factor.names=a"}, ""},
      {{"--fa", "--factor.range=-30,30"}, ""},  {{"--ffa", "--factor.range=-30,30"}, ""},
      {{"--faffa", "--factor.range=-30,30"}, ""},
      {{"--maternal", "--factor.range=-30,30"}, ""},
      {{range_ba}, ""},
      {{"--config=" + write_temp("MATERNAL=1\nRANGE_FACTORS=-30,30\n")}, ""},
      {{"--config=" + write_temp("MODEL=IP\nMATERNAL=0\nRANGE_FACTORS=-30,30\n")},
       ERROR_USEF_RNG},
      {{"--lr", "--fa", "--factor.range=-30,30"}, ERROR_NNLR_AFT},
      {{"--lr", "--maternal", "--factor.range=-30,30"}, ERROR_NNLR_AFT},
      {{"--d=0.1", "--maternal", "--factor.range=-30,30"}, ERROR_NNLR_AFT},
      // A w0 NNLR cannot fit; LR refuses its logarithm when it fits.
      {{"--w0=0"}, w0_refusal("0")},       {{"--w0=-0.5"}, w0_refusal("-0.5")},
      {{"--w0=0.01"}, ""},                 {{"--lr", "--w0=0"}, ""},
      {{"--d=0.1", "--w0=-1"}, ""},
      // The first broken rule is the one reported.
      {{"--w0=0", "--factor.range=-5,5"}, ERROR_USEF_RNG},
      {{"--max-w0=0", "--factor.cols"}, ERROR_MAXW},
      {{"--lr", "--nruns=0"}, ERROR_NRUN},
  };
  // An empty expected message means check must pass.
  for (const Case& c : cases) {
    Settings s;
    read_args(s, c.args);
    EXPECT_EQ(fatal_text_of([&] { s.check(); }), c.message.empty() ? "" : fatal(c.message))
        << ::testing::PrintToString(c.args);
  }
}

// check adds a '/' to a non-empty output path that lacks one; an empty path stays empty and "/"
// stays as it is.
TEST(SettingsCheck, OutputPathGetsItsFinalSlash) {
  struct Case { Args args; std::string output; };
  for (const Case& c : {Case{{"--output=res"}, "res/"}, Case{{"--output=res/"}, "res/"},
                        Case{{}, ""}, Case{{"--output=/"}, "/"}}) {
    Settings s;
    read_args(s, c.args);
    s.check();
    EXPECT_EQ(s.get_output(), c.output);
  }
  Settings refused;
  // accuracy 0 makes check fail, and the output is left as "res", so the slash is not added before
  // that failure.
  read_args(refused, {"--output=res", "--accuracy=0"});
  EXPECT_NE(fatal_text_of([&] { refused.check(); }), "");
  EXPECT_EQ(refused.get_output(), "res");
}

}  // namespace
}  // namespace quorv
