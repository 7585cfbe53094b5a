// The names of a run's files, as their writers make them, and the refusal of
// a run log whose name would land on another file of the run.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "driver/input.h"
#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "reports/save.h"

namespace quorv {

namespace {

// The model's part of MM_FLAG.
std::string model_suffix(Model model) {
  switch (model) {
    case IP: return "_ip";
    case BA: return "_ffa";
    case KV: return "_fa";
    case MX: return "_faffa";
    default: return "";
  }
}

namespace fs = std::filesystem;

// The file that `path` reaches, its links followed; for a file not made yet,
// the path made absolute and normal.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  const fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

// The places a name stands for: its folder entry, and the file that entry
// reaches when it is a link. A file replaced by renaming lands on the first,
// one written in place on the second; either may hold another file of the run.
struct Places {
  explicit Places(const std::string& name)
      : entry(resolved(fs::path(name).parent_path().empty() ? fs::path(".")
                                                            : fs::path(name).parent_path()) /
              fs::path(name).filename()),
        target(resolved(name)) {}
  bool meets(const Places& other) const {
    return entry == other.entry || entry == other.target || target == other.entry ||
           target == other.target;
  }
  fs::path entry;
  fs::path target;
};

}  // namespace

std::string table_flag(const Settings& settings) {
  if (settings.get_method() == METHOD_D) return "";
  return model_suffix(settings.get_model()) +
         (settings.get_method() == METHOD_LR ? "_lr" : "_nnlr");
}

std::string table_file_name(const Settings& settings, const std::string& flag) {
  return settings.get_output() + FILE_NAME + flag + CSV;
}

std::string database_name(const Settings& settings, const std::string& pedigree_name) {
  return settings.get_output() + pedigree_name + "_data" +
         (settings.get_method() == METHOD_LR ? "_lr" : "_nnlr") + CSV;
}

std::string g_file_name(const Settings& settings, const std::string& pedigree_name, double d) {
  return settings.get_output() + pedigree_name + "_g(" + num_text(d) + ")" + CSV;
}

std::string log_file_name(const Settings& settings, const std::string& name) {
  const std::string custom = settings.get_log();
  return settings.get_output() + (custom.empty() ? name + "_log" + CSV : custom);
}

void check_log_name(const Settings& settings, const std::string& input,
                    const std::vector<std::string>& pedigrees) {
  if (!settings.get_save_log()) return;
  const std::string flag = table_flag(settings);
  const std::string log = log_file_name(settings, FILE_NAME + flag);
  const Places log_places(log);
  const auto refuse_on = [&](const std::string& what, const std::string& name) {
    if (!log_places.meets(Places(name))) return;
    throw_error("The run log " + log + " (--save-log / SAVE_LOG) would overwrite " + what + " " +
                name + ": give the log another name");
  };
  refuse_on("the input file", input);
  const bool d_method = settings.get_method() == METHOD_D;
  if (!d_method) refuse_on("the results table", table_file_name(settings, flag));
  for (const std::string& pedigree : pedigrees) {
    if (pedigree != input) refuse_on("the pedigree file", pedigree);
    const std::string name = get_filename(pedigree);
    if (d_method) refuse_on("the g file", g_file_name(settings, name, settings.get_dvalue()));
    else if (settings.get_save_db()) refuse_on("the pedigree database", database_name(settings, name));
  }
}

}  // namespace quorv
