/*
 * Writes a file through an owned descriptor and turns failures into a FileWriteError holding the
 * path, the error number and a readable reason. Writing and syncing go through the WriteCalls
 * object given to the constructor, while opening, truncating and closing call the system directly.
 * The descriptor's offset and appended_ move together in append and are both reset by truncate;
 * writeAt touches neither.
 */
#include "talvorn/game/file_writer.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talvorn::game {

namespace {

std::string fileSizeLimitProblem() {
  rlimit limit{};
  // EFBIG comes from the process's limit and from the file system's alike; a finite soft limit is
  // what decides between the two messages.
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return "the file size limit of " + std::to_string(limit.rlim_cur) +
           " bytes (ulimit -f) is reached";
  }
  // Without a limit on the process, it is the file system's own largest file.
  return "the file would be larger than the file system allows";
}

}  // namespace

std::string writeProblem(int error) {
  switch (error) {
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "the disk quota is used up";
    case EFBIG:
      return fileSizeLimitProblem();
    default:
      return std::strerror(error);
  }
}

bool outOfRoom(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

FileWriteError::FileWriteError(const std::filesystem::path& file, int error,
                               const std::string& detail)
    : std::runtime_error("cannot write " + file.string() + ": " + writeProblem(error) + detail),
      file_(file),
      error_(error) {}

ssize_t WriteCalls::write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}

ssize_t WriteCalls::pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}

int WriteCalls::fsync(int fd) {
  return ::fsync(fd);
}

WriteCalls& systemWriteCalls() {
  static WriteCalls calls;
  return calls;
}

FileWriter::FileWriter(const std::filesystem::path& path, int mode, WriteCalls& calls)
    : path_(path), calls_(calls) {
  // O_TRUNC empties an existing file at once, and mode counts only when the file is created.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd_ < 0) fail(errno);
}

// The result of this close is dropped, since a destructor must not throw; a caller who needs to
// hear of a late error calls close() first.
FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void FileWriter::fail(int error) const {
  throw FileWriteError(path_, error);
}

void FileWriter::append(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round sends the
    // remaining 6. appended_ grows with each part, so it stays right when a later part throws.
    const ssize_t n = calls_.write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress and names no error is a full disk that will not say so.
    if (n <= 0) fail(n < 0 ? errno : ENOSPC);
    p += n;
    size -= static_cast<std::size_t>(n);
    appended_ += static_cast<std::uint64_t>(n);
  }
}

void FileWriter::writeAt(const void* data, std::size_t size, std::uint64_t offset) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = calls_.pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : ENOSPC);
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

void FileWriter::sync() {
  if (calls_.fsync(fd_) != 0) fail(errno);
}

void FileWriter::truncate(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail(errno);
  // ftruncate leaves the offset where it was; without the seek, an append after shortening would
  // leave a gap of zeros.
  if (::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) fail(errno);
  appended_ = size;
}

void FileWriter::close() {
  const int fd = fd_;
  // Cleared before the descriptor is closed, so neither a second close() nor the destructor closes
  // the same number again, even when fail throws.
  fd_ = -1;
  // Some file systems (NFS among them) tell of a full disk only when the file is closed.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) fail(errno);
}

}  // namespace talvorn::game
