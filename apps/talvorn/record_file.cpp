/*
 * Reads games back from record files and writes new ones without touching an existing record
 * before there is a game to put in it. RecordFile opens a file beside the target, and the first
 * add() renames it over the target once that game is flushed. Later games go through the same open
 * handle. If no game was ever added, the destructor removes the file.
 */
#include "record_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "cli.hpp"
#include "talvorn/game/notation.hpp"

namespace talvorn::cli {

namespace fs = std::filesystem;

namespace {

// The same directory keeps the later rename within one file system, and the process id keeps two
// running programs apart: games/a.txt in process 412 gives games/.a.txt.partial-412.
fs::path besidePath(const fs::path& path) {
  std::string name(1, '.');
  name.append(path.filename().string()).append(".partial-").append(std::to_string(getpid()));
  return path.parent_path() / name;
}

}  // namespace

std::ifstream openRecordFile(const std::string& path) {
  std::error_code error;
  // Tested first because on Linux a directory can be opened for reading and fails only when it is
  // read.
  if (fs::is_directory(path, error))
    throw UsageError(game::escaped(path) + " is a directory, not a record file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read " + game::escaped(path));
  return in;
}

game::GameRecord readRecordedGame(const std::string& path, int number) {
  std::ifstream in = openRecordFile(path);
  try {
    game::RecordReader reader(in);
    while (std::optional<game::GameRecord> record = reader.next()) {
      // Reading stops at the match, so faults further on in the file go unreported.
      if (number == 0 || record->number == number) return std::move(*record);
    }
  } catch (const game::RecordError& e) {
    throw UsageError(game::escaped(path) + ": " + e.what());
  }
  throw UsageError("--game: " + game::escaped(path) + " holds no game " + std::to_string(number));
}

RecordFile::RecordFile(const std::string& option, const std::string& path) : path_(path) {
  const fs::path target(path);
  std::error_code error;
  if (fs::is_directory(target, error))
    throw UsageError(option + ": " + game::escaped(path) + " is a directory");
  // A path such as "games/" ends in a separator and leaves the name empty.
  if (target.filename().empty())
    throw UsageError(option + ": " + game::escaped(path) + " names no file");
  beside_ = besidePath(target);
  file_ = std::fopen(beside_.string().c_str(), "wb");
  if (file_ == nullptr) {
    throw UsageError(option + ": cannot write " + game::escaped(path) + ": " +
                     std::strerror(errno));
  }
}

RecordFile::~RecordFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!written_) {
    std::error_code ignored;
    fs::remove(beside_, ignored);
  }
}

void RecordFile::failed(const std::string& what) const {
  throw WriteError("cannot write the record " + game::escaped(path_) + ": " + what);
}

void RecordFile::add(const game::GameRecord& record) {
  std::ostringstream text;
  if (games_ == 0) text << game::recordHeading() << '\n';
  text << '\n';
  game::writeRecord(text, record);
  const std::string bytes = text.str();
  // Set before the write, so that even a partly failed one keeps its file: the destructor deletes
  // it only while this is false.
  written_ = true;
  // Flushed after each game, so finished games have left the program's buffer if it stops later.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
      std::fflush(file_) != 0) {
    failed(std::strerror(errno));
  }
  if (games_ == 0) {
    // The file beside the record stays open under its new name, so later games go on into it.
    std::error_code error;
    fs::rename(beside_, path_, error);
    if (error) failed(error.message() + "; the games are in " + game::escaped(beside_.string()));
  }
  ++games_;
}

}  // namespace talvorn::cli
