// The writer that records and tables go through: a write that runs out of room says which room,
// and a short write goes on where it stopped.
#include "talvorn/game/file_writer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace talvorn::game {
namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
  return fs::path(testing::TempDir()) /
         ("talvorn_writer_" + name + "_" + std::to_string(::getpid()));
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lets `room` bytes through, at most `chunk` a call, then fails every call with `error` (or, with
// error 0, writes nothing and says nothing, as a full disk may).
class Cramped : public WriteCalls {
 public:
  Cramped(std::size_t room, std::size_t chunk, int error)
      : room_(room), chunk_(chunk), error_(error) {}
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (room_ == 0) {
      if (error_ == 0) return 0;
      errno = error_;
      return -1;
    }
    const std::size_t n = std::min({size, room_, chunk_});
    room_ -= n;
    return WriteCalls::write(fd, data, n);
  }

 private:
  std::size_t room_;
  std::size_t chunk_;
  int error_;
};

std::string fileSizeLimitWords() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  return limit.rlim_cur == RLIM_INFINITY
             ? "the file would be larger than the file system allows"
             : "the file size limit of " + std::to_string(limit.rlim_cur) +
                   " bytes (ulimit -f) is reached";
}

TEST(FileWriter, ARunOutOfRoomIsNamedForWhatRanOut) {
  struct Case {
    int error;
    std::string problem;
    bool outOfRoom;
  };
  const Case cases[] = {
      {ENOSPC, "the disk is full", true},
      {EDQUOT, "the disk quota is used up", true},
      {EFBIG, fileSizeLimitWords(), true},
      {0, "the disk is full", true},  // a write that makes no progress
      {EIO, std::strerror(EIO), false},
  };
  const fs::path file = scratch("room");
  const std::string text = "0123456789abcdefghij";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    Cramped calls(12, 5, c.error);
    FileWriter out(file, 0644, calls);
    try {
      out.append(text.data(), text.size());
      ADD_FAILURE() << "written";
    } catch (const FileWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write " + file.string() + ": " + c.problem);
      EXPECT_EQ(e.outOfRoom(), c.outOfRoom);
      EXPECT_EQ(e.file(), file);
    }
    // The short writes went on where they stopped, up to the room there was.
    EXPECT_EQ(out.appended(), 12u);
    out.close();
    EXPECT_EQ(contents(file), text.substr(0, 12));
  }
  fs::remove(file);
}

TEST(FileWriter, WhatDidNotFitComesOutAgain) {
  const fs::path file = scratch("truncate");
  Cramped calls(8, 3, ENOSPC);
  FileWriter out(file, 0644, calls);
  out.append("game", 4);
  EXPECT_THROW(out.append("another", 7), FileWriteError);
  out.truncate(4);
  EXPECT_EQ(out.appended(), 4u);
  out.close();
  EXPECT_EQ(contents(file), "game");
  fs::remove(file);
}

TEST(FileWriter, AFileThatCannotBeCreatedSaysWhy) {
  const fs::path file = scratch("absent") / "record.txt";
  try {
    FileWriter out(file);
    ADD_FAILURE() << "opened";
  } catch (const FileWriteError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write " + file.string() + ": " + std::strerror(ENOENT));
    EXPECT_FALSE(e.outOfRoom());
  }
}

}  // namespace
}  // namespace talvorn::game
