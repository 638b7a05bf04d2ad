// An independent player of move requests on the board array, written the straightforward way
// (reference.hpp): the same moves, scores, evaluation counts and leaves as the engine, far more
// slowly. The differential tests and the search benchmark measure the engine against it; it
// ships in no library.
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
  // Reports every leaf the search scores, in order.
  void setLeafHook(LeafHook hook, void* context);

 private:
  std::unique_ptr<OracleState> state_;
};

}  // namespace talvorn::oracle
