// Writers of the result files.
#pragma once

#include <string>

namespace quorv {

class Settings;
class Pedigree;

// Creates the results table with its header and sets MM_FLAG. Not in this
// build yet: it ends the run, so LR and NNLR stop before any pedigree.
void output_header(const Settings& settings);
// Writes the run log; `name` is the results table's name without folder and
// extension. Not in this build yet: it ends the run.
void save_log(const Settings& settings, std::string name);
// Writes the g file of the pedigree for purging coefficient d: F, g, the
// accumulated purge and Fa of every individual of the file (and the gene-drop
// Fa when gene dropping is on). Any failure to write ends the run.
void save_g(const Settings& settings, const Pedigree& pedigree, double d);

}  // namespace quorv
