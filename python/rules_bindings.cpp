// talvorn.Rules: the rules a game is played by, read and written by the game layer's one parser.
#include <string>
#include <vector>

#include "bindings.hpp"
#include "talvorn/game/rules.hpp"

namespace talvorn::python {

namespace {

using game::Rules;

// A keyword names a rule as the command line does, with '_' for '-': goose_steps="never-backward".
std::vector<std::string> changesOf(const py::kwargs& changes) {
  std::vector<std::string> out;
  for (const auto& [key, value] : changes) {
    // Only the keyword has '_' turned into '-'; the value keeps its own characters. py::str gives
    // a number's text, so fox_wins_below=5 becomes "fox-wins-below=5".
    std::string name = py::str(key);
    for (char& c : name)
      c = c == '_' ? '-' : c;
    out.push_back(name + "=" + std::string(py::str(value)));
  }
  return out;
}

// The game layer's RulesError, as every argument error in Python is: a ValueError.
template <typename Make>
Rules checked(Make make) {
  // Only RulesError is translated; another exception thrown by make passes through unchanged.
  try {
    return make();
  } catch (const game::RulesError& e) {
    throw py::value_error(e.what());
  }
}

// Works on a copy read back from the text of rules, so the object given stays as it was. Changes
// apply in keyword order, each to the result of the one before, and a refused change throws before
// anything is returned.
Rules changed(const Rules& rules, const py::kwargs& changes) {
  return checked([&] {
    Rules out = game::parseRulesText(game::rulesText(rules));
    for (const std::string& change : changesOf(changes)) {
      // changesOf puts an '=' after the name, so find succeeds, and the first one separates:
      // "goose-steps=never-backward" splits at 11 into "goose-steps" and "never-backward".
      const std::size_t equals = change.find('=');
      game::changeRule(out, change.substr(0, equals), change.substr(equals + 1));
    }
    return out;
  });
}

}  // namespace

// None stands for the standard rules, so a caller can leave the argument out. A text that does not
// parse is a ValueError, an object of another type a TypeError. openTables and unpickling both
// come through here.
Rules rulesArgument(const py::handle& value) {
  if (value.is_none()) return game::kStandardRules;
  if (py::isinstance<Rules>(value)) return value.cast<Rules>();
  if (py::isinstance<py::str>(value))
    return checked([&] { return game::parseRulesText(value.cast<std::string>()); });
  throw py::type_error("rules are a Rules or their text, such as 'seventeen captures=compulsory'");
}

void bindRules(py::module_& m) {
  py::class_<Rules>(m, "Rules",
                    "The rules a game is played by: a preset (standard, fifteen, seventeen) with "
                    "single rules changed. str() gives them as text, such as 'seventeen "
                    "captures=compulsory', and Rules(text) reads it back.")
      .def(py::init([](const std::string& preset, const py::kwargs& changes) {
             // The preset needs its own checked: it is parsed before changed is entered, outside
             // the try block there.
             return changed(checked([&] { return game::parseRulesText(preset); }), changes);
           }),
           "Rules from a preset or their text, with rules changed by keyword: geese (13, 15, 17), "
           "goose_steps ('any', 'never-backward': forward is towards row 1, the fox's side), "
           "lines ('drawn', 'orthogonal'), fox_start (a square such as 'd2', or 'choose'), first "
           "('geese', 'fox'), captures ('optional', 'compulsory', 'to-the-end'), fox_wins_below. "
           "An unknown rule or value is a ValueError that names it.",
           py::arg("preset") = "standard")
      .def_static(
          "preset",
          [](const std::string& name) { return checked([&] { return game::rulesPreset(name); }); },
          "The rules of a preset: 'standard', 'fifteen' or 'seventeen'.", py::arg("name"))
      .def("replace", &changed, "The same rules with the rules given by keyword changed.")
      .def_static("presets", &game::rulePresetNames, "The presets' names.")
      .def("__str__", [](const Rules& r) { return game::rulesText(r); })
      .def("__repr__", [](const Rules& r) { return "Rules('" + game::rulesText(r) + "')"; })
      .def("__eq__",
           [](const Rules& a, const py::object& b) {
             // The type test comes first because casting an object that is no Rules would throw;
             // comparing with another type gives False instead.
             return py::isinstance<Rules>(b) && a == b.cast<Rules>();
           })
      .def("__hash__", [](const Rules& r) { return py::hash(py::str(game::rulesText(r))); })
      .def(py::pickle([](const Rules& r) { return py::make_tuple(game::rulesText(r)); },
                      [](const py::tuple& state) {
                        if (state.size() != 1) throw py::value_error("not the state of Rules");
                        // The state is the rules' text alone, so loading parses it again and
                        // refuses a bad text with the same ValueError as the constructor.
                        return rulesArgument(state[0]);
                      }));
}

}  // namespace talvorn::python
