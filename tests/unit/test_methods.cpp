#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/settings.h"
#include "methods/methods.h"
#include "statistics/regression.h"
#include "test_support.h"

namespace quorv {
namespace {

using testing_support::checked_settings;

Nectar with_rss(double RSS) {
  Nectar n;
  n.RSS = RSS;
  return n;
}

// The warning is due only when a model row is written, its RSS is above the
// no-purging RSS, and the no-purging fit lies in the model's search space.
TEST(ShortColonyWarning, OnlyWhenTheColonyMissedAFitItContains) {
  const std::string line =
      "Warning: pedigree colony: the purging fit (RSS 1.25) did not reach the no-purging fit "
      "it contains (RSS 1.2); the colony stopped short: try another --seed, more --nruns or "
      "--lr.\n";
  struct Case {
    std::vector<std::string> options;
    double model_RSS;
    bool warned;
  };
  const std::vector<Case> cases = {
      {{}, 1.25, true},
      {{"--maternal=1", "--nruns=3"}, 1.25, true},
      {{}, 1.2, false},  // equal RSS: the colony did reach it
      {{}, 1.1, false},
      {{"--fa"}, 1.25, true},
      {{"--faffa", "--factor.cols=5", "--factor.names=x", "--factor.range=-1,0"}, 1.25, true},
      // 0 outside the factor range: the Fa-based model cannot hold its terms at 0.
      {{"--fa", "--factor.cols=5", "--factor.names=x", "--factor.range=0.1,2"}, 1.25, false},
      // Only the no-purging row is written.
      {{"--delta=s"}, 1.25, false}};
  for (const Case& c : cases) {
    Settings settings = checked_settings(c.options, "colony.txt");
    // The preparation turns IP into the no-purging model under "s".
    if (settings.get_set_delta() == "s") settings.set_model(NO_PURGING);
    std::string options;
    for (const std::string& o : c.options) options += o + " ";
    EXPECT_EQ(short_colony_warning("colony", with_rss(c.model_RSS), with_rss(1.2), settings),
              c.warned ? line : "")
        << options << c.model_RSS;
  }
}

}  // namespace
}  // namespace quorv
