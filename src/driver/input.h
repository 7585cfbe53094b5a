// File checks and file-name splitting of the run driver.
#pragma once

#include <string>

namespace quorv {

// Ends the run with ERROR_PINP unless `path` opens for reading and is no folder.
std::string check_file(const char* path);
// True when every line of the file, less a final carriage return, names a file
// in `folder` that opens: with ".csv" added, or as it stands when it ends in ".csv".
bool check_setfile(std::string path, std::string folder);
// The path of the pedigree that a list line names, from the line's first field
// (the text before its first comma): in the list's folder, with ".csv" added
// unless the field names the file with its ".csv".
std::string list_pedigree_path(const std::string& folder, const std::string& first_field);
// Ends the run when two lines of the pedigree list at `path` name pedigrees
// that share a name, since their output files would overwrite each other and
// their rows in the results table would carry the same name.
void check_list_names(const std::string& path, const std::string& folder);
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
