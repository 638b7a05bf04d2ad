// An independent player of move requests on the board array, the way the engine was first
// written: the same moves, scores and evaluation counts as the engine, far more slowly. The
// differential tests and the search benchmark measure the engine against it; it ships in no
// library.
#pragma once

#include <memory>

#include "talvorn/types.hpp"

namespace talvorn::oracle {

struct OracleState;

class Oracle {
 public:
  Oracle();  // the state of a freshly loaded library
  ~Oracle();
  Oracle(const Oracle&) = delete;
  Oracle& operator=(const Oracle&) = delete;

  void whereShouldMove(const MoveRequest& request, MoveResult& result);

 private:
  std::unique_ptr<OracleState> state_;
};

}  // namespace talvorn::oracle
