#include "talvorn/requests/json_text.hpp"

#include <fmt/core.h>

#include <vector>

namespace talvorn::requests {

namespace {

using nlohmann::json;

// nlohmann's error for a number beyond the range of a double.
constexpr int kNumberOverflow = 406;

// Builds the document from the parser's events, keeping track of the field each value is in.
class RequestBuilder {
 public:
  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(json::number_integer_t value) { return put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return put(value); }
  bool number_float(json::number_float_t value, const std::string& text) {
    const bool id = isId();
    put(value);
    if (id) result_.idText = text;
    return true;
  }
  bool string(std::string& value) { return put(std::move(value)); }
  bool binary(json::binary_t& value) { return put(std::move(value)); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    key_ = name;
    if (open_.size() == 1) field_ = name;
    return true;
  }

  bool parse_error(std::size_t byte, const std::string& token,
                   const nlohmann::detail::exception& error) {
    if (error.id == kNumberOverflow) {
      fail(fmt::format("the number {} is out of range", token));
    } else {
      result_.error = fmt::format("the request is not valid JSON (at byte {})", byte);
    }
    return false;
  }

  RequestText take() { return std::move(result_); }

 private:
  void fail(const std::string& why) { result_.error = field_.empty() ? why : field_ + ": " + why; }

  bool isId() const { return open_.size() == 1 && key_ == "id"; }

  json* place(json value) {
    if (isId()) result_.idText.reset();  // a repeated id: the last one counts
    if (open_.empty()) {
      result_.body = std::move(value);
      return &result_.body;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  bool put(json value) {
    place(std::move(value));
    return true;
  }

  bool open(json container) {
    if (open_.size() == kMaxRequestDepth) {
      fail(fmt::format("nested deeper than {} levels", kMaxRequestDepth));
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  RequestText result_;
  std::vector<json*> open_;  // the containers being filled, outermost first
  std::string key_;          // the key of the next value in the innermost object
  std::string field_;        // the top-level field being read
};

}  // namespace

RequestText readRequestText(std::string_view text) {
  RequestBuilder builder;
  json::sax_parse(text.begin(), text.end(), &builder);
  return builder.take();
}

// The two-character escapes where JSON has them, \u00xx for the other control characters, every
// other byte as it stands: nlohmann keeps UTF-8 as it is unless told to write ASCII.
void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (const auto byte = static_cast<unsigned char>(c); byte < 0x20) {
          constexpr std::string_view kHex = "0123456789abcdef";
          out.append("\\u00");
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::string writeAnswer(const json& answer, const std::optional<std::string>& idText) {
  if (!idText || !answer.is_object()) return answer.dump();
  // The id's own text goes first, then the other members as the answer writes them.
  json rest = answer;
  rest.erase("id");
  const std::string members = rest.dump();
  std::string line = "{\"id\":";
  line.append(*idText);
  if (rest.empty()) {
    line.push_back('}');
  } else {
    line.push_back(',');
    line.append(members, 1);
  }
  return line;
}

}  // namespace talvorn::requests
