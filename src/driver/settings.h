// The settings record of a run: defaults, the command line, the settings file
// and the consistency checks.
//
// Order of the sources: constructor defaults, then the file named by --config,
// then the other options, then the derived grids (all in read_arguments), then
// check(). After check() only the method drivers change the record.
//
// Ending a run without exit(): a fatal condition throws quorv::FatalError
// (throw_error); the help throws quorv::HelpShown once its text is on stdout.
// main catches HelpShown and returns 0:
//
//   try { settings.read_arguments(argc, argv); ... }
//   catch (const quorv::HelpShown&) { return 0; }
//   catch (const quorv::FatalError& e) { quorv::report_fatal(e); return 255; }
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/quorv.h"

namespace quorv {

// Thrown after the help has been written to stdout: the run ends with status 0.
struct HelpShown {
  bool full;  // the full help (--help) rather than the short one (no argument)
};

// Method codes.
constexpr std::int32_t METHOD_LR = 1;
constexpr std::int32_t METHOD_NNLR = 2;
constexpr std::int32_t METHOD_D = 3;

// Defaults that the checks compare against for the methods other than NNLR.
constexpr double DEFAULT_MAX_W0 = 1;
constexpr double DEFAULT_MAX_DELTA = 10;
constexpr double DEFAULT_FACTOR_MIN = -10;
constexpr double DEFAULT_FACTOR_MAX = 10;
constexpr std::uint64_t DEFAULT_N_GENEDROP = 1000000;
constexpr std::uint64_t MAX_N_GENEDROP = 1000000000;

// The text of the help; `full` for --help, otherwise the short form.
std::string help_text(bool full);
// Writes help_text(full) to stdout and throws HelpShown.
[[noreturn]] void print_help(bool full);

class Settings {
 public:
  Settings();

  // Reads the file of the first --config, then every option (argv[1] to
  // argv[argc-2]; the last argument is the input file), then derives the grids.
  // Throws HelpShown for no argument or a last argument "--help".
  void read_arguments(int argc, char** argv);
  // Applies the lines of a settings file to the record, in file order.
  void read_settings(std::string path);
  // Validates the record by the ordered rules; then a non-empty output path
  // gets a final '/'.
  void check();
  // Under the d method, the "Warning:" line (with its line feed) that lists
  // the settings given that only LR and NNLR use; empty otherwise.
  std::string d_method_warning() const;

  std::int64_t get_seed() const { return seed; }
  bool get_use_maternal() const { return use_maternal; }
  bool get_use_factors() const { return use_factors; }
  bool get_save_log() const { return save_log_flag; }
  bool get_save_db() const { return save_db; }
  bool get_verbose() const { return verbose; }
  bool get_num_w0() const { return num_w0; }
  bool get_num_delta() const { return num_delta; }
  Range get_d() const { return d; }
  Range get_w0() const { return w0; }
  Range get_delta() const { return delta; }
  Range get_range_factors() const { return range_factors; }
  double get_accuracy() const { return accuracy; }
  double get_max_w0() const { return max_w0; }
  double get_max_delta() const { return max_delta; }
  // Column numbers of the additional factors, counted from 0.
  std::vector<std::uint64_t> get_factors() const { return factors; }
  std::vector<std::string> get_fnames() const { return fnames; }
  std::string get_set_w0() const { return set_w0; }
  std::string get_set_delta() const { return set_delta; }
  std::int32_t get_method() const { return method; }
  Model get_model() const { return model; }
  bool get_genedrop() const { return genedrop_flag; }
  std::uint64_t get_n_genedrop() const { return n_genedrop; }
  // True when the model chosen was BA, KV or MX; set_model leaves it alone.
  bool get_fa_model() const { return fa_model; }
  std::uint64_t get_nruns() const { return nruns; }
  double get_dvalue() const { return dvalue; }
  std::string get_log() const { return log_name; }
  std::string get_output() const { return output; }
  // The number of a numeric delta setting, else 0; NNLR searches delta when
  // it is 0.
  double fixed_delta() const;
  // Whether NNLR searches delta: every setting but a number other than 0.
  bool searched_delta() const { return fixed_delta() == 0.0; }
  // Whether the model has coefficients NNLR searches in the factor range: the
  // Fa-based terms, the dam's, or additional factors.
  bool searched_coefficients() const { return fa_model || use_maternal || n_factors > 0; }

  void set_model(Model m) { model = m; }
  // A d range of the single value x.
  void set_d(double x) { d = Range{x, x, accuracy}; }
  void set_d(Range r) { d = r; }
  void set_use_factors(bool on) { use_factors = on; }
  void set_use_maternal(bool on) { use_maternal = on; }
  // Replaces both lists; n_factors is left as it was.
  void set_factors(std::vector<std::uint64_t> columns, std::vector<std::string> names);
  void add_factor(std::uint64_t column, std::string name);

 private:
  enum class Option : int;
  enum class Key : int;
  void read_options(int argc, char** argv);
  void apply_option(Option option, const std::string& value,
                    const std::vector<std::string>& values);
  void apply_setting(Key key, const std::string& value);
  // The model chosen by an option or the settings file; fa_model follows it
  // and keeps its value when the preparation later sets the model to 0.
  void choose_model(Model chosen);
  void take_set_w0(const std::string& value);
  void take_set_delta(const std::string& value);
  void take_range_factors(const std::vector<std::string>& bounds);
  // The integer settings, read by read_integer_setting; a value it refuses
  // ends the run with the setting's own message.
  void take_seed(const std::string& value);
  void take_nruns(const std::string& value);
  void take_n_genedrop(const std::string& value);
  void derive();

  std::int64_t seed;
  std::string set_w0 = DEFAULT_SET_W0;
  std::string set_delta = DEFAULT_SET_DELTA;
  bool use_maternal = false;
  bool use_factors = false;
  std::vector<std::uint64_t> factors;  // counted from 0
  std::vector<std::string> fnames;
  double accuracy = 0.01;
  double max_w0 = DEFAULT_MAX_W0;
  double max_delta = DEFAULT_MAX_DELTA;
  Range range_factors{DEFAULT_FACTOR_MIN, DEFAULT_FACTOR_MAX, 0};
  bool save_log_flag = false;
  std::string log_name;  // empty: the default run-log name
  bool save_db = false;
  std::string output;    // empty: the working folder
  bool verbose = false;
  std::int32_t method = METHOD_NNLR;
  Model model = IP;
  bool genedrop_flag = false;
  std::uint64_t n_genedrop = DEFAULT_N_GENEDROP;
  bool fa_model = false;
  std::uint64_t nruns = 1;
  double dvalue = 0;
  // Derived once the file and the options are read.
  Range d;
  Range w0;
  Range delta;
  bool num_w0 = false;
  bool num_delta = false;
  std::uint64_t n_factors = 0;
};

}  // namespace quorv
