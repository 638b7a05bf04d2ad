// What is wrong with a request, said once for every front end: the option at fault is named as the
// front end names it (`--side` on the command line, `side` in JSON and Python).
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace talvorn::requests {

enum class Naming { Flags, Fields };

// An option under its two names.
struct OptionName {
  std::string_view flag;
  std::string_view field;
  std::string_view in(Naming naming) const { return naming == Naming::Flags ? flag : field; }
};

namespace option {
inline constexpr OptionName kPosition{"position", "position"};
inline constexpr OptionName kSide{"--side", "side"};
inline constexpr OptionName kLevel{"--level", "level"};
inline constexpr OptionName kJumpsOnly{"--jumps-only", "jumps_only"};
inline constexpr OptionName kBarredGoose{"--barred-goose", "barred_goose"};
inline constexpr OptionName kBarredTarget{"--barred-target", "barred_target"};
inline constexpr OptionName kHeldGeese{"--held-goose", "held_geese"};
inline constexpr OptionName kGeeseEvalMode{"--geese-eval-mode", "geese_eval_mode"};
inline constexpr OptionName kFoxWinsBelow{"--fox-wins-below", "fox_wins_below"};
inline constexpr OptionName kRules{"--rules", "rules"};
inline constexpr OptionName kHuman{"--human", "human"};
inline constexpr OptionName kMaxMoves{"--max-moves", "max_moves"};
inline constexpr OptionName kAllowStepBack{"--allow-step-back", "allow_step_back"};
inline constexpr OptionName kTimeLimit{"--time-limit", "time_limit"};
inline constexpr OptionName kMove{"move", "move"};
inline constexpr OptionName kMoves{"moves", "moves"};
inline constexpr OptionName kGame{"game", "game"};
inline constexpr OptionName kRequest{"request", "request"};
inline constexpr OptionName kRecord{"record", "record"};
}  // namespace option

// A request that cannot be served as asked. The text holds {0}, {1}, ... where the options go;
// what() names them as JSON does.
class RequestError : public std::runtime_error {
 public:
  RequestError(std::string text, std::initializer_list<OptionName> options = {});
  // "OPTION: problem": the commonest form. The problem is taken as it stands, braces and all.
  static RequestError about(const OptionName& option, const std::string& problem);
  // A problem that names no option.
  static RequestError plain(const std::string& problem);

  std::string render(Naming naming) const;

 private:
  std::string text_;
  std::vector<OptionName> options_;
};

}  // namespace talvorn::requests
