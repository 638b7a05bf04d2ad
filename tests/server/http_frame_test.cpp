// Where the server takes a request to end: the same wherever the bytes were split on the way,
// never before the request's last byte, and a refusal whenever two readers could disagree.
#include "http_frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvorn::server::http {
namespace {

// Small limits, so that the cases can pass them.
constexpr FrameLimits kLimits{.head = 200, .body = 40, .wire = 400};

// 27 bytes: 16 for the request line, 9 for the Host line and 2 for the blank line. With no length
// and no coding, the request has to end at byte 27 even when another request follows in the same
// buffer.
const std::string kGet = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";

// Each line in `fields` must bring its own CR LF, since only the blank line that ends the head is
// added here. The head is 36 bytes plus `fields`; nothing checks `body` against the headers, so a
// case can make them disagree.
std::string post(const std::string& fields, const std::string& body) {
  return "POST /api/move HTTP/1.1\r\nHost: a\r\n" + fields + "\r\n" + body;
}

std::string chunkedPost(const std::string& body) {
  return post("Transfer-Encoding: chunked\r\n", body);
}

// One row of the table: bytes to feed to a fresh frame and the answer expected once all of them
// are in.
struct Case {
  const char* what;
  std::string bytes;
  Extent extent;
  std::size_t size;  // Whole: where the request ends
  // Compared as exact text. Rows that are not refused leave it out, which makes the test demand an
  // empty refusal from them.
  std::string refusal = "";
};

// All three table tests run over these rows, so a new row is also tried at every split and byte by
// byte. Its first answer other than Partial must therefore already be the expected one.
std::vector<Case> cases() {
  // A head of 55 bytes and a body of 5. The table appends "GET" to it, and the end must stay at
  // 60, not 63.
  const std::string lengthPost = post("Content-Length: 5\r\n", "hello");
  // The end counts the framing too: size lines, the extension and the last chunk, not just the 8
  // body bytes "helloabc".
  const std::string chunks = chunkedPost("5\r\nhello\r\n3;name=value\r\nabc\r\n0\r\n\r\n");
  // A field follows the zero chunk, so the request ends at the blank line after X-Sum and not at
  // the zero chunk's own line.
  const std::string trailer = chunkedPost("2\r\nhi\r\n0\r\nX-Sum: 1\r\n\r\n");
  // One byte over the body limit of 40. No body is supplied, because the length in the head is
  // enough to decide.
  const std::string over = post("Content-Length: 41\r\n", "");
  // Chunk sizes are hexadecimal: 29 is 41, so this single chunk passes the limit of 40.
  const std::string overChunk = chunkedPost("29\r\n" + std::string(41, 'x'));
  // Hexadecimal 14 and 15 are 20 and 21. Each chunk fits alone, but their sum of 41 does not, so
  // the limit has to hold for the running total.
  const std::string overChunks =
      chunkedPost("14\r\n" + std::string(20, 'x') + "\r\n15\r\n" + std::string(21, 'x'));
  // Three bytes of body, in chunks whose extensions take the wire's every byte.
  const std::string wordyChunks = [] {
    std::string bytes = chunkedPost("");
    // The head takes 64 bytes and each round adds 107, giving 171, 278, 385 and then 492, which
    // stops the loop.
    while (bytes.size() < kLimits.wire)
      bytes += "1;" + std::string(100, 'e') + "\r\nx\r\n";
    // Cut to exactly 400 bytes, inside the fourth chunk's extension. The body is far below its
    // limit, so only the wire limit can end this request.
    return bytes.substr(0, kLimits.wire);
  }();
  // Grouped by answer. Passing the body or wire limit gives Final with no refusal text, while an
  // overlong head or chunk size line is Refused. Leading zeros are accepted in a Content-Length of
  // 005, but a chunk size of 17 digits is refused although its value is 5.
  return {
      {"a head alone", kGet, Extent::Whole, kGet.size()},
      {"a head and the next request", kGet + "GET /app.js", Extent::Whole, kGet.size()},
      {"a body by its length", lengthPost + "GET", Extent::Whole, lengthPost.size()},
      {"an empty body", post("Content-Length: 0\r\n", ""), Extent::Whole,
       post("Content-Length: 0\r\n", "").size()},
      {"a length with leading zeros", post("content-length:  005 \r\n", "hello"), Extent::Whole,
       post("content-length:  005 \r\n", "hello").size()},
      {"chunks with an extension", chunks + "GET", Extent::Whole, chunks.size()},
      {"chunks with a trailer", trailer, Extent::Whole, trailer.size()},
      {"the coding in capitals", post("Transfer-Encoding: CHUNKED\r\n", "0\r\n\r\n"), Extent::Whole,
       post("Transfer-Encoding: CHUNKED\r\n", "0\r\n\r\n").size()},
      {"a body at the limit", post("Content-Length: 40\r\n", std::string(40, 'x')), Extent::Whole,
       post("Content-Length: 40\r\n", std::string(40, 'x')).size()},

      {"a head without its end", "GET / HTTP/1.1\r\nHost: a\r\n", Extent::Partial, 0},
      {"a body short of its length", post("Content-Length: 5\r\n", "hell"), Extent::Partial, 0},
      {"a chunk short of its size", chunkedPost("5\r\nhell"), Extent::Partial, 0},
      {"chunks without the last", chunkedPost("2\r\nhi\r\n"), Extent::Partial, 0},
      {"the last chunk without the blank line", chunkedPost("0\r\n"), Extent::Partial, 0},

      {"a length over the limit", over, Extent::Final, over.size()},
      {"a length past 64 bits", post("Content-Length: 99999999999999999999999\r\n", ""),
       Extent::Final, post("Content-Length: 99999999999999999999999\r\n", "").size()},
      {"a chunk over the limit", overChunk, Extent::Final, overChunk.size()},
      {"chunks that add up past the limit", overChunks, Extent::Final, overChunks.size()},
      {"chunks that take more than the wire allows", wordyChunks, Extent::Final,
       wordyChunks.size()},

      {"two lengths", post("Content-Length: 5\r\nContent-Length: 5\r\n", "hello"), Extent::Refused,
       0, "the request has more than one Content-Length header"},
      {"two codings", post("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", ""),
       Extent::Refused, 0, "the request has more than one Transfer-Encoding header"},
      {"a length and a coding", post("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", ""),
       Extent::Refused, 0, "the request has both Content-Length and Transfer-Encoding"},
      {"another coding", post("Transfer-Encoding: gzip, chunked\r\n", ""), Extent::Refused, 0,
       "the only transfer coding taken is chunked"},
      {"a length that is no number", post("Content-Length: 0x5\r\n", "hello"), Extent::Refused, 0,
       "Content-Length is not a number"},
      {"an empty length", post("Content-Length:\r\n", ""), Extent::Refused, 0,
       "Content-Length is not a number"},
      {"a space before a colon", post("Content-Length : 5\r\n", "hello"), Extent::Refused, 0,
       "a header line is not a field name, a colon and a value"},
      {"a line without a colon", post("Content-Length 5\r\n", "hello"), Extent::Refused, 0,
       "a header line is not a field name, a colon and a value"},
      {"a folded field", post("X-A: 1\r\n Content-Length: 5\r\n", "hello"), Extent::Refused, 0,
       "a header field is folded over two lines"},
      {"a bare LF", post("X-A: 1\nContent-Length: 5\r\n", "hello"), Extent::Refused, 0,
       "a line of the request ends without CR LF"},
      {"a bare CR", post("X-A: 1\rContent-Length: 5\r\n", "hello"), Extent::Refused, 0,
       "a line of the request ends without CR LF"},
      {"a head over the limit", "GET / HTTP/1.1\r\nX-A: " + std::string(200, 'a'), Extent::Refused,
       0, "the request line and header fields are too long"},
      {"a chunk size with a prefix", chunkedPost("0x5\r\nhello\r\n0\r\n\r\n"), Extent::Refused, 0,
       "a chunk size is not a hexadecimal number"},
      {"a signed chunk size", chunkedPost("+5\r\nhello\r\n0\r\n\r\n"), Extent::Refused, 0,
       "a chunk size is not a hexadecimal number"},
      {"a chunk size of 17 digits", chunkedPost("00000000000000005\r\nhello\r\n0\r\n\r\n"),
       Extent::Refused, 0, "a chunk size is not a hexadecimal number"},
      {"a chunk longer than its size", chunkedPost("4\r\nhello\r\n0\r\n\r\n"), Extent::Refused, 0,
       "a chunk does not end with CR LF"},
      {"a chunk size line without end", chunkedPost("5;" + std::string(300, 'e')), Extent::Refused,
       0, "a chunk size line is too long"},
  };
}

TEST(RequestFrame, FindsWhereEachRequestEnds) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // A frame keeps state between updates, so each case needs its own.
    RequestFrame frame(kLimits);
    EXPECT_EQ(frame.update(c.bytes), c.extent);
    // The size is compared only for Whole and Final; the 0 in Partial and Refused rows is a
    // filler.
    if (c.extent == Extent::Whole) {
      EXPECT_EQ(frame.size(), c.size);
    }
    // Handed on as soon as the last byte it needs is in, with every byte received.
    if (c.extent == Extent::Final) {
      EXPECT_EQ(frame.size(), c.bytes.size());
    }
    EXPECT_EQ(frame.refusal(), c.refusal);
  }
}

