// What became of the calling thread's last WHERESHOULDMOVE call. Not exported: the host sees only
// its outputs; the library's own tests and a debugger read it.
#pragma once

#include <cstdint>

namespace talvorn {

enum class EntryOutcome : std::uint8_t {
  None,       // no call on this thread yet
  Served,     // the request ran (whether or not a move qualified)
  NoBoard,    // a null board: nothing to search
  Reentered,  // made from inside the yield hook of this thread's running call: refused
};

EntryOutcome LastEntryOutcome();

}  // namespace talvorn
