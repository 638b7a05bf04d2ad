// The processes that solve a layer together, each owning a share of it: what the solver asks of
// whatever carries its messages between them (talvorn/solve/mpi.hpp over MPI). Every call is
// collective: each process makes it, in the same order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace talvorn::solve {

class Peers {
 public:
  virtual ~Peers() = default;
  // This process's number, 0 to size() - 1; process 0 writes the table files and reports.
  virtual int rank() const = 0;
  virtual int size() const = 0;
  // Hands outgoing[p] to process p, for every p (this one included), and returns what every
  // process handed this one, in the order of their numbers.
  virtual std::vector<std::uint64_t> exchange(
      const std::vector<std::vector<std::uint64_t>>& outgoing) = 0;
  // Each value becomes the sum, or the largest, of that value over every process.
  virtual void sum(std::span<std::int64_t> values) = 0;
  virtual void max(std::span<std::int64_t> values) = 0;
  virtual void barrier() = 0;
};

}  // namespace talvorn::solve