// Bytes come in whatever pieces the network makes; the answer must not depend on them.
TEST(RequestFrame, GivesTheSameAnswerHoweverTheBytesArrive) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // Both ends are included: split 0 starts with an empty view, and the last split hands over the
    // complete bytes twice, so an answer already given must hold when update is called again.
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      RequestFrame frame(kLimits);
      // The result is ignored because, depending on the split, it may be Partial or already the
      // final answer.
      frame.update(std::string_view(c.bytes).substr(0, split));
      // Each update gets everything received so far from the first byte, not just the new piece.
      ASSERT_EQ(frame.update(c.bytes), c.extent) << "split at " << split;
      if (c.extent == Extent::Whole) {
        ASSERT_EQ(frame.size(), c.size);
      }
    }
    // One frame lives through the whole loop here, so its progress is carried over as many updates
    // as there are bytes.
    RequestFrame byteByByte(kLimits);
    Extent extent = Extent::Partial;
    // Stops at the first answer that is not Partial, so a wrong early verdict cannot be hidden by
    // a later correct one.
    for (std::size_t end = 1; end <= c.bytes.size() && extent == Extent::Partial; ++end)
      extent = byteByByte.update(std::string_view(c.bytes).substr(0, end));
    EXPECT_EQ(extent, c.extent);
  }
}

