// The least-squares fits of the NNLR models, refined from the best sources of
// a run's two colonies. The colonies end near the optimum, seldom at it; the
// refinement moves the continuous parameters each colony searches (w0 under
// the w0 setting "b", delta unless it is a number, every coefficient b) with a
// bounded Levenberg-Marquardt search at every position of the d grid, and
// takes the best. It draws no random number, so every later draw stays where
// the colonies left it.
#pragma once

#include <cstddef>
#include <vector>

#include "methods/abc.h"
#include "statistics/regression.h"

namespace quorv {

// The continuous parameters a colony searches, and their bounds: those of its
// employed phase.
struct FitSpace {
  bool w0_free = false;
  bool delta_free = false;
  bool factors_free = false;  // the coefficients b, when there are any
  Bounds w0{0, 0};
  Bounds delta{0, 0};
  Bounds factor{0, 0};  // every coefficient
};

FitSpace fit_space_of(const Field& field);

// A source and its RSS.
struct Fit {
  Flower source{0, 0, 0, {}};
  double RSS = 0;
};

// The bounded least-squares fit at grid position p from `start`: every step is
// kept only when it lowers the RSS, so the fit is never worse than the start
// (moved into the bounds); a parameter whose optimum lies beyond a bound is
// held there, and a step into a region whose RSS is not a number is refused.
// The source's d is p * step.
Fit refine_at(const ColonyData& data, const FitSpace& space, std::size_t p, const Flower& start);

// How the no-purging model sits in the model.
struct Nesting {
  // IP: at d = 0 the model is the no-purging model on the same data.
  bool same_at_zero = false;
  // The leading coefficients of the model (its Fa-based terms) that the
  // no-purging model lacks.
  std::size_t fa_terms = 0;
};

// The nesting of the no-purging model in `model`, the model the settings
// chose; fa_model as Settings::get_fa_model gives it.
Nesting nesting_of(Model model, bool fa_model);

struct RefinedRun {
  Nectar model;
  Nectar nopurging;
};

// Both fits of a run. The no-purging fit is refined from its colony's best
// source and from the model's without its Fa-based terms; the model's at every
// position of its d grid, from its colony's best source, from the fit at the
// neighbouring position and, at d = 0, from the no-purging fit (its Fa-based
// coefficients 0, or the bound nearest 0). The fits near the least RSS then
// take Newton steps until every value is fixed to far more than six digits,
// whatever the start. The model's fit is the lowest d whose RSS ties with the
// least up to rounding. With `same_at_zero` both colonies share the fit at
// d = 0, so where the best d is 0 both fits are one. A model fit no better than
// the no-purging fit, up to the same rounding, is that fit (d = 0, its Fa-based
// coefficients exactly 0) wherever the factor range holds 0, so that the two
// predict alike.
RefinedRun refine_run(const ColonyData& model_data, const FitSpace& model_space,
                      const Nectar& model_best, const ColonyData& nopurging_data,
                      const FitSpace& nopurging_space, const Nectar& nopurging_best,
                      const Nesting& nesting);

}  // namespace quorv
