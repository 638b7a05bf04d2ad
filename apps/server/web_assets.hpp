// The files of the page the server shows, built into the program (see embed_web.cmake).
#pragma once

#include <span>
#include <string_view>

namespace talvorn::server {

struct WebAsset {
  std::string_view path;  // the request path that gets it: "/" for the page itself
  std::string_view contentType;
  std::string_view body;
};

std::span<const WebAsset> webAssets();

}  // namespace talvorn::server
