// The C interface alone: the C++ bindings are deprecated and would need their own library.
#define OMPI_SKIP_MPICXX 1
// Open MPI and MPICH each look for a macro of their own, and both must be defined before mpi.h is
// included.
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "talvorn/solve/mpi.hpp"

namespace talvorn::solve {

namespace {

// MPI counts elements in an int: a larger exchange goes in several steps of at most this many
// values from each process to each other.
constexpr std::uint64_t kMostAtOnce = std::uint64_t{1} << 28;

void check(int result, const char* what) {
  if (result == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(result, text, &length);
  throw std::runtime_error(std::string("MPI: ") + what + ": " + std::string(text, length));
}

}  // namespace

// Starts MPI only if nothing in the process has done so yet. MPI cannot be started again once
// finalised, so no second MpiPeers can be used after one has been destroyed.
MpiPeers::MpiPeers() {
  int started = 0;
  check(MPI_Initialized(&started), "MPI_Initialized");
  if (!started) check(MPI_Init(nullptr, nullptr), "MPI_Init");
  check(MPI_Comm_rank(MPI_COMM_WORLD, &rank_), "MPI_Comm_rank");
  check(MPI_Comm_size(MPI_COMM_WORLD, &size_), "MPI_Comm_size");
}

// The results go unchecked here, because an exception leaving a destructor would end the program.
MpiPeers::~MpiPeers() {
  int finished = 0;
  MPI_Finalized(&finished);
  if (!finished) MPI_Finalize();
}

// Sends outgoing[p] to process p and returns what all processes sent here, this one included.
// Every process must call it together, even with nothing to send. The values come ordered by
// round, then by sender, without saying who sent them.
std::vector<std::uint64_t> MpiPeers::exchange(
    const std::vector<std::vector<std::uint64_t>>& outgoing) {
  const auto peers = static_cast<std::size_t>(size_);
  if (outgoing.size() != peers) throw std::logic_error("messages for another number of processes");
  std::vector<std::uint64_t> received;
  std::vector<std::uint64_t> sentSoFar(peers, 0);
  std::vector<int> sendCounts(peers), sendOffsets(peers), receiveCounts(peers),
      receiveOffsets(peers);
  std::vector<std::uint64_t> sending;
  while (true) {
    sending.clear();
    std::int64_t left = 0;
    for (std::size_t p = 0; p < peers; ++p) {
      // For 2^28 + 5 values to one process, the first round sends 2^28 and leaves 5, and the
      // second sends those 5.
      const std::uint64_t n = std::min(kMostAtOnce, outgoing[p].size() - sentSoFar[p]);
      sendOffsets[p] = static_cast<int>(sending.size());
      sendCounts[p] = static_cast<int>(n);
      sending.insert(sending.end(), outgoing[p].begin() + static_cast<std::ptrdiff_t>(sentSoFar[p]),
                     outgoing[p].begin() + static_cast<std::ptrdiff_t>(sentSoFar[p] + n));
      sentSoFar[p] += n;
      left += static_cast<std::int64_t>(outgoing[p].size() - sentSoFar[p]);
    }
    // Each process first learns how many values the others send it, so that it can make room
    // before the values themselves travel.
    check(MPI_Alltoall(sendCounts.data(), 1, MPI_INT, receiveCounts.data(), 1, MPI_INT,
                       MPI_COMM_WORLD),
          "MPI_Alltoall");
    std::uint64_t total = 0;
    for (std::size_t p = 0; p < peers; ++p) {
      receiveOffsets[p] = static_cast<int>(total);
      total += static_cast<std::uint64_t>(receiveCounts[p]);
    }
    // MPI takes offsets as ints, so the total is tested before they are used: seven full senders
    // of 2^28 fit, while eight make 2^31, one too many.
    if (total > INT_MAX) throw std::runtime_error("MPI: more messages at once than MPI counts");
    const std::size_t start = received.size();
    received.resize(start + total);
    check(MPI_Alltoallv(sending.data(), sendCounts.data(), sendOffsets.data(), MPI_UINT64_T,
                        received.data() + start, receiveCounts.data(), receiveOffsets.data(),
                        MPI_UINT64_T, MPI_COMM_WORLD),
          "MPI_Alltoallv");
    // The largest remainder of all processes decides, not the local one: a process that has sent
    // everything must still join each round with zero counts, or the others would wait for it.
    std::int64_t anyLeft = left;
    check(MPI_Allreduce(MPI_IN_PLACE, &anyLeft, 1, MPI_INT64_T, MPI_MAX, MPI_COMM_WORLD),
          "MPI_Allreduce");
    if (anyLeft == 0) return received;
  }
}

// Replaces the values on every process by their sums over all processes; each must call it with
// the same number of values.
void MpiPeers::sum(std::span<std::int64_t> values) {
  check(MPI_Allreduce(MPI_IN_PLACE, values.data(), static_cast<int>(values.size()), MPI_INT64_T,
                      MPI_SUM, MPI_COMM_WORLD),
        "MPI_Allreduce");
}

void MpiPeers::max(std::span<std::int64_t> values) {
  check(MPI_Allreduce(MPI_IN_PLACE, values.data(), static_cast<int>(values.size()), MPI_INT64_T,
                      MPI_MAX, MPI_COMM_WORLD),
        "MPI_Allreduce");
}

void MpiPeers::barrier() {
  check(MPI_Barrier(MPI_COMM_WORLD), "MPI_Barrier");
}

// _Exit makes sure that this does not return, and it runs no destructors, so MPI_Finalize is not
// called on the way out.
void MpiPeers::abort(int status) {
  MPI_Abort(MPI_COMM_WORLD, status);
  std::_Exit(status);
}

}  // namespace talvorn::solve
