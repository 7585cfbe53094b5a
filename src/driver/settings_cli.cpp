// The command line: the settings file of --config first, then the options,
// and the help.
#include <iostream>

#include "driver/settings.h"
#include "driver/utils.h"

namespace quorv {

// Positions must match the order of OPTIONS, because read_options casts the index found there
// straight to this enum; adding an option means adding it at the same place in both.
enum class Settings::Option : int {
  CONFIG, NNLR, LR, D, IP, FFA, FA, FAFFA, GENEDROP, W0, DELTA, MATERNAL,
  FACTOR_COLS, FACTOR_NAMES, OUTPUT, SAVE_LOG, SAVE_DB, ACCURACY, SEED,
  VERBOSE, NRUNS, MAX_W0, MAX_DELTA, FACTOR_RANGE
};

namespace {

// Options of a group exclude one another: one method, one model.
enum class Group { OWN, METHOD, MODEL };

// Seen::mark reads the group to refuse a second method or model, and read_options reads the list
// flag to decide whether to split values on ','.
struct OptionEntry {
  const char* name;
  Group group;
  bool list;  // values are the ',' pieces of every '=' piece after the name
};

// Indexed by Settings::Option.
const OptionEntry OPTIONS[] = {
    {"--config", Group::OWN, false},        {"--nnlr", Group::METHOD, false},
    {"--lr", Group::METHOD, false},         {"--d", Group::METHOD, false},
    {"--ip", Group::MODEL, false},          {"--ffa", Group::MODEL, false},
    {"--fa", Group::MODEL, false},          {"--faffa", Group::MODEL, false},
    {"--genedrop", Group::OWN, false},      {"--w0", Group::OWN, false},
    {"--delta", Group::OWN, false},         {"--maternal", Group::OWN, false},
    {"--factor.cols", Group::OWN, true},    {"--factor.names", Group::OWN, true},
    {"--output", Group::OWN, false},        {"--save-log", Group::OWN, false},
    {"--save-db", Group::OWN, false},       {"--accuracy", Group::OWN, false},
    {"--seed", Group::OWN, false},          {"--verbose", Group::OWN, false},
    {"--nruns", Group::OWN, false},         {"--max-w0", Group::OWN, false},
    {"--max-delta", Group::OWN, false},     {"--factor.range", Group::OWN, true},
};
// Computed from the array so that Seen::option and find_option's bounds follow any change to
// OPTIONS.
constexpr int N_OPTIONS = sizeof(OPTIONS) / sizeof(OPTIONS[0]);

// Position of `name` in OPTIONS, or -1.
int find_option(const std::string& name) {
  // Linear scan with an exact match on the text before the first '=': "--w0" matches, while
  // "--w0x" or "--W0" gets -1, which read_options turns into ERROR_PSIN.
  for (int i = 0; i < N_OPTIONS; ++i)
    if (name == OPTIONS[i].name) return i;
  return -1;
}

// A null argument becomes empty text, which yields no '=' pieces, so config_path skips it and
// read_options refuses it with ERROR_PSIN.
std::string arg_text(char* arg) { return arg == nullptr ? std::string() : std::string(arg); }

// Seen flags of one command line.
struct Seen {
  // One flag per OPTIONS index, so each option may appear once.
  bool option[N_OPTIONS] = {};
  // Shared by every Group::METHOD option and every Group::MODEL option, so "--lr --nnlr" fails as
  // a duplicate just as "--lr --lr" does.
  bool method = false;
  bool model = false;

