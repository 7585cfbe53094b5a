// The names of a run's files, as their writers make them, and the refusal of
// an output whose name would land on an input of the run or cannot be made.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/input.h"
#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "reports/output_file.h"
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

// A file of the run as the messages name it: "the pedigree file p2.csv".
struct RunFile {
  std::string what;
  std::string name;
  std::string described(const std::string& article = "the") const {
    return article + " " + what + " " + name;
  }
};

// Files of the run that an output may not land on, found by their folder
// entry (an output is renamed over its entry), with the entry that a link
// among them reaches, and by the file that a link at the output's name
// reaches. Two hard links of one file are apart: replacing one leaves the
// other as it was.
class TakenFiles {
 public:
  void add(const RunFile& file) {
    const Place place = place_of(file.name);
    by_entry.emplace(place.entry, file);
    // Through a link, the file's bytes lie at the entry it reaches.
    if (place.link) by_entry.emplace(place_of(resolved(file.name).string()).entry, file);
    if (place.id) by_id.emplace(*place.id, file);
  }
  // The file that an output written at `name` would land on.
  std::optional<RunFile> met_by(const std::string& name) {
    const Place place = place_of(name);
    const auto entry = by_entry.find(place.entry);
    if (entry != by_entry.end()) return entry->second;
    if (!place.link || !place.id) return std::nullopt;
    const auto id = by_id.find(*place.id);
    if (id == by_id.end()) return std::nullopt;
    return id->second;
  }

 private:
  using FileId = std::pair<dev_t, ino_t>;
  struct Place {
    std::string entry;         // the folder's key, then the file name
    std::optional<FileId> id;  // the file the name reaches, when there is one
    bool link = false;         // the name itself is a symbolic link
  };

  Place place_of(const std::string& name) {
    const fs::path path(name);
    const std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
    // The pedigrees of a list share their folder: it is resolved once.
    auto found = folders.find(folder);
    if (found == folders.end()) found = folders.emplace(folder, folder_key(folder)).first;
    Place place;
    place.entry = found->second + '/' + path.filename().string();
    struct stat reached;
    if (::stat(name.c_str(), &reached) == 0) place.id = FileId(reached.st_dev, reached.st_ino);
    struct stat own;
    place.link = ::lstat(name.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    return place;
  }

  std::map<std::string, RunFile> by_entry;
  std::map<FileId, RunFile> by_id;
  std::map<std::string, std::string> folders;

  // A folder as the system holds it: its device and inode, which every
  // spelling of it shares (links, "..", a bind mount), or, for a folder not
  // made yet, its path made absolute and normal.
  static std::string folder_key(const std::string& folder) {
    struct stat held;
    if (::stat(folder.c_str(), &held) == 0)
      return std::to_string(held.st_dev) + ':' + std::to_string(held.st_ino);
    return resolved(folder).string();
  }
};

// The longest file name that `folder` (empty for the working folder) takes
// for an output, whose scratch file beside it must fit too; nothing when the
// folder does not say.
std::optional<std::size_t> longest_output_name(const std::string& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) return std::nullopt;
  const std::size_t most = static_cast<std::size_t>(limit);
  std::size_t length = most;
  while (length > 0 && save_detail::scratch_name(std::string(length, 'x')).size() > most) --length;
  return length;
}

constexpr const char* TABLE = "results table";

// An output of the run: the file, the option that asks for it, and the file
// whose name it takes.
struct Output {
  RunFile file;
  std::string option;
  RunFile named_after;
  bool log = false;

  // "the pedigree database p_data_lr.csv (--save-db / SAVE_DATABASES)"
  std::string named(const std::string& article = "the") const {
    return file.described(article) + (option.empty() ? "" : " (" + option + ")");
  }
};

// Every output of the run but the log; all are named in the output folder.
std::vector<Output> outputs_of(const Settings& settings, const RunFile& input,
                               const std::vector<RunFile>& pedigrees) {
  std::vector<Output> outputs;
  const bool d_method = settings.get_method() == METHOD_D;
  if (!d_method)
    outputs.push_back(
        {{TABLE, table_file_name(settings, table_flag(settings))}, "", input});
  for (const RunFile& pedigree : pedigrees) {
    const std::string name = get_filename(pedigree.name);
    if (d_method)
      outputs.push_back(
          {{"g file", g_file_name(settings, name, settings.get_dvalue())}, "", pedigree});
    else if (settings.get_save_db())
      outputs.push_back({{"pedigree database", database_name(settings, name)},
                         "--save-db / SAVE_DATABASES",
                         pedigree});
  }
  return outputs;
}

// Ends the run when `output` would land on a file of `taken`, or has a name
// longer than `longest`.
void check_output(const Output& output, TakenFiles& taken, std::optional<std::size_t> longest) {
  const std::size_t length = fs::path(output.file.name).filename().string().size();
  if (longest && length > *longest)
    throw_error("The name of " + output.named() + " is " + std::to_string(length) +
                " bytes long, more than the " + std::to_string(*longest) +
                " that its folder allows for a file name: give " +
                (output.log ? "the log" : output.named_after.described()) + " a shorter name");
  if (const std::optional<RunFile> met = taken.met_by(output.file.name))
    throw_error(output.named("The") + " would overwrite " + met->described() + ": " +
                (output.log ? "give the log another name"
                            : "give the run another output folder (--output / OUTPUT), or "
                              "rename " + output.named_after.described()));
}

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

std::vector<std::string> check_output_names(const Settings& settings, const std::string& input,
                                            const std::vector<std::string>& pedigrees) {
  const RunFile input_file{"input file", input};
  std::vector<RunFile> pedigree_files;
  for (const std::string& pedigree : pedigrees)
    pedigree_files.push_back({pedigree == input ? "input file" : "pedigree file", pedigree});
  TakenFiles taken;
  taken.add(input_file);
  for (const RunFile& pedigree : pedigree_files) taken.add(pedigree);

  const std::optional<std::size_t> longest = longest_output_name(settings.get_output());
  const std::vector<Output> outputs = outputs_of(settings, input_file, pedigree_files);
  for (const Output& output : outputs) check_output(output, taken, longest);
  std::vector<std::string> later;
  for (const Output& output : outputs)
    if (output.file.what != TABLE) later.push_back(output.file.name);
  if (!settings.get_save_log()) return later;
  // The log may land on no other output either.
  for (const Output& output : outputs) taken.add(output.file);
  const Output log{{"run log", log_file_name(settings, FILE_NAME + table_flag(settings))},
                   "--save-log / SAVE_LOG", input_file, true};
  check_output(log, taken, longest);
  later.push_back(log.file.name);
  return later;
}

void check_replaceable(const std::vector<std::string>& outputs) {
  for (const std::string& output : outputs) save_detail::replaceable_file(output);
}

}  // namespace quorv
