#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "uikit/codec/value.h"

namespace quillon::uikit {

// Lists and maps nest at most this deep; a deeper message is refused.
inline constexpr int kMaxNesting = 128;

// A method call as it crosses a channel: the exact method name and one
// argument (null when the caller gave none).
struct MethodCall {
  std::string method;
  Value arguments;

  friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

// What a handler answered.
struct MethodReply {
  enum class Kind : uint8_t { kSuccess, kError, kNotImplemented };

  Kind kind = Kind::kNotImplemented;
  Value result;                        // success
  std::string code;                    // error
  std::optional<std::string> message;  // error
  Value details;                       // error; null unless given

  static MethodReply success(Value result = {});
  static MethodReply error(std::string code, std::optional<std::string> message = std::nullopt, Value details = {});
  static MethodReply not_implemented();

  friend bool operator==(const MethodReply&, const MethodReply&) = default;
};

// Encoding fails only for a string that is not UTF-8 or nesting deeper than
// kMaxNesting, which the decoder would refuse. The bytes are appended to out.
bool encode_value(const Value& value, std::vector<uint8_t>& out, std::string& error);
bool encode_method_call(const MethodCall& call, std::vector<uint8_t>& out, std::string& error);
bool encode_method_reply(const MethodReply& reply, std::vector<uint8_t>& out, std::string& error);

// Each decoder takes exactly one whole message: bytes left over are an error.
// Any fault in the input is reported in error, never trusted: no size is
// allocated before the bytes it claims are there.
bool decode_value(std::span<const uint8_t> bytes, Value& value, std::string& error);
bool decode_method_call(std::span<const uint8_t> bytes, MethodCall& call, std::string& error);
bool decode_method_reply(std::span<const uint8_t> bytes, MethodReply& reply, std::string& error);

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace quillon::uikit
