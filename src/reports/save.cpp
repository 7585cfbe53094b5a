#include "reports/save.h"

#include <fstream>
#include <vector>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "pedigree/genedrop.h"
#include "pedigree/inbreeding.h"
#include "pedigree/pedigree.h"

namespace quorv {

void output_header(const Settings& settings) {
  const std::string method = settings.get_method() == METHOD_LR ? "LR" : "NNLR";
  throw_error("The " + method + " method is not available in this build");
}

void save_log(const Settings&, std::string) {
  throw_error("The run log is not available in this build");
}

void save_lr(const Pedigree&, const RegResults&, const RegResults&, const Settings&, bool) {}
void save_nnlr(const Pedigree&, Nectar, Nectar, Nectar, Nectar, const Settings&) {}
void print_summary(const Settings&, const Pedigree&, double, double, const std::vector<double>&,
                   double, double) {}
void save_database(const Pedigree&, const Settings&, double) {}

void save_g(const Settings& settings, const Pedigree& pedigree, double d) {
  const bool use_genedrop = settings.get_genedrop();
  const std::string path =
      settings.get_output() + pedigree.get_name() + "_g(" + num_text(d) + ")" + CSV;
  std::ofstream out(path);
  out << "ID,F,g( " << d << " ),Accumulated_purge,Fa";
  if (use_genedrop) out << ",Fa(genedrop)";
  out << std::endl;
  // Checked with an empty output path too: a g file that is not written must
  // not pass for a finished run.
  if (!out) throw_error(ERROR_PATH);

  const std::vector<std::string> ids = pedigree.get_IDs();
  const PedigreeTable table = pedigree.get_pedigree();
  const ParentMap map = pedigree.get_map();
  // The record as read holds F and Ballou's Fa of every individual already.
  const std::vector<double> F = pedigree.get_F();
  const std::vector<double> Fa = pedigree.get_Fa();
  std::vector<double> Fa_drop;
  // The gene drop comes before g: it is the only user of the generator here.
  if (use_genedrop) Fa_drop = genedrop(table, settings.get_n_genedrop());
  const std::vector<double> g = p_coancestry(table, map, F, d);

  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Not-a-number F fails the test and gives 0 like F = 0.
    const double purge = F[i] > 0 ? 1 - g[i] / F[i] : 0;
    out << ids[i] << ',' << F[i] << ',' << g[i] << ',' << purge << ',' << Fa[i];
    if (use_genedrop) out << ',' << Fa_drop[i];
    out << std::endl;
    if (!out) throw_error(ERROR_PATH);
  }
}

}  // namespace quorv
