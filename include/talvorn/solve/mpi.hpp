// Solving one layer on several processes that MPI starts (mpirun), on one machine or many: each
// process owns some of the layer's shares and the messages between them go through MPI's
// collective exchanges. Built where CMake finds an MPI (TALVORN_HAVE_MPI).
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "talvorn/solve/peers.hpp"

namespace talvorn::solve {

class MpiPeers : public Peers {
 public:
  // Starts MPI for this process; there is one such object a process.
  MpiPeers();
  ~MpiPeers() override;
  MpiPeers(const MpiPeers&) = delete;
  MpiPeers& operator=(const MpiPeers&) = delete;

  int rank() const override { return rank_; }
  int size() const override { return size_; }
  std::vector<std::uint64_t> exchange(
      const std::vector<std::vector<std::uint64_t>>& outgoing) override;
  void sum(std::span<std::int64_t> values) override;
  void max(std::span<std::int64_t> values) override;
  void barrier() override;

  // Ends every process of the run at once, with this exit status: what one process that cannot
  // go on does, as the others would wait for it for ever.
  [[noreturn]] void abort(int status);

 private:
  int rank_ = 0;
  int size_ = 1;
};

}  // namespace talvorn::solve