// A whole request is never declared whole before its last byte is in.
TEST(RequestFrame, NeverEndsARequestEarly) {
  for (const Case& c : cases()) {
    if (c.extent != Extent::Whole) continue;
    SCOPED_TRACE(c.what);
    // A fresh frame judges each proper prefix on its own, without help from earlier updates.
    for (std::size_t end = 0; end < c.size; ++end) {
      RequestFrame frame(kLimits);
      ASSERT_EQ(frame.update(std::string_view(c.bytes).substr(0, end)), Extent::Partial)
          << "at " << end;
    }
  }
}

TEST(RequestFrame, WaitsForContinueOnlyWhileTheBodyIsToCome) {
  const std::string head = post("Content-Length: 5\r\nExpect: 100-continue\r\n", "");
  RequestFrame frame(kLimits);
  // Only the final LF of the blank line is missing. The Expect field is already in, but the head
  // is not complete, so the frame must not ask for the body yet.
  EXPECT_EQ(frame.update(head.substr(0, head.size() - 1)), Extent::Partial);
  EXPECT_FALSE(frame.awaitsContinue());
  EXPECT_EQ(frame.update(head), Extent::Partial);
  EXPECT_TRUE(frame.awaitsContinue());
  EXPECT_EQ(frame.update(head + "hello"), Extent::Whole);
  EXPECT_FALSE(frame.awaitsContinue());

  // The same missing body without an Expect field: being Partial after the head is not enough to
  // await a continue.
  RequestFrame plain(kLimits);
  EXPECT_EQ(plain.update(post("Content-Length: 5\r\n", "")), Extent::Partial);
  EXPECT_FALSE(plain.awaitsContinue());
}

}  // namespace
}  // namespace talvorn::server::http
