#include "driver/input.h"

#include <fstream>
#include <vector>

#include "driver/quorv.h"
#include "driver/utils.h"

namespace quorv {

std::string check_file(const char* path) {
  // A folder would pass as an empty list; refusing it also refuses the paths
  // whose last piece is empty ("/", "a//").
  const std::string text(path);
  if (!opens_for_reading(text)) throw_error(ERROR_PINP);
  return text;
}

bool check_setfile(std::string path, std::string folder) {
  std::ifstream in(path, std::ios::binary);
  if (!in.good()) fatal_text(ERROR_INPT + " [check_setfile()].\n");
  std::string line;
  while (std::getline(in, line))
    if (!opens_for_reading(folder + line + CSV)) return false;
  return true;
}

std::string get_path(std::string path) {
  const std::vector<std::string> pieces = split_vector(path, '/');
  std::string folder;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) folder += pieces[i] + '/';
  return folder;
}

std::string get_filename(std::string path) {
  const std::vector<std::string> pieces = split_vector(path, '/');
  if (pieces.empty()) return "";
  const std::vector<std::string> parts = split_vector(pieces.back(), '.');
  return parts.empty() ? "" : parts.front();
}

}  // namespace quorv
