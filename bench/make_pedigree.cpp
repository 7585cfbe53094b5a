// Writes a synthetic pedigree file with fitness simulated from known d and
// delta. Same options, same file: every draw comes from one seeded generator.
//
//   make_pedigree --generations=8 --size=150 --selfing=0.05 --unknown=0.05
//                 --ids=numeric --seed=1 --d=0.2 --delta=2 --extra=2
//                 --output=pedigree.csv
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "pedigree_gen.h"

namespace {

using quorv::bench::PedigreeOptions;

// Printed to stdout on --help, and to stderr after an unknown option or when the output or a
// required size is missing.
const char* USAGE =
    "usage: make_pedigree [--option=value ...] --output=FILE\n"
    "  --generations=INT   discrete generations, the first all founders (8)\n"
    "  --size=INT          individuals per generation (150)\n"
    "  --selfing=REAL      share of selfed individuals (0.05)\n"
    "  --unknown=REAL      chance that a parent is not recorded (0.05)\n"
    "  --ids=numeric|text  identities 1..N, or I1..IN with NA for unknown (numeric)\n"
    "  --seed=INT          generator seed (1)\n"
    "  --d=REAL            true purging coefficient (0.2)\n"
    "  --delta=REAL        true inbreeding depression rate (2)\n"
    "  --w0=REAL           fitness without inbreeding (1)\n"
    "  --noise=REAL        standard deviation of log fitness (0.1)\n"
    "  --extra=INT         additional columns: sex (0/1), env (normal), x3... (2)\n"
    "  --b-sex=REAL        effect of sex on log fitness (0)\n"
    "  --b-env=REAL        effect of env on log fitness (0)\n"
    "  --missing=REAL      share of fitness values written as NA (0)\n";

// Sets the one field named by key and returns false for any key it does not know, so main rejects
// that argument. Numbers are parsed without checking where they end: "--size=abc" gives 0 and
// "--d=0.3x" gives 0.3. An --ids value other than numeric or text matches no branch and returns
// false.
bool apply(PedigreeOptions& opt, std::string& output, const std::string& key, const std::string& value) {
  const char* v = value.c_str();
  if (key == "generations") opt.generations = std::strtoull(v, nullptr, 10);
  else if (key == "size") opt.per_generation = std::strtoull(v, nullptr, 10);
  else if (key == "selfing") opt.selfing = std::strtod(v, nullptr);
  else if (key == "unknown") opt.unknown = std::strtod(v, nullptr);
  else if (key == "ids" && (value == "numeric" || value == "text")) opt.text_ids = value == "text";
  else if (key == "seed") opt.seed = static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10));
  else if (key == "d") opt.d = std::strtod(v, nullptr);
  else if (key == "delta") opt.delta = std::strtod(v, nullptr);
  else if (key == "w0") opt.w0 = std::strtod(v, nullptr);
  else if (key == "noise") opt.noise = std::strtod(v, nullptr);
  else if (key == "extra") opt.extra = std::strtoull(v, nullptr, 10);
  else if (key == "b-sex") opt.b_sex = std::strtod(v, nullptr);
  else if (key == "b-env") opt.b_env = std::strtod(v, nullptr);
  else if (key == "missing") opt.missing = std::strtod(v, nullptr);
  else if (key == "output") output = value;
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  PedigreeOptions opt;
  std::string output;
  // Every argument must have the form --key=value; a key given twice keeps its last value.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Honoured wherever it appears, and ends the run with status 0 before anything is written.
    if (arg == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    const std::size_t eq = arg.find('=');
    // The key lies between the leading "--" and the first "=", the value after it: "--b-sex=0.5"
    // gives key "b-sex" and value "0.5".
    if (arg.rfind("--", 0) != 0 || eq == std::string::npos ||
        !apply(opt, output, arg.substr(2, eq - 2), arg.substr(eq + 1))) {
      std::fprintf(stderr, "unknown option %s\n%s", arg.c_str(), USAGE);
      return 2;
    }
  }
  // Also catches sizes that failed to parse, since they come out as 0; every usage error exits
  // with 2.
  if (output.empty() || opt.per_generation == 0 || opt.generations == 0 || opt.w0 <= 0) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  const quorv::bench::Generated ped = quorv::bench::generate(opt);
  // A file that cannot be written exits with 1, kept apart from the usage errors.
  if (!quorv::bench::write_pedigree(output, opt, ped.table, ped.individuals)) {
    std::fprintf(stderr, "cannot write %s\n", output.c_str());
    return 1;
  }
  // The summary goes to stderr, after the file is written; max_f starts at 0, so it reports 0 when
  // no F is above it.
  double sum_f = 0, sum_g = 0, max_f = 0;
  for (std::size_t i = 0; i < ped.F.size(); ++i) {
    sum_f += ped.F[i];
    sum_g += ped.g[i];
    if (ped.F[i] > max_f) max_f = ped.F[i];
  }
  const double n = static_cast<double>(ped.F.size());
  // Mean F and mean g are the plain sums divided by the number of F values.
  std::fprintf(stderr, "%zu individuals, mean F %.4f, max F %.4f, mean g(%g) %.4f\n",
               ped.F.size(), sum_f / n, max_f, opt.d, sum_g / n);
  return 0;
}
