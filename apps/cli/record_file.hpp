// A record file written game by game as the games finish, so that an interrupted run keeps every
// game it finished. An existing file is replaced only once there is a finished game to put in its
// place: the games go to a file beside it, which takes the record's name when the first game is
// in and is removed if no game ever is. A symbolic link is followed, and a device or a pipe is
// written to in place. A game that does not fit (a full disk, a file size limit) is left out
// whole: the record keeps the games before it, and says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "talvorn/game/file_writer.hpp"
#include "talvorn/game/record.hpp"

namespace talvorn::cli {

// A record file opened for reading; a directory, or a file that cannot be read, throws
// UsageError.
std::ifstream openRecordFile(const std::string& path);
// Game `number` of a record file (0: its first game). A malformed record or a missing game
// throws UsageError.
game::GameRecord readRecordedGame(const std::string& path, int number);

class RecordFile {
 public:
  // Throws UsageError naming `option` when the record cannot be written there.
  RecordFile(const std::string& option, const std::string& path);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Writes the game and flushes it to the file; throws WriteError when that fails.
  void add(const game::GameRecord& record);
  const std::string& path() const { return path_; }
  int games() const { return games_; }

 private:
  [[noreturn]] void failed(const std::string& what) const;
  [[noreturn]] void notWritten(const game::FileWriteError& e, const game::GameRecord& record,
                               std::size_t bytes);

  std::string path_;
  std::filesystem::path target_;  // where the games end up: the path with its links followed
  std::filesystem::path beside_;
  bool inPlace_ = false;  // not a regular file: written directly, never replaced
  std::optional<game::FileWriter> file_;
  int games_ = 0;
  std::uint64_t kept_ = 0;  // the bytes of the whole games in the file
  bool written_ = false;    // the file beside the record holds something: it is never removed
};

}  // namespace talvorn::cli
