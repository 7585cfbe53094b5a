// The input of a run: reading it once, the pedigree list test and list
// reading, and file-name splitting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorv {

// A pedigree file to read: its path, which names the pedigree in the output,
// and its bytes when the run already holds them. The input is read once, since
// a pipe or a FIFO cannot be read a second time.
struct PedigreeFile {
  // Read at `file_path` when the pedigree is built; implicit, so that a path
  // stands wherever a pedigree file does.
  PedigreeFile(std::string file_path) : path(std::move(file_path)) {}
  PedigreeFile(std::string file_path, std::string file_bytes)
      : path(std::move(file_path)), bytes(std::move(file_bytes)) {}
  std::string path;
  std::optional<std::string> bytes;
  // For an input whose first line may be a list line with a typo: what that
  // line names as such ("; if l.txt is a pedigree list, its line 1 names ..."),
  // added to a refusal of the pedigree for its width or for having no data rows.
  std::string list_reading;
};

// The input file, opened once and read whole. Ends the run with ERROR_PINP
// when it does not open or is a folder, and with a message of its own when it
// cannot be read to its end, so that no part of it is analysed.
PedigreeFile read_input(const std::string& path);

// The folder that the lines of a list read from `input` start from: the
// input's own folder, or the working folder (empty) for a list given as a path
// of a file descriptor (/dev/stdin, /dev/fd/N, /proc/self/fd/N, as a pipe or
// <(...) gives it), whose folder holds no pedigrees. A named FIFO keeps the
// folder it lies in.
std::string list_folder(const PedigreeFile& input);

// A line of a pedigree list that names a pedigree: its number in the file
// (from 1), its text, less the blanks and tabs around it and a final
// carriage return, and the path of the pedigree file that its first field
// (the text before its first comma) names: as it stands when it begins with
// '/', otherwise in the list's folder, with ".csv" added unless the field
// names the file with its ".csv".
struct ListLine {
  std::uint64_t number = 0;
  std::string text;
  std::string pedigree;
};

// The list test on the input's bytes. Blank lines, a UTF-8 byte-order mark at
// the start and blanks or tabs around a name are ignored. Gives the list's
// lines, each with its pedigree's path, when each names a file in `folder`
// that opens (with ".csv" added, or as it stands when it ends in ".csv"), and
// nothing when the input is a pedigree file: one whose first line has the
// four cells of a pedigree's header, or names no file (then `list_reading`
// says what it names). An input whose first line names a pedigree and a later
// line does not, or whose line names a file that exists but does not open, is
// refused, naming that line, unless a row of it has the four cells of a
// pedigree. An input with no line at all is an empty list, and says so on
// stderr.
std::optional<std::vector<ListLine>> pedigree_list(PedigreeFile& input,
                                                   const std::string& folder);
// Ends the run when two lines of the pedigree list at `path` name pedigrees
// that share a name, since their output files would overwrite each other and
// their rows in the results table would carry the same name.
void check_list_names(const std::string& path, const std::vector<ListLine>& lines);
// Ends the run when the name of the pedigree file at `path` (get_filename)
// holds a comma, a double quote, a carriage return or a line feed: the name
// fills a cell of the results table, where it would shift the columns or
// split the row. `named_by`, when not empty, says which list line named the
// file.
void check_pedigree_name(const std::string& path, const std::string& named_by);
// The folder of `path` with its final '/', or empty.
std::string get_path(std::string path);
// The file name of `path` without folder, cut before its first '.'.
std::string get_filename(std::string path);

}  // namespace quorv
