#include "reports/save.h"

#include <cassert>
#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "pedigree/genedrop.h"
#include "pedigree/inbreeding.h"
#include "pedigree/pedigree.h"
#include "reports/output_file.h"

namespace quorv {

namespace save_detail {

Row& Row::text(const std::string& cell) {
  cells.push_back(cell);
  return *this;
}

Row& Row::num(double value) { return text(num_text(value)); }

Row& Row::blank(std::size_t count) {
  cells.insert(cells.end(), count, std::string());
  return *this;
}

std::string Row::joined() const {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += cells[i];
  }
  return line;
}

}  // namespace save_detail

using save_detail::Row;

namespace {

// 1 - g/F, or 0 where F is not positive (a not-a-number F included).
double accumulated_purge(double F, double g) { return F > 0 ? 1 - g / F : 0; }

// Entry i of the summary's coefficients; not-a-number when the fit has none.
double coefficient(const std::vector<double>& b, std::size_t i) {
  return i < b.size() ? b[i] : std::nan("");
}

}  // namespace

void print_summary(const Settings& settings, const Pedigree& pedigree, double d, double delta,
                   const std::vector<double>& b, double AICc, double p) {
  pequal(RULE_WIDTH, '=');
  const Model model = settings.get_model();
  const std::string name = pedigree.get_name();
  std::ostringstream out;
  if (model == IP) {
    out << "The purging coefficient that best fit the data [" << name << "] is: \n"
        << "\t* d = " << num_text(d) << " ( bootstrap p-value = " << num_text(p)
        << "; AICc = " << num_text(AICc) << " )\n";
  } else if (settings.get_set_delta() == "s") {
    out << "The estimated inbreeding depression rate using Fa=0 data [" << name << "] is: \n"
        << "\t* delta = " << num_text(-delta) << " ( AICc = " << num_text(AICc) << " )\n";
  } else if (model == KV || model == BA || model == MX) {
    out << "The purging term in " << tr_model(model) << " model that best fit the data [" << name
        << "] is:\n"
        << (model == KV ? "\t* bFa = " : "\t* bFFa = ") << num_text(coefficient(b, 0))
        << " ( bootstrap p-value = " << num_text(p) << "; AICc = " << num_text(AICc) << " )\n";
    if (model == MX) out << "\t* bFa = " << num_text(coefficient(b, 1)) << "\n";
  }
  std::cout << out.str() << std::flush;
}

namespace {

// Ballou's Fa of every individual, computed afresh from the pedigree table:
// with gene dropping the record's Fa holds the gene-drop estimate instead.
std::vector<double> ballou_fa(const Pedigree& pedigree) {
  const PedigreeTable table = pedigree.get_pedigree();
  const ParentMap map = keep_parents(table, define_t(table));
  return a_inbreeding(table, p_coancestry(table, map, {0}, 0));
}

// The vector of a g list for d, by the shared d lookup.
std::vector<double> at_d(const std::vector<std::vector<double>*>& list, double d,
                         double accuracy) {
  assert(!list.empty() && "the database needs a prepared pedigree");
  return *list[d_position(d, accuracy, list.size())];
}

}  // namespace

void save_database(const Pedigree& pedigree, const Settings& settings, double d) {
  const bool lr = settings.get_method() == METHOD_LR;
  const bool maternal = settings.get_use_maternal();
  const bool genedrop_on = settings.get_genedrop();
  const double accuracy = settings.get_accuracy();
  // Vectors by position among the individuals kept; IDs and eval cover the file.
  const std::vector<double> F = pedigree.get_F();
  const std::vector<double> fitness = pedigree.get_fitness();
  const std::vector<double> g = at_d(pedigree.get_g(), d, accuracy);
  const std::vector<double> gdam = maternal ? at_d(pedigree.get_gd(), d, accuracy)
                                            : std::vector<double>();
  const std::vector<double> Fa_drop = genedrop_on ? pedigree.get_Fa() : std::vector<double>();
  const Mask eval = pedigree.get_eval();
  const std::vector<double> Fa =
      genedrop_on ? correct_vector(ballou_fa(pedigree), eval) : pedigree.get_Fa();
  const std::vector<std::string> ids = pedigree.get_IDs();
  const std::vector<std::vector<double>> factors = pedigree.get_m_factors();

  Row header;
  header.text("ID").text(lr ? "ln(W)" : "W").text("F").text("g( " + num_text(d) + " )");
  header.text("Accumulated purge").text("Fa");
  if (genedrop_on) header.text("Fa(genedrop)");
  if (maternal) header.text("gdam( " + num_text(d) + " )");
  if (!factors.empty())
    for (const std::string& name : settings.get_fnames()) header.text(name);
  std::string bytes = header.joined() + "\n";

  std::size_t j = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!eval[i]) continue;
    Row row;
    row.text(ids[i]).num(fitness[j]).num(F[j]).num(g[j]);
    row.num(accumulated_purge(F[j], g[j])).num(Fa[j]);
    if (genedrop_on) row.num(Fa_drop[j]);
    if (maternal) row.num(gdam[j]);
    if (!factors.empty())
      for (double value : factors[j]) row.num(value);
    bytes += row.joined() + "\n";
    ++j;
  }
  save_detail::replace_file(database_name(settings, pedigree.get_name()), bytes);
}

void save_g(const Settings& settings, const Pedigree& pedigree, double d) {
  const bool use_genedrop = settings.get_genedrop();
  const std::string path = g_file_name(settings, pedigree.get_name(), d);
  // Made before the coefficients, so that a g file that cannot be written
  // ends the run before the work: it must not pass for a finished run.
  save_detail::OutputFile file(path);
  std::ostringstream out;
  out << "ID,F,g( " << num_text(d) << " ),Accumulated_purge,Fa";
  if (use_genedrop) out << ",Fa(genedrop)";
  out << '\n';
  file.write(out.str());
  out.str("");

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
    out << ids[i] << ',' << num_text(F[i]) << ',' << num_text(g[i]) << ','
        << num_text(accumulated_purge(F[i], g[i])) << ',' << num_text(Fa[i]);
    if (use_genedrop) out << ',' << num_text(Fa_drop[i]);
    out << '\n';
  }
  file.write(out.str());
  file.put_in_place();
  file.close();
}

}  // namespace quorv
