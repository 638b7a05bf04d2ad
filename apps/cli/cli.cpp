/*
 * Turns command-line text into the rules, positions and seeds the subcommands work with, and
 * starts the server and protocol modes. Rule errors from the game layer are rethrown as usage
 * errors that name the option at fault. Both service modes take their limits from one shared
 * conversion, so the same options mean the same in each.
 */
#include "cli.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "commands.hpp"

#include "talvorn/game/notation.hpp"
#include "talvorn/requests/perfect.hpp"
#include "talvorn/requests/queries.hpp"

namespace talvorn::cli {

void checkOutput() {
  // Buffered output may fail only when flushed, while `ferror` remembers an earlier failure that a
  // later flush would not report. errno is quoted only when the flush itself failed, as otherwise
  // it may belong to another call.
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0) return;
  throw WriteError(flushed ? std::string("cannot write the output")
                           : std::string("cannot write the output: ") + std::strerror(errno));
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

game::Position positionArgument(const std::vector<std::string>& words, const std::string& side,
                                bool sideOptionExists, const game::Rules& rules) {
  const std::optional<game::Side> wanted =
      side.empty() ? std::nullopt
                   : std::optional<game::Side>(requests::sideFrom(side, requests::option::kSide));
  return requests::positionFrom(joined(words), wanted, sideOptionExists, rules);
}

namespace {

requests::ServiceLimits serviceLimits(const ServiceOptions& options) {
  requests::ServiceLimits limits;
  limits.maxGames = static_cast<std::size_t>(options.maxGames);
  limits.idle = std::chrono::minutes(options.idleMinutes);
  // Fractions of a millisecond are cut off, but the limit is at least 1 ms: 2.5 s gives 2500,
  // 0.0004 s gives 1.
  limits.searchTime = std::chrono::milliseconds(
      static_cast<std::int64_t>(std::max(1.0, options.searchSeconds * 1000.0)));
  return limits;
}

}  // namespace

int runServe(const ServeArguments& arguments) {
  server::ServeOptions options = arguments.options;
  options.limits = serviceLimits(arguments.service);
  options.tables = arguments.service.tables;
  return server::runServe(options);
}

int runProtocol(const ProtocolArguments& arguments) {
  return protocol::runProtocol({serviceLimits(arguments.service), arguments.service.tables});
}

game::Rules rulesOption(const std::string& preset, const std::vector<std::string>& changes) {
  game::Rules rules;
  try {
    // The preset is tried alone first, so that a failure here is blamed on --rules and one in the
    // second step on --rule.
    rules = game::rulesPreset(preset);
  } catch (const game::RulesError& e) {
    throw UsageError(std::string("--rules: ") + e.what());
  }
  try {
    return game::parseRules(preset, changes);
  } catch (const game::RulesError& e) {
    throw UsageError(std::string("--rule: ") + e.what());
  }
}

game::Rules tablesRules(const std::string& preset, const std::vector<std::string>& changes,
                        int foxWinsBelow) {
  return requests::rulesWithThreshold(rulesOption(preset, changes), foxWinsBelow);
}

std::uint64_t seedOption(const std::string& text) {
  std::uint64_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  // The whole text must be consumed, which rejects "12x"; a minus sign, a leading space or a value
  // of 2^64 and above fails in `from_chars` itself.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size())
    throw UsageError("--seed: " + game::quote(text) + " is not a whole number from 0 to 2^64 - 1");
  return seed;
}

}  // namespace talvorn::cli
