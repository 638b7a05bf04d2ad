#include "progress_line.hpp"

#include <algorithm>
#include <cstdio>

namespace talvorn::front {

namespace {

// Back to the start of the line and erase it: the next text replaces the last.
constexpr const char* kRestartLine = "\r\x1b[K";

}  // namespace

void ProgressLine::show(const std::string& text) {
  if (!shown_) return;
  std::fprintf(stderr, "%s%s", kRestartLine, text.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::clear() {
  if (!drawn_) return;
  std::fprintf(stderr, "%s", kRestartLine);
  std::fflush(stderr);
  drawn_ = false;
}

std::string ProgressLine::bar(double fraction, int width) {
  const int filled = std::clamp(static_cast<int>(fraction * width), 0, width);
  std::string text(static_cast<std::size_t>(width) + 2, '-');
  text.front() = '[';
  text.back() = ']';
  text.replace(1, static_cast<std::size_t>(filled), static_cast<std::size_t>(filled), '#');
  return text;
}

}  // namespace talvorn::front
