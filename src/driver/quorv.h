// Shared header of the tool: the fixed message texts, the shared constants,
// the process-wide variables, the fatal-error path and the small shared types.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "driver/twister.h"

namespace quorv {

// Message texts, in their fixed order. The fatal form adds "ERROR: " and ".".
const std::string ERROR_PSIN = "Wrong syntax. Use option ' --help ' for usage info";
const std::string ERROR_PINP = "Please enter a valid input file or enter 'Quorv --help'";
const std::string ERROR_CONF = "Wrong syntax for --config option. Please, enter --config=<FILE>";
const std::string ERROR_DUPL = "Presence of duplicated or incompatible input options";
const std::string ERROR_SETF = "Failed to input settings file";
const std::string ERROR_SREA = "Error reading variables in settings file";
const std::string ERROR_FORM = "Wrong format in settings file";
const std::string ERROR_OUTF = "Output path parameter must have double quotation in settings file";
const std::string ERROR_LOGF = "Custom log filenames must have double quotation in settings file";
const std::string ERROR_SEED = "Invalid seed. It must be a positive integer";
const std::string ERROR_METH = "Wrong method. It must be 'LR', 'NNLR', or 'd' (in this last case followed by a value)";
const std::string ERROR_PMOD = "Wrong purging model. It must be IP, KV, BA or MX";
const std::string ERROR_USEW = "Initial fitness parameter is not numeric, \"a\" or \"b\"";
const std::string ERROR_USEB = "Slope parameter is not numeric, \"n\" or \"s\"";
const std::string ERROR_ACCU = "Accuracy value out of range (0.0, 0.5]";
const std::string ERROR_DRAN = "Purging coefficient value out of range [0.0, 0.5]";
const std::string ERROR_MAXW = "The maximum value for initial fitness must be a positive number";
const std::string ERROR_MAXB = "The maximum value for inbreeding load must be a positive number";
const std::string ERROR_RANF = "Invalid range values for additional factors";
const std::string ERROR_USEM = "Maternal effects parameter is not \"0\" or \"1\"";
const std::string ERROR_SVDB = "Save databases parameter is not \"0\" or \"1\"";
const std::string ERROR_NRUN = "Number of runs must be positive";
const std::string ERROR_NGEN = "Number of gene dropping iterations must be positive";
const std::string ERROR_MGEN = "Gene dropping iterations limited to 10e9";
const std::string ERROR_LOGN = "The log filename should not include a path ('/') character";
const std::string ERROR_PATH = "Cannot write output files: check if the custom output path exists";
const std::string ERROR_NNLR_MW0 = "Maximum value of initial fitness parameter only defined for NNLR method";
const std::string ERROR_NNLR_MDT = "Maximum value of the inbreeding depression rate only defined for NNLR method";
const std::string ERROR_NNLR_AFT = "Range values for additional factors only defined for NNLR method";
const std::string ERROR_NNLR_RUN = "Number of runs only defined for NNLR method";
const std::string ERROR_LR_SETW = "Estimating w0 as regression parameter is not supported by the LR method (yet)";
const std::string ERROR_NOIP_MTD = "The method for estimating purged inbreeding is only defined for the IP model";
const std::string ERROR_NOIP_FAD = "Cannot use a known inbreeding depression rate (delta) value for Fa-based models";
const std::string ERROR_NOIP_FAS = "Cannot estimate the inbreeding depression rate for Fa-based models. Use IP instead";
const std::string ERROR_USEF_ODD = "Additional factors format is wrong: column number or factor name missing";
const std::string ERROR_USEF_ARG = "Additional factors option set, but none specified";
const std::string ERROR_USEF_REP = "Repeated column number or name for additional factors";
const std::string ERROR_USEF_MIN = "Additional factor column number must be higher than \"4\"";
const std::string ERROR_USEF_MAX = "Cannot define more additional factors than additional columns in input file";
const std::string ERROR_USEF_VAR = "Additional factor with no variation found";
const std::string ERROR_USEF_OUT = "Additional factor column number out of actual number of columns";
const std::string ERROR_USEF_RNG = "Cannot define a search range for additional factors with no factors";
const std::string ERROR_INPT = "Incorrect name or unable to open the file: ";
const std::string ERROR_REPT = "At least two identities are identical: ";
const std::string ERROR_ROWP = "Cannot compute the coancestry matrix. IDs seems to not be corrected";
const std::string ERROR_FVAR = "No variation for inbreeding coefficient (F)";
const std::string ERROR_MVAR = "No variation for maternal inbreeding (Fd)";
const std::string ERROR_AVAR = "No variation for ancestral inbreeding (Fa)";

const std::string CSV = ".csv";
const std::string DEFAULT_SET_W0 = "a";
const std::string DEFAULT_SET_DELTA = "n";

// Process-wide state shared by the run driver and the writers.
extern std::string FILE_NAME;       // input file name without folder, cut at its first '.'
extern std::string MM_FLAG;         // model and method suffix of the results table and log
extern bool SINGLE_PEDIGREE;        // false once the input is a pedigree list file
extern Mt19937 random_generator;  // MT19937, reseeded before every pedigree

// A fatal condition. It travels up to main, which prints it and exits with 255,
// so that library code stays testable. `text` is exactly what goes to stderr.
struct FatalError : std::runtime_error {
  FatalError(const std::string& err_text, bool with_rules, bool on_stdout = false)
      : std::runtime_error(err_text), text(err_text), ruled(with_rules), to_stdout(on_stdout) {}
  std::string text;
  bool ruled;      // the console rule stands before and after the message
  bool to_stdout;  // the reports of statistics that cannot be computed go to stdout
};

// Ends the run in the common form: rule, "ERROR: <message>.", rule, exit 255.
[[noreturn]] void throw_error(const std::string& message);
// Ends the run with a stderr text of its own form, between rules or alone.
[[noreturn]] void fatal_text(const std::string& err_text, bool with_rules = true);
// Ends the run with a report between rules on stdout (the statistics' reports).
[[noreturn]] void fatal_report(const std::string& out_text);
// Prints a fatal error the way the process reports it (used by main and tests).
void report_fatal(const FatalError& e);

// Writes c n times to stdout, a line break, and flushes; pequal(96, '=') is the rule.
void pequal(short n, char c);
constexpr short RULE_WIDTH = 96;

// Purging model; 0 is the no-purging model of the comparison fits.
enum Model { NO_PURGING = 0, IP = 1, BA = 2, KV = 3, MX = 4 };

// A grid of values: minimum, maximum and step.
struct Range {
  double min = 0;
  double max = 0;
  double step = 0;
};

// One estimated coefficient.
struct Parameter {
  double estimate = 0;
  double std_dev = 0;
  double p_value = 0;
};

}  // namespace quorv
