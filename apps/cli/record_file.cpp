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

fs::path besidePath(const fs::path& path) {
  std::string name(1, '.');
  name.append(path.filename().string()).append(".partial-").append(std::to_string(getpid()));
  return path.parent_path() / name;
}

// Where a chain of symbolic links ends when no file is there yet: the record goes there and the
// links stay as they are.
fs::path danglingLinkTarget(fs::path path) {
  constexpr int kMostLinks = 40;  // as the kernel, so that a loop of links ends
  std::error_code error;
  for (int i = 0; i < kMostLinks && fs::is_symlink(fs::symlink_status(path, error)); ++i) {
    const fs::path next = fs::read_symlink(path, error);
    if (error) break;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

}  // namespace

std::ifstream openRecordFile(const std::string& path) {
  std::error_code error;
  if (fs::is_directory(path, error))
    throw UsageError(game::escaped(path) + " is a directory, not a record file");
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  // The stream keeps no reason of its own; open(2) left it in errno.
  if (!in)
    throw UsageError("cannot read " + game::escaped(path) + ": " +
                     (errno != 0 ? std::strerror(errno) : "it cannot be opened"));
  return in;
}

game::GameRecord readRecordedGame(const std::string& path, int number) {
  std::ifstream in = openRecordFile(path);
  try {
    game::RecordReader reader(in);
    while (std::optional<game::GameRecord> record = reader.next()) {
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
  if (target.filename().empty())
    throw UsageError(option + ": " + game::escaped(path) + " names no file");
  // A device or a pipe is written to in place: a file put in its place would destroy it, and the
  // games would never reach whatever reads it. A file reached through links is replaced where it
  // is, the links left as they are.
  const fs::file_status status = fs::status(target, error);
  inPlace_ = fs::exists(status) && !fs::is_regular_file(status);
  if (inPlace_) {
    target_ = target;
  } else if (fs::exists(status)) {
    target_ = fs::canonical(target, error);
    if (error) target_ = target;
  } else {
    target_ = danglingLinkTarget(target);
  }
  if (!inPlace_) beside_ = besidePath(target_);
  try {
    file_.emplace(inPlace_ ? target_ : beside_);
  } catch (const game::FileWriteError& e) {
    throw UsageError(option + ": cannot write " + game::escaped(path) + ": " +
                     game::writeProblem(e.error()));
  }
  // The record that takes an existing file's place is no more widely readable than it was.
  if (!inPlace_ && fs::exists(status)) fs::permissions(beside_, status.permissions(), error);
}

RecordFile::~RecordFile() {
  file_.reset();
  if (!written_ && !inPlace_) {
    std::error_code ignored;
    fs::remove(beside_, ignored);
  }
}

void RecordFile::failed(const std::string& what) const {
  throw WriteError("cannot write the record " + game::escaped(path_) + ": " + what);
}

void RecordFile::notWritten(const game::FileWriteError& e, const game::GameRecord& record,
                            std::size_t bytes) {
  std::string what = game::writeProblem(e.error());
  if (e.outOfRoom())
    what +=
        "; game " + std::to_string(record.number) + " needs " + std::to_string(bytes) + " bytes";
  // Whatever part of the game went in comes out again: the games before it stay whole.
  if (!inPlace_) {
    try {
      file_->truncate(kept_);
    } catch (const game::FileWriteError&) {
      what += "; its first part could not be taken out again";
    }
  }
  if (games_ > 0) {
    what += "; the record keeps the " + std::to_string(games_) + " game" +
            (games_ == 1 ? "" : "s") + " before it";
  } else if (!inPlace_) {
    what += "; nothing was recorded";
  }
  failed(what);
}

void RecordFile::add(const game::GameRecord& record) {
  std::ostringstream text;
  if (games_ == 0) text << game::recordHeading() << '\n';
  text << '\n';
  game::writeRecord(text, record);
  const std::string bytes = text.str();
  try {
    file_->append(bytes.data(), bytes.size());
  } catch (const game::FileWriteError& e) {
    notWritten(e, record, bytes.size());
  }
  kept_ = file_->appended();
  written_ = true;
  if (games_ == 0 && !inPlace_) {
    // The file beside the record stays open under its new name, so later games go on into it.
    std::error_code error;
    fs::rename(beside_, target_, error);
    if (error) failed(error.message() + "; the games are in " + game::escaped(beside_.string()));
  }
  ++games_;
}

}  // namespace talvorn::cli