  // Marks the option; false when it, or its group, was seen before.
  bool mark(int i) {
    // For an OWN option the reference binds to option[i] itself, so the test and the assignment
    // touch a single flag; for a grouped one it binds to the shared group flag.
    bool& group = OPTIONS[i].group == Group::METHOD  ? method
                  : OPTIONS[i].group == Group::MODEL ? model
                                                     : option[i];
    if (group || option[i]) return false;
    group = option[i] = true;
    return true;
  }
};

// Scans every argument, including argv[0] and the input file, and stops at the first "--config".
// Anything other than exactly one '=' piece after it, as in "--config" or "--config=a=b", ends the
// run with ERROR_CONF. The caller reads `found` rather than the returned text to decide whether a
// file was named.
std::string config_path(int argc, char** argv, bool& found) {
  found = false;
  for (int i = 0; i < argc; ++i) {
    const std::vector<std::string> pieces = split_vector(arg_text(argv[i]), '=');
    if (pieces.empty() || pieces[0] != "--config") continue;
    if (pieces.size() != 2) throw_error(ERROR_CONF);
    found = true;
    return pieces[1];
  }
  return std::string();
}

}  // namespace

// The file is applied before the options, so a command-line option overrides the same setting in
// the file. derive runs last so the grids use the final accuracy and maxima.
void Settings::read_arguments(int argc, char** argv) {
  if (argc <= 1) print_help(false);
  // Reached only with argc of 2 or more, so argv[argc - 1] exists.
  if (arg_text(argv[argc - 1]) == "--help") print_help(true);
  bool has_config = false;
  const std::string config = config_path(argc, argv, has_config);
  if (has_config) read_settings(config);
  // With only the input file there are no options to read.
  if (argc > 2) read_options(argc, argv);
  derive();
}

// argv[1] to argv[argc-2]: the last argument is the input file.
void Settings::read_options(int argc, char** argv) {
  Seen seen;
  // Skips argv[0] and the input file in argv[argc - 1].
  for (int i = 1; i < argc - 1; ++i) {
    const std::vector<std::string> pieces = split_vector(arg_text(argv[i]), '=');
    if (pieces.empty() || pieces[0].compare(0, 2, "--") != 0) throw_error(ERROR_PSIN);
    const int option = find_option(pieces[0]);
    if (option < 0) throw_error(ERROR_PSIN);
    // --config is marked too, so a second --config among the options fails with ERROR_DUPL even
    // though config_path used only the first.
    if (!seen.mark(option)) throw_error(ERROR_DUPL);
    std::vector<std::string> values;
    if (OPTIONS[option].list) {
      // Example: "--factor.range=-1,2" gives pieces {"--factor.range", "-1,2"}, split to
      // {"--factor.range", "-1", "2"}; erasing the name leaves {"-1", "2"}.
      values = split_vector(pieces, ',');
      values.erase(values.begin());
    }
    // A non-list option gets only its first '=' piece; without '=' its value is empty.
    apply_option(static_cast<Option>(option), pieces.size() > 1 ? pieces[1] : std::string(), values);
  }
}

void Settings::apply_option(Option option, const std::string& value,
                            const std::vector<std::string>& values) {
  switch (option) {
    case Option::CONFIG: break;  // read before every other option
    case Option::NNLR: method = METHOD_NNLR; break;
    case Option::LR: method = METHOD_LR; break;
    // dvalue is not range-checked here; check() refuses a value outside [0, 0.5].
    case Option::D: method = METHOD_D; dvalue = read_real(value); break;
    case Option::IP: choose_model(IP); break;
    // --ffa selects BA and --fa selects KV; choose_model sets fa_model for every model but IP.
    case Option::FFA: choose_model(BA); break;
    case Option::FA: choose_model(KV); break;
    case Option::FAFFA: choose_model(MX); break;
    case Option::GENEDROP:
      genedrop_flag = true;
      // Without a value the default count of drops stays.
      if (!value.empty()) take_n_genedrop(value);
      break;
    case Option::W0: take_set_w0(value); break;
    case Option::DELTA: take_set_delta(value); break;
    case Option::MATERNAL: use_maternal = true; break;
    case Option::FACTOR_COLS:
      use_factors = true;
      // The command line replaces columns taken from the settings file, whereas ADDITIONAL_FACTORS
      // lines append to them.
      factors.clear();
      // The user counts columns from 1.
      for (const std::string& v : values) factors.push_back(static_cast<std::uint64_t>(read_integer(v) - 1));
      break;
    case Option::FACTOR_NAMES: use_factors = true; fnames = values; break;
    // An empty value keeps the file's folder; check later adds the final '/'.
    case Option::OUTPUT: if (!value.empty()) output = value; break;
    case Option::SAVE_LOG:
      save_log_flag = true;
      if (!value.empty()) log_name = value;
      break;
    case Option::SAVE_DB: save_db = true; break;
    // Not range-checked here; check() requires 0 < accuracy < 0.5.
    case Option::ACCURACY: accuracy = read_real(value); break;
    case Option::SEED: take_seed(value); break;
    case Option::VERBOSE: verbose = true; break;
    case Option::NRUNS: take_nruns(value); break;
    case Option::MAX_W0: max_w0 = read_real(value); break;
    case Option::MAX_DELTA: max_delta = read_real(value); break;
    case Option::FACTOR_RANGE: take_range_factors(values); break;
  }
}

namespace {

const char* const FULL_HELP =
    "The <input file> must be entered including its absolute or relative path, including the \".csv\" \n"
    "extension. Other options can be controlled from the settings file or the terminal.\n\n\n";

const char* const METHOD_HELP =
    "Three methods are available in Quorv. NNLR is the one used by default. To specify one, enter:\n"
    "\t--lr         : runs the LR method to estimate the purging parameters.\n"
    "\t--nnlr       : runs the NNLR method to estimate the purging parameters (set by default).\n"
    "\t--d=<dvalue> : calculates the purged inbreeding coefficient for a given <dvalue> in the\n"
    "\t               range [0.0,0.5].\n\n"
    "Inbreeding-purging (IP) model (see the README) is assumed by default. In order to change the\n"
    "purging model, the LR and NNLR methods accept options that allow to select a model based on \n"
    "ancestral inbreeding:\n"
    "\t--ffa   : Ballou's model (see the README).\n"
    "\t--fa    : Korvelund model (see the README).\n"
    "\t--faffa : Ballou and Korvelund mixed model.\n\n";

const char* const OPTION_HELP =
    "A list of other common options include: \n"
    "\t--seed=<INT>      : Set the seed to an integer value.\n"
    "\t--config=<F>      : Settings file to be used (including path).\n"
    "\t--genedrop=<INT>  : Use a genedrop simulation process (10e6 iterations by default).\n"
    "\t--w0=<NUM>        : Give a numeric positive value for the initial average fitness.\n"
    "\t                    If \"b\" is entered instead, the initial fitness is estimated as any\n"
    "\t                    other regression coefficient.\n"
    "\t--delta=<NUM>     : Give a numeric positive value for the inbreeding depression rate.\n"
    "\t                    If \"s\" is entered instead, the inbreeding deression rate is estimated\n"
    "\t                    using only individuals with non-inbred (Fa=0) ancestors.\n"
    "\t--maternal        : Use maternal effects.\n"
    "\t--factor.cols=<F> : Use additional factors: columns to be selected (comma-separated).\n"
    "\t--factor.names=<F>: Use additional factors: factor names (comma-separated).\n"
    "\t--accuracy=<NUM>  : Change default accuracy (0.01) to NUM. It must be lower than 0.5.\n"
    "\t--output=<F>      : Modify the path where output files are saved.\n"
    "\t--save-log=<F>    : Save a log file for each analysis.\n"
    "\t--save-db         : Save a database for each pedigree.\n"
    "\t--verbose         : Verbose mode.\n\n"
    "Check the User's guide for a complete and more detailed list of options.\n\n"
    "Users are encouraged to request additional features on the software and to report bugs.\n"
    "Requests and bug reports: the Quorv issue tracker (see the README).\n";

// A row of n '=' ending in a line feed, used to frame the help.
std::string rule(std::size_t n) { return std::string(n, '=') + "\n"; }

}  // namespace

std::string help_text(bool full) {
  std::string text = rule(RULE_WIDTH);
  text += "Quorv v2.0 (12/01/2018)\n";
  text += "Quorv: inbreeding-purging analysis of pedigreed populations.\n";
  text += "To cite Quorv, see the README.\n\n\n";
  text += "\tQuorv --help\n";
  text += "\tQuorv [options] <input file>\n\n";
  // The short form only points to --help, which print_help(true) answers with the method and
  // option texts.
  if (!full) {
    text += "Enter 'Quorv --help' to get more detailed information.\n";
  } else {
    text += FULL_HELP;
    text += "= Quorv v2.0 options" + rule(75) + "\n";
    text += METHOD_HELP;
    text += OPTION_HELP;
  }
  return text + rule(RULE_WIDTH);
}

void print_help(bool full) {
  // Flushed before throwing, so the text is on stdout before main catches HelpShown and returns 0.
  std::cout << help_text(full) << std::flush;
  // Ends the run by unwinding to main instead of calling exit, so the caller chooses the exit
  // status.
  throw HelpShown{full};
}

}  // namespace quorv
