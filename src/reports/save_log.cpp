// The run log: the settings of the run in the settings-file syntax.
#include <cstdint>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "reports/output_file.h"
#include "reports/save.h"

namespace quorv {

namespace {

std::string method_value(const Settings& settings) {
  switch (settings.get_method()) {
    case METHOD_LR: return "LR";
    case METHOD_NNLR: return "NNLR";
    case METHOD_D: {
      std::ostringstream value;
      value << "d " << std::fixed << std::setprecision(6) << settings.get_dvalue();
      return value.str();
    }
    default: return "";
  }
}

// Any model other than IP, BA, KV and MX is written as "No purging".
std::string model_value(Model model) {
  switch (model) {
    case IP: return "IP";
    case BA: return "BA";
    case KV: return "KV";
    case MX: return "MX";
    default: return "No purging";
  }
}

// "(h:m:s d/m/yyyy)" of the local time, without leading zeros.
std::string time_stamp() {
  // If std::localtime fails, `local` stays zero-filled, so the stamp reads "(0:0:0 0/1/1900)"
  // instead of failing.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (const std::tm* converted = std::localtime(&now)) local = *converted;
  std::ostringstream stamp;
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900; fields are not
  // zero-padded, so 9:05:07 prints as 9:5:7.
  stamp << '(' << local.tm_hour << ':' << local.tm_min << ':' << local.tm_sec << ' '
        << local.tm_mday << '/' << local.tm_mon + 1 << '/' << local.tm_year + 1900 << ')';
  return stamp.str();
}

}  // namespace

void save_log(const Settings& settings, std::string name) {
  const std::string custom = settings.get_log();
  const std::string path = log_file_name(settings, name);

  // ADDITIONAL_FACTORS gets the factor columns as 1-based numbers joined by commas, e.g. stored
  // columns {2, 4} give "3,4".
  save_detail::Row columns;
  // Stored from 0, given from 1.
  for (std::uint64_t column : settings.get_factors()) columns.text(std::to_string(column + 1));
  // Factor names are joined by bare commas with no quoting, so a name that itself holds a comma
  // cannot be told apart.
  save_detail::Row names;
  for (const std::string& factor : settings.get_fnames()) names.text(factor);
  const Range range = settings.get_range_factors();

  std::ostringstream log;
  // The bool fields go out as 1 or 0, the stream default without boolalpha. SAVE_LOG is "1" when
  // no custom log name was set, otherwise the name in quotes.
  log << "# Quorv v2.0 log for " << name << CSV << ' ' << time_stamp() << "\n\n"
      << "METHOD=" << method_value(settings) << '\n'
      << "MODEL=" << model_value(settings.get_model()) << '\n'
      << "GENEDROP=" << settings.get_genedrop() << '\n'
      << "W0=" << settings.get_set_w0() << '\n'
      << "BG=" << settings.get_set_delta() << '\n'
      << "MATERNAL=" << settings.get_use_maternal() << '\n'
      << "ADDITIONAL_FACTORS=" << columns.joined() << '\n'
      << "NAME_OF_ADDITIONAL_FACTORS=" << names.joined() << '\n'
      << "OUTPUT=\"" << settings.get_output() << "\"\n"
      << "SAVE_LOG=" << (custom.empty() ? "1" : '"' + custom + '"') << '\n'
      << "SAVE_DATABASES=" << settings.get_save_db() << '\n'
      << "ACCURACY=" << settings.get_accuracy() << '\n'
      << "SEED=" << settings.get_seed() << '\n'
      << "VERBOSE=" << settings.get_verbose() << '\n'
      << "NRUNS=" << settings.get_nruns() << '\n'
      << "MAX_W0=" << settings.get_max_w0() << '\n'
      << "MAX_BG=" << settings.get_max_delta() << '\n'
      << "RANGE_FACTORS=" << range.min << ',' << range.max << '\n';
  // The log is built in memory first and handed to replace_file in one call.
  save_detail::replace_file(path, log.str());
}

}  // namespace quorv
