/*
 * Finds where one HTTP request ends by rescanning a growing buffer and remembering how far the
 * last call got. RequestFrame::update() runs the scanner of the current part: the head decides
 * whether a counted body, chunks or nothing follows, and chunks lead on to the trailer. Offsets
 * such as next_ count from the request's first byte, so the caller must keep that byte at the
 * front until the request is done. Every verdict but Partial goes through finish(), after which
 * update() only repeats it.
 */
#include "http_frame.hpp"

#include <algorithm>

namespace talvorn::server::http {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
// A chunk's size with its extensions; a longer line is no size line.
constexpr std::size_t kLongestSizeLine = 256;
// 16 hexadecimal digits fill 64 bits.
constexpr std::size_t kMostSizeDigits = 16;
// 19 decimal digits always fit in 64 bits.
constexpr std::size_t kMostLengthDigits = 19;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The result is a view into the same bytes; text of blanks alone comes back empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  const char l = lower(c);
  return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// The characters of a field name (a token).
bool isTokenChar(char c) {
  return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A space is no token character, so "Content-Length : 5" fails here instead of passing as some
// other field.
bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// A CR not before an LF or an LF not after a CR: readers split such a line in different places,
// and would see different header fields.
bool hasBareLineBreak(std::string_view head) {
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) return true;
    if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) return true;
  }
  return false;
}

// "1a2b" or "1a2b;name=value": the size of a chunk.
bool chunkSize(std::string_view line, std::uint64_t& size) {
  std::size_t digits = 0;
  size = 0;
  while (digits < line.size() && hexValue(line[digits]) >= 0) {
    // Leading zeros count too: a seventeenth digit is refused before it could push bits out of
    // `size`.
    if (digits == kMostSizeDigits) return false;
    // For "1a2b" the size goes 1, 26, 418, 6699.
    size = size * 16 + static_cast<std::uint64_t>(hexValue(line[digits]));
    ++digits;
  }
  if (digits == 0) return false;
  const std::string_view rest = trimmed(line.substr(digits));
  return rest.empty() || rest.front() == ';';
}

// The fields of a head that say how long the body is.
struct BodyFields {
  // Counted, not just noted, so that scanHead() can refuse a repeated field even when both values
  // agree.
  int lengths = 0;
  int codings = 0;
  std::string_view length;
  std::string_view coding;
  bool expectsContinue = false;
  // Empty when the fields could be read. It is only ever set to a literal, so it may outlive the
  // head and become the refusal.
  std::string_view malformed;
};

BodyFields bodyFields(std::string_view head) {
  BodyFields fields;
  if (hasBareLineBreak(head)) {
    fields.malformed = "a line of the request ends without CR LF";
    return fields;
  }
  std::size_t start = head.find(kLineEnd) + kLineEnd.size();  // past the request line
  // The head ends with an empty line, so the search always finds a CR LF, and finding it right at
  // `start` ends the loop. Each line inside the loop therefore has at least one character, which
  // line.front() needs.
  for (std::size_t end; (end = head.find(kLineEnd, start)) != start;
       start = end + kLineEnd.size()) {
    const std::string_view line = head.substr(start, end - start);
    if (isBlank(line.front())) {
      fields.malformed = "a header field is folded over two lines";
      return fields;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
      fields.malformed = "a header line is not a field name, a colon and a value";
      return fields;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (sameText(name, "Content-Length")) {
      ++fields.lengths;
      fields.length = value;
    } else if (sameText(name, "Transfer-Encoding")) {
      ++fields.codings;
      fields.coding = value;
    } else if (sameText(name, "Expect")) {
      fields.expectsContinue = sameText(value, "100-continue");
    }
  }
  return fields;
}

}  // namespace

