// The settings file: lines of KEY=VALUE, applied in file order.
#include <fstream>

#include "driver/settings.h"
#include "driver/utils.h"

namespace quorv {

enum class Settings::Key : int {
  METHOD, MODEL, GENEDROP, W0, BG, MATERNAL, ADDITIONAL_FACTORS,
  NAME_OF_ADDITIONAL_FACTORS, OUTPUT, SAVE_LOG, SAVE_DATABASES, ACCURACY,
  SEED, VERBOSE, NRUNS, MAX_W0, MAX_BG, RANGE_FACTORS
};

namespace {

// Indexed by Settings::Key.
const char* const KEYS[] = {
    "METHOD", "MODEL", "GENEDROP", "W0", "BG", "MATERNAL", "ADDITIONAL_FACTORS",
    "NAME_OF_ADDITIONAL_FACTORS", "OUTPUT", "SAVE_LOG", "SAVE_DATABASES", "ACCURACY",
    "SEED", "VERBOSE", "NRUNS", "MAX_W0", "MAX_BG", "RANGE_FACTORS",
};
constexpr int N_KEYS = sizeof(KEYS) / sizeof(KEYS[0]);

int find_key(const std::string& key) {
  for (int i = 0; i < N_KEYS; ++i)
    if (key == KEYS[i]) return i;
  return -1;
}

using Parts = std::vector<std::string>;

// UTF-16 text would read as no setting at all: every key is cut at its
// first NUL byte. The first line alone tells it.
void check_encoding(const std::string& first_line, const std::string& path) {
  if (utf16_text(first_line))
    throw_error("The settings file " + path +
                " is UTF-16 text: save as UTF-8 (in Notepad, \"Save as\" with the encoding "
                "\"UTF-8\")");
}

// The '=' parts of every line that is neither empty nor a comment ('#'
// anywhere), each part less one final carriage return. A byte-order mark
// before the first key is no part of it.
std::vector<Parts> read_lines(const std::string& path) {
  if (!opens_for_reading(path)) throw_error(ERROR_SETF);
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw_error(ERROR_SETF);
  std::vector<Parts> lines;
  std::string line;
  for (bool first = true; std::getline(in, line); first = false) {
    if (first) {
      check_encoding(line, path);
      line = std::string(without_byte_order_mark(line));
    }
    if (line.empty() || line.find('#') != std::string::npos) continue;
    lines.push_back(split_line(line, '='));
  }
  if (in.bad()) throw_error(ERROR_SETF);
  return lines;
}

// A value of two characters or more that begins and ends with '"'.
bool quoted(const std::string& value) {
  return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

std::string unquoted(const std::string& value) { return value.substr(1, value.size() - 2); }

}  // namespace

void Settings::read_settings(std::string path) {
  for (const Parts& parts : read_lines(path)) {
    // split_vector gives no part for an empty text, but a line of a lone
    // carriage return leaves one empty part: treat both as an empty key.
    const std::string key = parts.empty() ? std::string() : parts[0];
    if (parts.size() < 2) {
      if (!key.empty() && find_key(key) < 0) throw_error(ERROR_SREA);
      continue;  // a key without a value keeps its setting
    }
    if (key.empty() || parts[1].empty()) continue;
    const int k = find_key(key);
    if (k < 0) throw_error(ERROR_SREA);
    apply_setting(static_cast<Key>(k), parts[1]);
  }
}

void Settings::apply_setting(Key key, const std::string& value) {
  const bool on = string_to_bool(value);
  switch (key) {
    case Key::METHOD: {
      if (value == "LR") { method = METHOD_LR; break; }
      if (value == "NNLR") break;  // the default; an earlier LR stays
      const std::vector<std::string> pieces = split_vector(value, ' ');
      if (pieces.size() != 2 || pieces[0] != "d") throw_error(ERROR_METH);
      method = METHOD_D;
      dvalue = read_real(pieces[1]);
      break;
    }
    case Key::MODEL:
      if (value == "KV") choose_model(KV);
      else if (value == "BA") choose_model(BA);
      else if (value == "MX") choose_model(MX);
      else if (value != "IP") throw_error(ERROR_PMOD);  // IP: the default; an earlier model stays
      break;
    case Key::GENEDROP:
      if (!on) break;
      genedrop_flag = true;
      take_n_genedrop(value);
      break;
    case Key::W0: take_set_w0(value); break;
    case Key::BG: take_set_delta(value); break;
    case Key::MATERNAL:
      if (!on) break;
      use_maternal = true;
      if (value != "1") throw_error(ERROR_USEM);
      break;
    case Key::ADDITIONAL_FACTORS:
      use_factors = true;
      // Counted from 1 in the file; earlier lines' columns stay in front.
      for (const std::string& v : split_vector(value, ','))
        factors.push_back(static_cast<std::uint64_t>(read_integer(v) - 1));
      break;
    case Key::NAME_OF_ADDITIONAL_FACTORS: fnames = split_vector(value, ','); break;
    case Key::OUTPUT:
      if (!quoted(value)) throw_error(ERROR_OUTF);
      output = unquoted(value);
      break;
    case Key::SAVE_LOG:
      if (!on) break;
      save_log_flag = true;
      if (value == "1") break;
      if (!quoted(value)) throw_error(ERROR_LOGF);
      log_name = unquoted(value);
      break;
    case Key::SAVE_DATABASES:
      if (!on) break;
      save_db = true;
      if (value != "1") throw_error(ERROR_SVDB);
      break;
    case Key::ACCURACY: accuracy = read_real(value); break;
    case Key::SEED: take_seed(value); break;
    case Key::VERBOSE: if (on) verbose = true; break;
    case Key::NRUNS: take_nruns(value); break;
    case Key::MAX_W0: max_w0 = read_real(value); break;
    case Key::MAX_BG: max_delta = read_real(value); break;
    case Key::RANGE_FACTORS: take_range_factors(split_vector(value, ',')); break;
  }
}

}  // namespace quorv
