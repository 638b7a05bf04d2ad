// One line of progress on standard error, redrawn in place: shown only where it was asked for
// (a terminal, no machine-readable output), cleared when the work is done.
#pragma once

#include <string>

namespace talvorn::front {

class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { clear(); }

  bool shown() const { return shown_; }
  void show(const std::string& text);
  void clear();

  // "[#####-----]": `fraction` (0 to 1) of `width` marks.
  static std::string bar(double fraction, int width);

 private:
  bool shown_;
  bool drawn_ = false;
};

}  // namespace talvorn::front
