/*
 * Stores a layer of solved positions as a checksummed header followed by separately compressed
 * blocks, and reads it back whole, in part or one entry at a time. Writers run through
 * writeBlocks, which has packBlocks compress in parallel and store in order, fills in the header
 * last and renames the finished file into place. Readers open an InputFile, have decodeHeader
 * check it and then fetch blocks through loadBlock. Faults found on the way carry no file name
 * until naming turns them into a TableFileError. LayerReader keeps recently used blocks in memory
 * behind a mutex.
 */
#include "table_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <unordered_map>

#include "layout.hpp"
#include "talvorn/game/worker_threads.hpp"
#include "talvorn/solve/play.hpp"
#include "talvorn/solve/tables.hpp"

namespace talvorn::solve {

namespace {

// Eight bytes with no terminating zero, so they are compared with memcmp and sizeof and not as a
// string.
constexpr char kMagic[8] = {'T', 'L', 'V', 'R', 'N', 'T', 'B', '\n'};
// Blocks small enough that a lookup decompresses little, large enough to compress well. Readers
// take any power of two in the allowed range, so files with other block sizes stay readable.
constexpr std::uint32_t kBlockBytes = 1u << 17;
// From 4 KiB to 16 MiB. decodeHeader refuses a block size outside this range before anything is
// sized by it.
constexpr std::uint32_t kSmallestBlock = 1u << 12;
constexpr std::uint32_t kLargestBlock = 1u << 24;
constexpr int kCompressionLevel = 3;
// Held per LayerReader. With 128 KiB blocks this is room for 512 of them, with the largest allowed
// blocks for 4.
constexpr std::size_t kCacheBytes = 64u << 20;
// The header's fixed fields after the magic number, in bytes.
constexpr std::uint64_t kFixedFields = 60;
// decodeHeader refuses a longer rules text before it allocates room for it. encodeHeader does not
// check the length, so rulesText has to stay below this.
constexpr std::uint64_t kLongestRules = 4096;

using Kind = TableFileError::Kind;

// What is wrong with a file, found before the reader has said which file and layer it asked for.
class Fault : public std::runtime_error {
 public:
  Fault(Kind kind, const std::string& reason) : std::runtime_error(reason), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Builds the one-line message for a fault. Only the foreign and damaged kinds leave the switch and
// get the command that rebuilds the layer. The bare reason is passed on beside the line for
// callers that want it without the file name.
TableFileError refusal(Kind kind, const std::filesystem::path& file, const std::string& reason,
                       const ExpectedLayer& expected) {
  const std::string name = file.string();
  switch (kind) {
    case Kind::Missing:
      return {kind, name + ": " + reason, reason};
    case Kind::Unreadable:
      return {kind, name + " cannot be read: " + reason, reason};
    case Kind::NotRegular:
      return {kind, name + " is not a regular file", reason};
    case Kind::Foreign:
    case Kind::Damaged:
      break;
  }
  // The solver builds a layer again whenever its file is foreign or damaged.
  return {kind,
          name + " cannot be used: " + reason + "; rebuild it with: " +
              solveCommand(file.parent_path(), expected.geese, expected.rules),
          reason};
}

// Runs a reader's work, naming the file and the layer asked for in whatever fault it finds.
template <class Work>
auto naming(const std::filesystem::path& file, const ExpectedLayer& expected, Work&& work) {
  // Only Fault is translated. Other exceptions, such as the logic_error readWords throws for a bad
  // range, pass through unchanged.
  try {
    return work();
  } catch (const Fault& fault) {
    throw refusal(fault.kind(), file, fault.what(), expected);
  }
}

// Written into every header so that a reader can tell what game the numbers belong to. The
// standard game's words are those of every file written before other rules were solved.
std::string rulesText(const LayerShape& shape) {
  // The text is compared whole, character for character, by differences and rulesOfText. Changing
  // a single word here makes readers refuse the files already written with the old one. The goose
  // count and the threshold are part of the text, so it can only match when those numbers match
  // too.
  const game::Rules& r = shape.rules;
  const std::string lines = r.lines == game::BoardLines::Orthogonal
                                ? "; pieces move along the orthogonal lines only"
                                : "";
  const std::string steps = r.gooseSteps == game::GooseSteps::NeverBackward
                                ? "to the side or forward, towards the fox's side, never backward"
                                : "in any direction";
  const std::string captures =
      r.captures == game::Captures::Optional
          ? "the fox steps or captures by jumping, a capture sequence is one move and may stop "
            "after any jump"
      : r.captures == game::Captures::Compulsory
          ? "the fox steps or captures by jumping, and must capture when it can; a capture "
            "sequence is one move and may stop after any jump"
          : "the fox steps or captures by jumping, and must capture when it can; a capture "
            "sequence is one move and goes on while a capture is open";
  return "cross board of 33 squares" + lines + "; one fox, " + std::to_string(shape.geese) +
         " geese; geese step to an adjacent empty square " + steps + "; " + captures +
         "; the geese win when the fox to move cannot move; the fox wins below " +
         std::to_string(r.foxWinsBelow) +
         " geese or when the geese to move cannot move; positions no side can force are draws";
}

// Every way the pieces may move and capture that the tables are solved for.
std::vector<game::Rules> movementRules(int foxWinsBelow) {
  // Two ways of stepping, two sets of lines and three ways of capturing give 12 combinations. A
  // new value of one of these rules has to be added here, or rulesOfText will not recognise files
  // written for it.
  std::vector<game::Rules> all;
  for (const auto steps : {game::GooseSteps::AnyDirection, game::GooseSteps::NeverBackward}) {
    for (const auto lines : {game::BoardLines::AsDrawn, game::BoardLines::Orthogonal}) {
      for (const auto captures :
           {game::Captures::Optional, game::Captures::Compulsory, game::Captures::ToTheEnd}) {
        game::Rules r = game::kStandardRules.withFoxWinsBelow(foxWinsBelow);
        r.gooseSteps = steps;
        r.lines = lines;
        r.captures = captures;
        all.push_back(r);
      }
    }
  }
  return all;
}

// The rules whose words the header holds, its threshold given; nothing for words of none.
std::optional<game::Rules> rulesOfText(const std::string& text, LayerShape shape) {
  // Nothing is parsed: the text of each candidate is generated and compared with the one given.
  // The shape is taken by value because its rules are overwritten on each turn, while its goose
  // count and threshold stay as the header gave them.
  for (const game::Rules& r : movementRules(shape.rules.foxWinsBelow)) {
    shape.rules = r;
    if (rulesText(shape) == text) return r;
  }
  return std::nullopt;
}

// "goose-steps=never-backward captures=compulsory": the rules of movement that differ from the
// standard game's, or "the standard movement".
std::string movementText(const game::Rules& rules) {
  // Other rules, such as the threshold, are passed over, as they are named elsewhere. Values are
  // matched to the standard game's by name and not by position. movementPrefix turns this text
  // into part of the file name, so a change of wording here also changes where layers are looked
  // for.
  std::string text;
  for (const auto& [name, value] : game::ruleValues(rules)) {
    if (name != "goose-steps" && name != "lines" && name != "captures") continue;
    for (const auto& [standardName, standardValue] : game::ruleValues(game::kStandardRules)) {
      if (standardName == name && standardValue != value)
        text += (text.empty() ? "" : " ") + name + "=" + value;
    }
  }
  return text.empty() ? "the standard movement" : text;
}

// The offset counts from the start of the file, and stored is the size on disk. The checksum is
// that of the uncompressed bytes, so it can only be checked after decompression.
struct BlockEntry {
  std::uint64_t offset = 0;
  std::uint32_t stored = 0;
  std::uint32_t crc = 0;
};

struct Header {
  LayerShape shape;
  // Writers keep this default, while decodeHeader replaces it with the file's own value. Code that
  // reads must therefore use this field and not kBlockBytes.
  std::uint32_t blockBytes = kBlockBytes;
  std::uint64_t rawBytes = 0;
  std::vector<BlockEntry> blocks;
  std::uint64_t dataStart = 0;
};

// Lowest byte first whatever the machine, matching Cursor::get. The block size 131072, 0x00020000,
// becomes the bytes 00 00 02 00.
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put64(std::vector<unsigned char>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Reads the header's numbers in the order encodeHeader put them. It does not own the bytes, so the
// vector behind it must neither go away nor be resized while it is in use.
struct Cursor {
  const unsigned char* p;
  const unsigned char* end;
  std::uint64_t get(int bytes) {
    // Checked before the bytes are touched, so a file that ends within its fixed fields gives a
    // Fault and not a read past the buffer.
    if (end - p < bytes) throw Fault(Kind::Damaged, "the header is cut short");
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    p += bytes;
    return v;
  }
};

// zlib takes the length as a uInt, which may be narrower than size_t, so large input goes through
// in pieces of at most 1 GiB with the checksum carried from one to the next. Empty input gives 0.
std::uint32_t crcOf(const void* data, std::size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* bytes = static_cast<const Bytef*>(data);
  while (size > 0) {
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    crc = crc32(crc, bytes, chunk);
    bytes += chunk;
    size -= chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

// The order and widths of the fields here must match decodeHeader, and the fields between the
// magic number and the rules text must add up to kFixedFields: nine of 4 bytes and three of 8 make
// 60. The length of the result depends only on the rules text and the number of blocks, not on
// what the entries hold. writeBlocks relies on that to learn the size before the entries are
// known.
std::vector<unsigned char> encodeHeader(const Header& h) {
  std::vector<unsigned char> out(kMagic, kMagic + sizeof kMagic);
  const std::string rules = rulesText(h.shape);
  put32(out, kFormatVersion);
  put32(out, static_cast<std::uint32_t>(h.shape.geese));
  put32(out, static_cast<std::uint32_t>(h.shape.rules.foxWinsBelow));
  put32(out, kSquareCount);
  put32(out, static_cast<std::uint32_t>(h.shape.encoding));
  put32(out, static_cast<std::uint32_t>(h.shape.symmetries));
  put32(out, h.blockBytes);
  put64(out, h.shape.sidePositions());
  put64(out, h.shape.sideStride());
  put64(out, h.rawBytes);
  put32(out, static_cast<std::uint32_t>(h.blocks.size()));
  put32(out, static_cast<std::uint32_t>(rules.size()));
  out.insert(out.end(), rules.begin(), rules.end());
  for (const BlockEntry& b : h.blocks) {
    put64(out, b.offset);
    put32(out, b.stored);
    put32(out, b.crc);
  }
  // Taken over all that comes before it, magic number included, so it must be appended last.
  put32(out, crcOf(out.data(), out.size()));
  return out;
}

// A layer file open for reading. It is opened without waiting and read only if it is a regular
// file, so that a pipe or a device put under a layer's name (or linked to from it) cannot hold a
// reader up for good.
class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    // ENOENT is kept apart so that callers can tell a layer that is not there from one that cannot
    // be opened.
    if (fd_ < 0) {
      throw Fault(errno == ENOENT ? Kind::Missing : Kind::Unreadable, std::strerror(errno));
    }
    // Asked of the open descriptor and not of the path, so the answer is about the very file that
    // will be read, even if the name is given to another one meanwhile.
    struct stat status {};
    if (::fstat(fd_, &status) != 0) closeAndFail(Kind::Unreadable, std::strerror(errno));
    if (!S_ISREG(status.st_mode)) closeAndFail(Kind::NotRegular, "it is not a regular file");
    size_ = static_cast<std::uint64_t>(status.st_size);
    // Not waiting was only wanted for the open. The flag is cleared again now that the file is
    // known to be a regular one.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
      closeAndFail(Kind::Unreadable, std::strerror(errno));
  }
  ~InputFile() { ::close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Fills the whole buffer or throws. pread takes its own offset and leaves the descriptor's
  // position alone, so several threads can read through one InputFile at once, as readWords does.
  void readAt(void* buffer, std::size_t size, std::uint64_t offset) const {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
      // pread may return fewer bytes than asked, in which case the loop goes on from there. An
      // interrupted call is simply repeated.
      const ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Fault(Kind::Unreadable, std::strerror(errno));
      if (n == 0) throw Fault(Kind::Damaged, "the file is shorter than its header says");
      p += n;
      size -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
  }
  std::uint64_t size() const { return size_; }

 private:
  // The destructor does not run for an object whose constructor throws, so the descriptor has to
  // be closed here. The reason is already a string by then, and a change of errno by close cannot
  // alter it.
  [[noreturn]] void closeAndFail(Kind kind, const std::string& reason) {
    ::close(fd_);
    throw Fault(kind, reason);
  }

  int fd_;
  std::uint64_t size_ = 0;
};

std::string keptText(Encoding encoding) {
  return encoding == Encoding::Distance ? "each position's distance to the end"
                                        : "only win, draw or loss";
}

std::string classesText(int symmetries) {
  return symmetries == 1
             ? "every position"
             : "a position of each class under " + std::to_string(symmetries) + " symmetries";
}

// The check of what a file holds that every reader makes: the layer, the rules and, where the
// reader needs one, the encoding it asks for. Empty when the file holds that; otherwise every
// difference, in words.
std::string differences(const LayerShape& held, const std::string& rules,
                        const ExpectedLayer& expected) {
  // For a 9-goose outcome layer where a 10-goose distance layer was asked for, the result is "a
  // layer of 9 geese, not 10, and keeping only win, draw or loss, not each position's distance to
  // the end".
  std::vector<std::string> found;
  if (held.geese != expected.geese) {
    found.push_back("a layer of " + std::to_string(held.geese) + " geese, not " +
                    std::to_string(expected.geese));
  }
  if (held.rules.foxWinsBelow != expected.rules.foxWinsBelow) {
    found.push_back("made for the fox winning below " + std::to_string(held.rules.foxWinsBelow) +
                    " geese, not " + std::to_string(expected.rules.foxWinsBelow));
  }
  // The numbers agree or are named above: the words must be those of these rules as well. Other
  // rules of movement keep other symmetries, which need no naming beside them.
  if (found.empty() && rules != rulesText(held)) {
    // held carries the reader's rules of movement with the header's threshold, so a mismatch of
    // the words can only come from the movement or from words of no known rules. The lookup tells
    // these two apart.
    const std::optional<game::Rules> written = rulesOfText(rules, held);
    found.push_back(written ? "written for the rules " + movementText(*written) + ", not " +
                                  movementText(expected.rules)
                            : "written for other rules");
    return found.front();
  }
  // An encoding or a number of symmetries left open by the reader accepts whichever the file has.
  if (expected.encoding && held.encoding != *expected.encoding) {
    found.push_back("keeping " + keptText(held.encoding) + ", not " + keptText(*expected.encoding));
  }
  if (expected.symmetries && held.symmetries != *expected.symmetries) {
    found.push_back("keeping " + classesText(held.symmetries) + ", not " +
                    classesText(*expected.symmetries));
  }
  std::string text;
  for (const std::string& difference : found)
    text += (text.empty() ? "" : ", and ") + difference;
  return text;
}

// The header, checked: the format, its own checksum, the blocks within the file, and that it holds
// the layer the reader expects. Every reader of a layer file goes through here.
// With `anyLayer`, only the format is checked and the rules are those the header's words name.
Header decodeHeader(const InputFile& file, const ExpectedLayer& expected, bool anyLayer = false) {
  // Works in two reads. The first takes at most the 68 bytes of magic number and fixed fields,
  // enough to work out the full length; the second takes the whole header so that its checksum can
  // be verified. The numbers are checked in between because sizes are computed from them before
  // the checksum can vouch for them.
  const std::uint64_t fileSize = file.size();
  std::vector<unsigned char> head(std::min<std::uint64_t>(fileSize, sizeof kMagic + kFixedFields));
  file.readAt(head.data(), head.size(), 0);
  if (head.size() < sizeof kMagic || std::memcmp(head.data(), kMagic, sizeof kMagic) != 0)
    throw Fault(Kind::Foreign, "not a table file");
  Cursor c{head.data() + sizeof kMagic, head.data() + head.size()};
  // The meaning of the fields after this one depends on the version, so it is settled first. A
  // file of another version is thus reported as foreign and not as damaged.
  if (const auto version = c.get(4); version != kFormatVersion) {
    throw Fault(Kind::Foreign, "written in format version " + std::to_string(version) + ", not " +
                                   std::to_string(kFormatVersion));
  }
  Header h;
  h.shape.geese = static_cast<int>(c.get(4));
  // The header's words say how the pieces move; the reader's rules are what they are checked by.
  h.shape.rules = tableRules(expected.rules);
  h.shape.rules.foxWinsBelow = static_cast<int>(c.get(4));
  const auto squares = c.get(4);
  h.shape.encoding = static_cast<Encoding>(c.get(4));
  // Kept as the wide unsigned value until it is known to be small, since a huge one could change
  // when narrowed to int. It must be a number ClassIndex knows before sidePositions() is called
  // below, because that looks up the class index by it.
  const auto symmetries = c.get(4);
  if (symmetries > kSquareCount || !ClassIndex::knows(static_cast<int>(symmetries)))
    throw Fault(Kind::Damaged, "the header describes no layer this program writes");
  h.shape.symmetries = static_cast<int>(symmetries);
  h.blockBytes = static_cast<std::uint32_t>(c.get(4));
  const auto sidePositions = c.get(8);
  const auto sideStride = c.get(8);
  h.rawBytes = c.get(8);
  const auto blockCount = c.get(4);
  const auto rulesLength = c.get(4);
  // The order of the conditions matters: the goose count is checked before sidePositions() uses
  // it. Sizes the shape already determines are compared with it and not taken on trust. The number
  // of blocks is rounded up: 300000 raw bytes in blocks of 131072 need 3.
  if (rulesLength > kLongestRules || squares != kSquareCount || h.blockBytes < kSmallestBlock ||
      h.blockBytes > kLargestBlock || (h.blockBytes & (h.blockBytes - 1)) != 0 ||
      h.shape.geese < 0 || h.shape.geese > kOtherSquares ||
      (h.shape.encoding != Encoding::Distance && h.shape.encoding != Encoding::Outcome) ||
      sidePositions != h.shape.sidePositions() || sideStride != h.shape.sideStride() ||
      h.rawBytes != h.shape.words() * 8 ||
      blockCount != (h.rawBytes + h.blockBytes - 1) / h.blockBytes)
    throw Fault(Kind::Damaged, "the header describes no layer this program writes");
  // A block's entry takes 16 bytes, 8 for the offset and 4 each for the size and the checksum, and
  // the header's own checksum takes the last 4. With 200 bytes of rules and 3 blocks that is 8 +
  // 60 + 200 + 48 + 4 = 320.
  const std::uint64_t headerSize = sizeof kMagic + kFixedFields + rulesLength + 16 * blockCount + 4;
  // Comes before the resize, so the buffer never grows beyond the size of the file.
  if (headerSize > fileSize) throw Fault(Kind::Damaged, "the file is shorter than its header says");
  head.resize(headerSize);
  file.readAt(head.data(), head.size(), 0);
  // The last 4 bytes are the checksum itself and are left out of the sum. The rules text and the
  // block table are used only after this has passed.
  if (crcOf(head.data(), headerSize - 4) !=
      Cursor{head.data() + headerSize - 4, head.data() + headerSize}.get(4))
    throw Fault(Kind::Damaged, "the header's checksum does not match");
  const std::string rules(
      head.begin() + sizeof kMagic + kFixedFields,
      head.begin() + static_cast<std::ptrdiff_t>(sizeof kMagic + kFixedFields + rulesLength));
  // The rules set above were merely the reader's. Here they are replaced by those found from the
  // text, so the shape returned describes the file itself.
  if (anyLayer) {
    const std::optional<game::Rules> written = rulesOfText(rules, h.shape);
    if (!written) throw Fault(Kind::Foreign, "written for other rules");
    h.shape.rules = *written;
  } else if (const std::string found = differences(h.shape, rules, expected); !found.empty()) {
    throw Fault(Kind::Foreign, found);
  }
  Cursor t{head.data() + sizeof kMagic + kFixedFields + rulesLength, head.data() + headerSize};
  h.blocks.resize(blockCount);
  for (BlockEntry& b : h.blocks) {
    b.offset = t.get(8);
    b.stored = static_cast<std::uint32_t>(t.get(4));
    b.crc = static_cast<std::uint32_t>(t.get(4));
    if (b.offset + b.stored > fileSize || b.stored > ZSTD_compressBound(h.blockBytes))
      throw Fault(Kind::Damaged, "a block lies outside the file");
  }
  h.dataStart = headerSize;
  return h;
}

// Full blocks except perhaps the last: with 300000 raw bytes in blocks of 131072, block 2 starts
// at 262144 and holds 37856. The index must be below the number of blocks, or the subtraction
// wraps around.
std::size_t blockRawSize(const Header& h, std::size_t block) {
  const std::uint64_t start = static_cast<std::uint64_t>(block) * h.blockBytes;
  return static_cast<std::size_t>(std::min<std::uint64_t>(h.blockBytes, h.rawBytes - start));
}

// Reads block `block` into `out` (its raw size), checking its checksum.
void loadBlock(const InputFile& file, const Header& h, std::size_t block, unsigned char* out,
               std::vector<unsigned char>& scratch) {
  const BlockEntry& b = h.blocks[block];
  const std::size_t raw = blockRawSize(h, block);
  // An equal size marks a block stored uncompressed. This is unambiguous because packBlocks keeps
  // the compressed form only when it is strictly smaller.
  if (b.stored == raw) {
    file.readAt(out, raw, b.offset);
  } else {
    scratch.resize(b.stored);
    file.readAt(scratch.data(), b.stored, b.offset);
    const std::size_t got = ZSTD_decompress(out, raw, scratch.data(), b.stored);
    // A block that decompresses without error to fewer bytes than expected is refused too, since
    // the rest of the buffer would not have been filled.
    if (ZSTD_isError(got) || got != raw)
      throw Fault(Kind::Damaged, "block " + std::to_string(block) + " does not decompress");
  }
  if (crcOf(out, raw) != b.crc)
    throw Fault(Kind::Damaged, "block " + std::to_string(block) + "'s checksum does not match");
}

void syncDirectory(const std::filesystem::path& dir) {
  // Makes the rename itself durable, since the new name is an entry in the directory. A file given
  // without a directory has an empty parent path, which stands for the current one. Failure is
  // ignored: the file is already complete under its name.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// No locks are taken around the work, so each index may write only to places of its own.
// packBlocks uses one buffer and one entry per index, and readWords copies to ranges that do not
// overlap.
template <class Work>
void inParallel(int jobs, std::size_t count, Work&& work) {
  game::shareOut(jobs, count, [&](std::uint64_t i) { work(static_cast<std::size_t>(i)); });
}

// Compresses the layer's blocks in batches over `jobs` threads and hands each to `store`, in
// order, as soon as its batch is done: the compressed layer is never held whole. The raw bytes
// come from bytesOf(block, buffer), which returns where they are (in the buffer, or anywhere).
template <class BytesOf, class Store>
void packBlocks(Header& h, int jobs, BytesOf&& bytesOf, Store&& store) {
  // Eight blocks per thread, and at least one thread's worth when jobs is zero or negative. Four
  // jobs give 32 blocks, so about 4 MiB of raw data is in hand at a time. The buffers are reused
  // from one batch to the next.
  const std::size_t batch = static_cast<std::size_t>(std::max(1, jobs)) * 8;
  std::vector<std::vector<unsigned char>> packed(batch);
  std::vector<std::vector<unsigned char>> raw(batch);
  for (std::size_t first = 0; first < h.blocks.size(); first += batch) {
    const std::size_t count = std::min(batch, h.blocks.size() - first);
    // Filled before the threads start, by the calling thread and in block order, so bytesOf need
    // not be able to run in parallel. The places it returns must stay valid until the batch is
    // compressed.
    std::vector<const unsigned char*> data(count);
    for (std::size_t i = 0; i < count; ++i)
      data[i] = bytesOf(first + i, raw[i]);
    inParallel(jobs, count, [&](std::size_t i) {
      const std::size_t block = first + i;
      const std::size_t size = blockRawSize(h, block);
      std::vector<unsigned char>& buffer = packed[i];
      // A buffer of this size is large enough for whatever zstd may produce, so compression cannot
      // fail for want of room.
      buffer.resize(ZSTD_compressBound(size));
      const std::size_t got =
          ZSTD_compress(buffer.data(), buffer.size(), data[i], size, kCompressionLevel);
      if (ZSTD_isError(got) || got >= size) {
        buffer.assign(data[i], data[i] + size);  // compression does not pay here
      } else {
        buffer.resize(got);
      }
      // Taken over the raw bytes whichever form was kept, as loadBlock checks it after
      // decompression.
      h.blocks[block].crc = crcOf(data[i], size);
    });
    // Back on the calling thread and in block order. The caller's store can therefore hand out
    // file offsets by adding up sizes, without a lock.
    for (std::size_t i = 0; i < count; ++i)
      store(h.blocks[first + i], packed[i]);
  }
}

// Used while another error is being reported, which a failed removal must not replace.
void removeQuietly(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace

// Turns movementText into a piece of file name: "goose-steps=never-backward captures=compulsory"
// becomes "goose-steps-never-backward-captures-compulsory-". The standard game is recognised by
// its text and gives nothing.
std::string movementPrefix(const game::Rules& rules) {
  std::string movement;
  if (const std::string words = movementText(rules); words != movementText(game::kStandardRules)) {
    for (const char c : words)
      movement += c == '=' || c == ' ' ? '-' : c;
    movement += '-';
  }
  return movement;
}

std::string layerFileName(int geese, const game::Rules& rules) {
  // The fixed text takes 21 characters and two ints at most 11 each, so the name fits with room to
  // spare.
  char name[64];
  std::snprintf(name, sizeof name, "fox-below-%02d-geese-%02d.tbl", rules.foxWinsBelow, geese);
  return movementPrefix(rules) + name;
}

// The common path of both writeLayer functions, which differ only in where bytesOf finds the raw
// data. The order is what keeps a partial file from ever showing under the final name: blocks,
// header, sync, close, rename, then sync of the directory.
template <class BytesOf>
void writeBlocks(const std::filesystem::path& file, const LayerShape& shape, int jobs,
                 game::WriteCalls& calls, BytesOf&& bytesOf) {
  Header h;
  h.shape = shape;
  h.rawBytes = shape.words() * 8;
  // Must be sized before encodeHeader is asked for the header's length below, since that length
  // grows with the number of entries.
  h.blocks.resize((h.rawBytes + kBlockBytes - 1) / kBlockBytes);
  // Beside the final file, so that the rename stays within one directory and replaces the old file
  // in one step.
  const std::filesystem::path temporary = file.string() + ".partial";
  // The header goes in front of the blocks once their sizes and checksums are known.
  std::uint64_t fileSize = encodeHeader(h).size();
  try {
    game::FileWriter out(temporary, 0644, calls);
    // Once the disk is full the rest is still compressed, only to measure it: the message can
    // then say how much room the layer needs.
    int full = 0;
    packBlocks(h, jobs, bytesOf, [&](BlockEntry& b, const std::vector<unsigned char>& packed) {
      // Blocks follow one another without gaps, starting right after the header. The running size
      // is added to before the test for a full disk, so it goes on counting blocks that are no
      // longer written.
      b.offset = fileSize;
      b.stored = static_cast<std::uint32_t>(packed.size());
      fileSize += packed.size();
      if (full != 0) return;
      try {
        out.writeAt(packed.data(), packed.size(), b.offset);
      } catch (const game::FileWriteError& e) {
        if (!e.outOfRoom()) throw;
        full = e.error();
      }
    });
    // Thrown only after packBlocks has finished, when fileSize is the size of the complete file.
    if (full != 0) throw game::FileWriteError(temporary, full);
    // Encoded a second time, now with the real offsets, sizes and checksums. Its length is the
    // same as before, so it fits exactly in the gap left at the front.
    const std::vector<unsigned char> header = encodeHeader(h);
    out.writeAt(header.data(), header.size(), 0);
    // The contents must reach the disk before the rename. Otherwise a crash could leave the final
    // name on a file with missing data.
    out.sync();
    out.close();
  } catch (const game::FileWriteError& e) {
    removeQuietly(temporary);
    // Thrown anew so that the message names the file the caller asked for and not the temporary
    // one.
    throw game::FileWriteError(
        file, e.error(),
        e.outOfRoom() ? "; the layer needs " + std::to_string(fileSize) + " bytes" : "");
  } catch (...) {
    removeQuietly(temporary);
    throw;
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    // Saved first, because removing the temporary file may change errno.
    const int error = errno;
    removeQuietly(temporary);
    throw game::FileWriteError(file, error);
  }
  syncDirectory(file.parent_path());
}

void writeLayer(const std::filesystem::path& file, const LayerShape& shape,
                std::span<const std::uint64_t> words, int jobs, game::WriteCalls& calls) {
  // A wrong size is a mistake of the caller and not of a file, hence the logic_error. It is caught
  // before a file is created.
  if (words.size() != shape.words()) throw std::logic_error("layer of the wrong size");
  const auto* raw = reinterpret_cast<const unsigned char*>(words.data());
  // Points straight into the caller's words and leaves the buffer unused, so a layer already in
  // memory is not copied.
  writeBlocks(file, shape, jobs, calls, [&](std::size_t block, std::vector<unsigned char>&) {
    return raw + block * kBlockBytes;
  });
}

void writeLayer(const std::filesystem::path& file, const LayerShape& shape, const LayerBytes& fill,
                int jobs, game::WriteCalls& calls) {
  const std::uint64_t total = shape.words() * 8;
  // fill is called from this thread only, with offsets rising by kBlockBytes from 0. The last
  // piece may be shorter. The buffer belongs to packBlocks and lives until its batch has been
  // stored.
  writeBlocks(file, shape, jobs, calls, [&](std::size_t block, std::vector<unsigned char>& buffer) {
    const std::uint64_t offset = static_cast<std::uint64_t>(block) * kBlockBytes;
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, total - offset)));
    fill(offset, buffer.size(), buffer.data());
    return static_cast<const unsigned char*>(buffer.data());
  });
}

LayerShape readShape(const std::filesystem::path& file, const ExpectedLayer& expected) {
  // Reads only the header. A damaged block goes unnoticed here and is found when that block is
  // read.
  return naming(file, expected, [&] {
    const InputFile in(file);
    return decodeHeader(in, expected).shape;
  });
}

std::optional<LayerShape> shapeInFile(const std::filesystem::path& file) {
  try {
    const InputFile in(file);
    return decodeHeader(in, ExpectedLayer{}, true).shape;
  } catch (const Fault&) {
    // Covers every kind of fault alike, so a missing file, one that cannot be opened and a damaged
    // one all give nothing.
    return std::nullopt;
  }
}

std::vector<std::uint64_t> readWords(const std::filesystem::path& file, const LayerShape& expected,
                                     std::uint64_t firstWord, std::uint64_t wordCount, int jobs) {
  // Encoding and symmetries are both filled in, so unlike with an open ExpectedLayer the file must
  // match the shape exactly.
  const ExpectedLayer asked{expected.geese, expected.rules, expected.encoding, expected.symmetries};
  return naming(file, asked, [&] {
    const InputFile in(file);
    const Header h = decodeHeader(in, asked);
    if (firstWord + wordCount > h.shape.words()) throw std::logic_error("words outside the layer");
    std::vector<std::uint64_t> words(wordCount);
    auto* out = reinterpret_cast<unsigned char*>(words.data());
    const std::uint64_t begin = firstWord * 8;
    const std::uint64_t end = begin + wordCount * 8;
    const std::size_t firstBlock = begin / h.blockBytes;
    // One past the last block needed. With blocks of 131072 bytes, 1000 words from word 16000 on
    // are the bytes 128000 to 136000, which gives 0 and 2, so blocks 0 and 1 are read.
    const std::size_t lastBlock = (end + h.blockBytes - 1) / h.blockBytes;
    inParallel(jobs, lastBlock - firstBlock, [&](std::size_t i) {
      // Kept by the thread from one block to the next, which saves allocating afresh for each.
      thread_local std::vector<unsigned char> scratch;
      thread_local std::vector<unsigned char> raw;
      const std::size_t block = firstBlock + i;
      const std::uint64_t blockStart = static_cast<std::uint64_t>(block) * h.blockBytes;
      raw.resize(blockRawSize(h, block));
      loadBlock(in, h, block, raw.data(), scratch);
      // Only the part of the block inside the requested range is copied. In the example above,
      // block 0 gives its last 3072 bytes to the start of the output and block 1 its first 4928
      // right behind them, 8000 in all.
      const std::uint64_t from = std::max(begin, blockStart);
      const std::uint64_t to = std::min(end, blockStart + raw.size());
      std::memcpy(out + (from - begin), raw.data() + (from - blockStart), to - from);
    });
    return words;
  });
}

std::vector<std::uint64_t> readLayer(const std::filesystem::path& file, const LayerShape& expected,
                                     int jobs) {
  return readWords(file, expected, 0, expected.words(), jobs);
}

// Holds the open file, its checked header and a cache that drops the least recently used block.
// The list has block indices with the latest used in front, and the map holds a block's bytes with
// its place in the list. Both must always name the same blocks.
struct LayerReader::Impl {
  Impl(const std::filesystem::path& where, const ExpectedLayer& asked)
      : path(where), expected(asked), file(where), header(decodeHeader(file, asked)) {}

  // The caller must hold the mutex, and for as long as it uses the pointer returned: a later call
  // may evict the block it points into.
  const unsigned char* block(std::size_t index) {
    if (auto it = cache.find(index); it != cache.end()) {
      // Moves the node to the front without copying it, so the iterator kept in the map stays
      // valid.
      order.splice(order.begin(), order, it->second.second);
      return it->second.first.data();
    }
    std::vector<unsigned char> data(blockRawSize(header, index));
    // Loaded before anything is evicted, so a block that cannot be read leaves the cache as it
    // was. naming is needed here because the constructor's own translation of faults is long over
    // when entries are read.
    naming(path, expected, [&] { loadBlock(file, header, index, data.data(), scratch); });
    if (cache.size() >= std::max<std::size_t>(1, kCacheBytes / header.blockBytes)) {
      // The map's entry goes first, as its key is read from the list node that is removed next.
      cache.erase(order.back());
      order.pop_back();
    }
    order.push_front(index);
    auto [it, inserted] = cache.emplace(index, std::make_pair(std::move(data), order.begin()));
    return it->second.first.data();
  }

  std::filesystem::path path;
  ExpectedLayer expected;
  // Must stay declared before the header: members are initialised in this order, and decodeHeader
  // reads from the open file.
  InputFile file;
  Header header;
  std::mutex mutex;
  std::list<std::size_t> order;
  std::unordered_map<std::size_t,
                     std::pair<std::vector<unsigned char>, std::list<std::size_t>::iterator>>
      cache;
  // Shared by all calls to block, which is another reason they must run one at a time.
  std::vector<unsigned char> scratch;
};

LayerReader::LayerReader(const std::filesystem::path& file, const ExpectedLayer& expected)
    : impl_(naming(file, expected, [&] { return std::make_unique<Impl>(file, expected); })) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
LayerReader::~LayerReader() = default;

const LayerShape& LayerReader::shape() const {
  // Needs no lock, since the header does not change after construction.
  return impl_->header.shape;
}

// Side must be 0 or 1 and index below sidePositions(). For an outcome layer with a stride of 128,
// side 1 and index 5 give position 133, which lies in byte 33 at bits 2 and 3.
unsigned LayerReader::entry(int side, std::uint64_t index) const {
  const LayerShape& s = impl_->header.shape;
  const std::uint64_t position = static_cast<std::uint64_t>(side) * s.sideStride() + index;
  const bool bytes = s.encoding == Encoding::Distance;
  const std::uint64_t offset = bytes ? position : position / 4;
  // Although const, this call may load and evict blocks. The lock is held until the byte has been
  // copied out, so another thread cannot evict the block in between.
  const std::lock_guard lock(impl_->mutex);
  const std::uint32_t blockBytes = impl_->header.blockBytes;
  const unsigned char byte = impl_->block(offset / blockBytes)[offset % blockBytes];
  return bytes ? byte : (byte >> (2 * (position % 4))) & 3u;
}

}  // namespace talvorn::solve
