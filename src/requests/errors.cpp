/*
 * Keeps an error's text with numbered places for option names, so that one RequestError can be
 * shown in any Naming; what() has the Fields form.
 */
#include "talvorn/requests/errors.hpp"

#include <fmt/args.h>
#include <fmt/core.h>

namespace talvorn::requests {

namespace {

std::string rendered(const std::string& text, const std::vector<OptionName>& options,
                     Naming naming) {
  fmt::dynamic_format_arg_store<fmt::format_context> names;
  for (const OptionName& option : options)
    names.push_back(option.in(naming));
  return fmt::vformat(text, names);
}

// Braces doubled, so that a text is taken as it stands.
std::string literal(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '{' || c == '}') out += c;
    out += c;
  }
  return out;
}

}  // namespace

// The base class is built first, so text is rendered before it is moved into text_.
RequestError::RequestError(std::string text, std::initializer_list<OptionName> options)
    : std::runtime_error(rendered(text, options, Naming::Fields)),
      text_(std::move(text)),
      options_(options) {}

RequestError RequestError::about(const OptionName& option, const std::string& problem) {
  // Only the option's place stays open to formatting: a problem saying "{1}" is stored as "{{1}}"
  // and printed as "{1}".
  return RequestError("{0}: " + literal(problem), {option});
}

RequestError RequestError::plain(const std::string& problem) {
  return RequestError(literal(problem));
}

std::string RequestError::render(Naming naming) const {
  return rendered(text_, options_, naming);
}

}  // namespace talvorn::requests
