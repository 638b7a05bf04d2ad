// Writing a file so that a write that cannot go through says why in words a person acts on: a
// full disk, a used-up quota and the process's file size limit (ulimit -f) are each named, since
// each has its own remedy. Game records and the perfect-play tables are both written through it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace talvorn::game {

// Why a write failed, from its errno: "the disk is full", "the disk quota is used up", "the file
// size limit (ulimit -f) is reached", otherwise the system's own words.
std::string writeProblem(int error);

// The write ran out of room (disk, quota or file size limit): more room would let it through.
bool outOfRoom(int error);

// One line: "cannot write FILE: " the problem, then `detail` as the caller words it.
class FileWriteError : public std::runtime_error {
 public:
  FileWriteError(const std::filesystem::path& file, int error, const std::string& detail = "");
  const std::filesystem::path& file() const { return file_; }
  int error() const { return error_; }
  bool outOfRoom() const { return game::outOfRoom(error_); }

 private:
  std::filesystem::path file_;
  int error_;
};

// The system calls a FileWriter makes, so that a test can make them fail as a full disk would.
class WriteCalls {
 public:
  virtual ~WriteCalls() = default;
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset);
  virtual int fsync(int fd);
};

// The calls as the system makes them.
WriteCalls& systemWriteCalls();

class FileWriter {
 public:
  // Creates `path` or empties it; a pipe or a device is opened as it is (and may wait for a
  // reader, as any writer to a pipe does). Throws FileWriteError.
  explicit FileWriter(const std::filesystem::path& path, int mode = 0666,
                      WriteCalls& calls = systemWriteCalls());
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Each throws FileWriteError; a short write goes on until everything is written or it fails.
  void append(const void* data, std::size_t size);
  void writeAt(const void* data, std::size_t size, std::uint64_t offset);
  void sync();
  // Back to `size` bytes, after an append that did not go through: what was whole stays whole.
  // Only for regular files.
  void truncate(std::uint64_t size);
  void close();

  // The bytes appended so far.
  std::uint64_t appended() const { return appended_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  [[noreturn]] void fail(int error) const;

  std::filesystem::path path_;
  WriteCalls& calls_;
  int fd_ = -1;
  std::uint64_t appended_ = 0;
};

}  // namespace talvorn::game
