// The command's help as CLI11 lays it out, but wrapped to the terminal and with each option's
// description before its type, default and relations.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace talvorn::cli {

// `text` broken between words into lines of at most `width` characters (a longer word stands on
// a line of its own), each after `indent` spaces but the first, which goes on from `firstColumn`;
// line breaks in the text are kept.
std::string wrapText(std::string_view text, std::size_t width, std::size_t indent,
                     std::size_t firstColumn = 0);

class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::size_t width);

  std::string make_option(const CLI::Option* option, bool isPositional) const override;
  std::string make_subcommand(const CLI::App* command) const override;
  std::string make_description(const CLI::App* app) const override;
  std::string make_footer(const CLI::App* app) const override;

 private:
  // "  name  description..." with the description wrapped beside the name, or below a long one.
  std::string entry(const std::string& name, const std::string& description) const;

  std::size_t width_;
};

}  // namespace talvorn::cli