bool sameText(std::string_view a, std::string_view b) {
  // Sizes are compared first, since std::equal would otherwise read past a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

Extent RequestFrame::update(std::string_view received) {
  Extent extent = result_;
  switch (part_) {
    case Part::Head:
      extent = scanHead(received);
      break;
    case Part::Body:
      extent = received.size() >= bodyEnd_ ? finish(Extent::Whole, bodyEnd_) : Extent::Partial;
      break;
    case Part::Chunks:
      extent = scanChunks(received);
      break;
    case Part::Trailer:
      extent = scanTrailer(received);
      break;
    case Part::Done:
      break;
  }
  // Framing can use up the wire limit before the body limit: a chunk of one byte takes six on the
  // wire, so 65536 bytes carry only about 10900 of the 16384 allowed. A request found whole in
  // this call stays whole.
  if (extent == Extent::Partial && received.size() >= limits_.wire)
    extent = finish(Extent::Final, received.size());
  return extent;
}

Extent RequestFrame::scanHead(std::string_view received) {
  // The end may straddle what was searched before and what is new.
  const std::size_t from = scanned_ < kHeadEnd.size() ? 0 : scanned_ - (kHeadEnd.size() - 1);
  // After 100 bytes searched, this starts at 97, so a CR LF CR already there still matches once
  // its LF arrives.
  const std::size_t end = received.find(kHeadEnd, from);
  const std::size_t headEnd =
      end == std::string_view::npos ? received.size() : end + kHeadEnd.size();
  // Without an end, everything received counts as head, so an endless head is stopped here too.
  if (headEnd > limits_.head)
    return refuse("the request line and header fields are too long", received.size());
  if (end == std::string_view::npos) {
    scanned_ = received.size();
    return Extent::Partial;
  }
  const BodyFields fields = bodyFields(received.substr(0, headEnd));
  expectsContinue_ = fields.expectsContinue;
  if (!fields.malformed.empty()) return refuse(fields.malformed, received.size());
  if (fields.lengths > 1)
    return refuse("the request has more than one Content-Length header", received.size());
  if (fields.codings > 1)
    return refuse("the request has more than one Transfer-Encoding header", received.size());
  if (fields.lengths > 0 && fields.codings > 0)
    return refuse("the request has both Content-Length and Transfer-Encoding", received.size());
  if (fields.codings > 0) {
    // The whole value must match: "gzip, chunked" is refused as well.
    if (!sameText(fields.coding, "chunked"))
      return refuse("the only transfer coding taken is chunked", received.size());
    part_ = Part::Chunks;
    next_ = headEnd;
    return scanChunks(received);
  }
  if (fields.lengths == 0) return finish(Extent::Whole, headEnd);
  const std::string_view length = fields.length;
  if (length.empty() || !std::all_of(length.begin(), length.end(), isDigit))
    return refuse("Content-Length is not a number", received.size());
  std::uint64_t bytes = 0;
  for (const char digit : length.substr(0, std::min(length.size(), kMostLengthDigits)))
    bytes = bytes * 10 + static_cast<std::uint64_t>(digit - '0');
  // The header alone proves the body too long, so nothing more is awaited. The digit count is
  // tested too because `bytes` holds only the first 19 digits.
  if (length.size() > kMostLengthDigits || bytes > limits_.body)
    return finish(Extent::Final, received.size());
  part_ = Part::Body;
  // With a head of 120 bytes and a Content-Length of 30, the request ends at 150. The sum stays
  // small because `bytes` is within the body limit.
  bodyEnd_ = headEnd + static_cast<std::size_t>(bytes);
  return received.size() >= bodyEnd_ ? finish(Extent::Whole, bodyEnd_) : Extent::Partial;
}

Extent RequestFrame::scanChunks(std::string_view received) {
  for (;;) {
    const std::size_t lineEnd = received.find(kLineEnd, next_);
    const std::size_t lineLength =
        (lineEnd == std::string_view::npos ? received.size() : lineEnd) - next_;
    // Tested before the line is known to be complete, so a size line that never ends is refused
    // rather than awaited.
    if (lineLength > kLongestSizeLine)
      return refuse("a chunk size line is too long", received.size());
    if (lineEnd == std::string_view::npos) return Extent::Partial;
    std::uint64_t size = 0;
    if (!chunkSize(received.substr(next_, lineLength), size))
      return refuse("a chunk size is not a hexadecimal number", received.size());
    const std::size_t dataStart = lineEnd + kLineEnd.size();
    if (size == 0) {
      part_ = Part::Trailer;
      next_ = dataStart;
      return scanTrailer(received);
    }
    // Cannot wrap below zero: a chunk is added to bodyBytes_ only if it fitted the room left.
    const std::uint64_t room = limits_.body - bodyBytes_;
    if (size > room) {
      // Too long: handed on once the bytes past the limit are here, so that they can be counted.
      const std::size_t proof = dataStart + static_cast<std::size_t>(room) + 1;
      // With 16000 of 16384 bytes taken, a chunk of 400 is held until 385 of its bytes are in.
      return received.size() >= proof ? finish(Extent::Final, received.size()) : Extent::Partial;
    }
    const std::size_t dataEnd = dataStart + static_cast<std::size_t>(size);
    // next_ still points at the size line, so the next call parses it again and then finds more
    // data.
    if (received.size() < dataEnd + kLineEnd.size()) return Extent::Partial;
    if (received.substr(dataEnd, kLineEnd.size()) != kLineEnd)
      return refuse("a chunk does not end with CR LF", received.size());
    bodyBytes_ += size;
    next_ = dataEnd + kLineEnd.size();
  }
}

Extent RequestFrame::scanTrailer(std::string_view received) {
  for (;;) {
    const std::size_t lineEnd = received.find(kLineEnd, next_);
    if (lineEnd == std::string_view::npos) return Extent::Partial;
    // An empty line ends the request, at once when no trailer field follows the last chunk. Other
    // trailer lines are skipped unread.
    if (lineEnd == next_) return finish(Extent::Whole, lineEnd + kLineEnd.size());
    next_ = lineEnd + kLineEnd.size();
  }
}

Extent RequestFrame::finish(Extent extent, std::size_t size) {
  part_ = Part::Done;
  result_ = extent;
  size_ = size;
  return extent;
}

// Keeps a view, not a copy: `why` must outlive the frame, as the literals passed here do.
Extent RequestFrame::refuse(std::string_view why, std::size_t size) {
  refusal_ = why;
  return finish(Extent::Refused, size);
}

}  // namespace talvorn::server::http
