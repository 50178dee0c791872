// Test helper: shape tests replaced by scripted ones, so that a case says
// exactly what every test answers. Point the decision state's table at a
// copy of the built-in one whose functions are kScriptedFunctions.
#pragma once

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "3_geometry/current_glyph.h"
#include "4_shapes/shape_table.h"

namespace scripted_rules {

struct Script {
  int answer = -1;
  int style = kTestStyleNone;
  int slant = kTestSlantNone;
  int aux = kTestAuxNone;
};

struct Scripted {
  std::array<Script, kShapeRuleCount> scripts{};
  std::vector<int> calls;
  bool outputs_reset_before_each_call = true;
  // When set, decides the answer of test n instead of the script.
  std::function<int(int)> decide;
};

inline Scripted* active = nullptr;

template <int N>
int scripted_rule() {
  CurrentGlyphState& g = current_glyph_state();
  if (g.test_style != kTestStyleNone || g.test_slant != kTestSlantNone || g.test_aux != kTestAuxNone)
    active->outputs_reset_before_each_call = false;
  active->calls.push_back(N);
  const Script& s = active->scripts[N];
  g.test_style = s.style;
  g.test_slant = s.slant;
  g.test_aux = s.aux;
  return active->decide ? active->decide(N) : s.answer;
}

template <size_t... I>
constexpr std::array<ShapeRuleFn, kShapeRuleCount + 1> make_functions(std::index_sequence<I...>) {
  return {scripted_rule<static_cast<int>(I)>..., nullptr};
}

inline const std::array<ShapeRuleFn, kShapeRuleCount + 1> kScriptedFunctions =
    make_functions(std::make_index_sequence<kShapeRuleCount>{});

}  // namespace scripted_rules
