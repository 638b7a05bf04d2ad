// Where a request ends in the bytes a connection has sent so far: by its Content-Length, by its
// chunks, or at its head when it has no body. The server hands a request to a worker only once
// it is whole, so that no worker ever waits on a client; a request whose length is in doubt is
// refused, since whatever follows it could be read as another request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace talvorn::server::http {

struct FrameLimits {
  std::size_t head = 32 * 1024;  // request line and header fields
  std::size_t body = 16 * 1024;  // the body, as the client means it (chunks joined)
  // All a request may take on the wire, chunk sizes included; past this it is handed on as it
  // is, to be answered as too long.
  std::size_t wire = 64 * 1024;
};

enum class Extent {
  Partial,  // more bytes are needed
  Whole,    // the request ends at size(); the connection may carry another after it
  Final,    // answer what there is (a body too long, a head without end), then close
  Refused,  // the request's length is in doubt: refuse it and close
};

// ASCII letters compared without their case, as HTTP compares names.
bool sameText(std::string_view a, std::string_view b);

class RequestFrame {
 public:
  explicit RequestFrame(FrameLimits limits) : limits_(limits) {}

  // `received` holds the bytes of the connection from the request's first byte on: the same
  // bytes as at the last call, and maybe more. Each byte is looked at about once.
  Extent update(std::string_view received);
  // Whole: the request's length; Final and Refused: every byte received.
  std::size_t size() const { return size_; }
  // Refused: why, in one line.
  std::string_view refusal() const { return refusal_; }
  // The head is in and asks for 100 Continue before the body is sent.
  bool awaitsContinue() const {
    return expectsContinue_ && (part_ == Part::Body || part_ == Part::Chunks);
  }

 private:
  enum class Part { Head, Body, Chunks, Trailer, Done };

  Extent scanHead(std::string_view received);
  Extent readHead(std::string_view head);
  Extent scanChunks(std::string_view received);
  Extent scanTrailer(std::string_view received);
  Extent finish(Extent extent, std::size_t size);
  Extent refuse(std::string_view why, std::size_t size);

  FrameLimits limits_;
  Part part_ = Part::Head;
  Extent result_ = Extent::Partial;
  std::size_t scanned_ = 0;      // bytes of the head already searched for its end
  std::size_t next_ = 0;         // the next chunk's size line, or the next trailer field
  std::size_t bodyEnd_ = 0;      // with a Content-Length
  std::uint64_t bodyBytes_ = 0;  // chunk data so far
  std::size_t size_ = 0;
  std::string_view refusal_;
  bool expectsContinue_ = false;
};

}  // namespace talvorn::server::http
