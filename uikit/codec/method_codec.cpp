/*
 * Turns values, method calls and replies into bytes and back. Writer and Reader mirror each other,
 * so a change to the layout has to be made in both. The public functions put an envelope byte in
 * front of calls and replies, handle bare values without one, and report trouble as a false return
 * with a text in error. Encoding appends to the caller's vector. Decoding checks sizes against the
 * bytes left, insists that the input ends with the message, and fills the caller's output only on
 * success.
 */
#include "uikit/codec/method_codec.h"

#include <bit>
#include <cstring>

namespace quillon::uikit {

namespace {

// One byte names each value's kind; the layout is little-endian with sizes as
// unsigned LEB128 in their shortest form.
enum Tag : uint8_t {
  kTagNull = 0x00,
  // Null and the two bools have no payload; the tag alone carries the value.
  kTagFalse = 0x01,
  kTagTrue = 0x02,
  kTagInt32 = 0x03,
  kTagInt64 = 0x04,
  kTagDouble = 0x05,
  kTagString = 0x06,
  kTagBytes = 0x07,
  kTagInt32List = 0x08,
  kTagInt64List = 0x09,
  kTagFloat64List = 0x0a,
  kTagList = 0x0b,
  kTagMap = 0x0c,
};

// The first byte of a call or reply. These numbers do not overlap the value tags, so a bare value
// is refused where a call or reply is expected.
enum Envelope : uint8_t {
  kEnvelopeCall = 0x10,
  kEnvelopeSuccess = 0x20,
  kEnvelopeError = 0x21,
  kEnvelopeNotImplemented = 0x22,
};

// Appends to out and never clears it. After a false return out can end in a partly written
// message, so its contents count only when the whole encode succeeded.
class Writer {
 public:
  Writer(std::vector<uint8_t>& out, std::string& error) : out_(out), error_(error) {}

  void byte(uint8_t b) { out_.push_back(b); }

  // Writes seven bits at a time, lowest first, with the high bit set on bytes that have a
  // successor. 300 becomes ac 02: the low seven bits 0x2c plus 0x80, then 300 >> 7 = 2.
  void size(uint64_t n) {
    while (n >= 0x80) {
      out_.push_back(static_cast<uint8_t>(n | 0x80));
      n >>= 7;
    }
    out_.push_back(static_cast<uint8_t>(n));
  }

  // Shifting the bytes out lowest first makes the layout independent of the machine's byte order:
  // int32 -2 becomes fe ff ff ff. A double goes out as its bit pattern, so -0.0 keeps its sign.
  template <class T>
  void fixed(T v) {
    uint64_t bits;
    if constexpr (std::is_same_v<T, double>) {
      bits = std::bit_cast<uint64_t>(v);
    } else {
      bits = static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(v));
    }
    for (size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }

  // Validates before writing, so a bad string adds neither size nor text. The size counts bytes,
  // not characters. The tag is left to the caller, because method names and error codes are
  // written without one.
  bool text(const std::string& s) {
    if (!is_valid_utf8(s)) {
      error_ = "A string is not valid UTF-8.";
      return false;
    }
    size(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
    return true;
  }

  // One tag covers all items, unlike a general list, where each item has its own. Three int32
  // values take 1 + 1 + 12 = 14 bytes here and 1 + 1 + 15 = 17 as a list.
  template <class T>
  void numbers(uint8_t tag, const std::vector<T>& items) {
    byte(tag);
    size(items.size());
    for (const auto& item : items) {
      if constexpr (std::is_same_v<T, uint8_t>) {
        out_.push_back(item);
      } else {
        fixed(item);
      }
    }
  }

  // depth is the number of lists and maps around v, 0 at the top. The first failure ends the whole
  // walk, with its reason in error_.
  bool value(const Value& v, int depth) {
    switch (v.kind()) {
      case Value::Kind::kNull:
        byte(kTagNull);
        return true;
      case Value::Kind::kBool:
        byte(v.as_bool() ? kTagTrue : kTagFalse);
        return true;
      case Value::Kind::kInt32:
        byte(kTagInt32);
        fixed(v.as_int32());
        return true;
      case Value::Kind::kInt64:
        byte(kTagInt64);
        fixed(v.as_int64());
        return true;
      case Value::Kind::kDouble:
        byte(kTagDouble);
        fixed(v.as_double());
        return true;
      case Value::Kind::kString:
        byte(kTagString);
        return text(v.as_string());
      case Value::Kind::kBytes:
        numbers(kTagBytes, *v.get_if<Value::Bytes>());
        return true;
      case Value::Kind::kInt32List:
        numbers(kTagInt32List, *v.get_if<Value::Int32List>());
        return true;
      case Value::Kind::kInt64List:
        numbers(kTagInt64List, *v.get_if<Value::Int64List>());
        return true;
      case Value::Kind::kFloat64List:
        numbers(kTagFloat64List, *v.get_if<Value::Float64List>());
        return true;
      case Value::Kind::kList:
        if (!enter(depth)) return false;
        byte(kTagList);
        size(v.as_list().size());
        for (const auto& item : v.as_list()) {
          if (!value(item, depth + 1)) return false;
        }
        return true;
      case Value::Kind::kMap:
        if (!enter(depth)) return false;
        byte(kTagMap);
        size(v.as_map().size());
        // Keys go through value() like items do, so a key may itself be a list or map and then
        // counts towards the nesting limit.
        for (const auto& [key, item] : v.as_map()) {
          if (!value(key, depth + 1) || !value(item, depth + 1)) return false;
        }
        return true;
    }
    // Reached when no case matched. Without a default in the switch, compilers can warn about a
    // kind that was added but not handled.
    error_ = "A value has an unknown kind.";
    return false;
  }

 private:
  // Bounds the recursion. With a limit of 2, lists at depths 0 and 1 pass and a third one inside
  // them, at depth 2, is refused; plain values are not checked. Reader applies the same test, so
  // both sides agree on what is too deep.
  bool enter(int depth) {
    if (depth < kMaxNesting) return true;
    error_ = "Lists and maps are nested deeper than " + std::to_string(kMaxNesting) + ".";
    return false;
  }

  std::vector<uint8_t>& out_;
  std::string& error_;
};

// Reads forward through bytes it does not own, so they must outlive it. pos_ is the next unread
// byte and moves only after a length check, which keeps the subtraction in left() from wrapping.
class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, std::string& error) : bytes_(bytes), error_(error) {}

  size_t left() const { return bytes_.size() - pos_; }

  bool byte(uint8_t& b) {
    if (left() < 1) return ended();
    b = bytes_[pos_++];
    return true;
  }

  // A count of items of at least item_bytes each: checked against what is
  // left before anyone allocates for it.
  bool count(size_t item_bytes, size_t& n) {
    uint64_t v = 0;
    const size_t start = pos_;
    for (int shift = 0;; shift += 7) {
      uint8_t b;
      if (!byte(b)) return false;
      // At shift 63 just one bit of the 64 is left, so the tenth byte may be 0 or 1. A set
      // continuation bit also makes it greater than 1, which ends the loop here at the latest.
      if (shift == 63 && b > 1) return fail("A size at byte " + std::to_string(start) + " overflows 64 bits.");
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) {
        // A final zero byte adds nothing, as in 80 00 for 0. Refusing it leaves one encoding for
        // each size; a lone 00 is still a valid zero.
        if (b == 0 && shift > 0) return fail("A size at byte " + std::to_string(start) + " is not in its shortest form.");
        break;
      }
    }
    // Dividing avoids the overflow that v * item_bytes could have. With 11 bytes left and 4-byte
    // items the quotient is 2, so a size of 3 is refused.
    if (v > left() / item_bytes) {
      return fail("A size of " + std::to_string(v) + " at byte " + std::to_string(start) + " needs more than the " +
                  std::to_string(left()) + " bytes left.");
    }
    n = static_cast<size_t>(v);
    return true;
  }

  // Rebuilds the number from its lowest byte up and goes through the unsigned type, so fe ff ff ff
  // comes back as int32 -2. v is left alone when too few bytes remain.
  template <class T>
  bool fixed(T& v) {
    if (left() < sizeof(T)) return ended();
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<uint64_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += sizeof(T);
    if constexpr (std::is_same_v<T, double>) {
      v = std::bit_cast<double>(bits);
    } else {
      v = static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
    }
    return true;
  }

  // count(1, n) has shown that n bytes are there before they are copied. The position is saved
  // first, so that the error names where the text starts and not where it ends.
  bool text(std::string& s) {
    size_t n;
    if (!count(1, n)) return false;
    const size_t start = pos_;
    s.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    if (!is_valid_utf8(s)) return fail("The string at byte " + std::to_string(start) + " is not valid UTF-8.");
    return true;
  }

  template <class T>
  bool numbers(std::vector<T>& items) {
    size_t n;
    if (!count(sizeof(T), n)) return false;
    items.resize(n);
    for (auto& item : items) {
      if constexpr (std::is_same_v<T, uint8_t>) {
        item = bytes_[pos_++];
      } else {
        // The result can be ignored: count() has already ensured that all n items fit in the bytes
        // left.
        fixed(item);
      }
    }
    return true;
  }

  bool value(Value& v, int depth) {
    // Taken before the tag is read, so that tag and nesting errors point at the tag itself.
    const size_t at = pos_;
    uint8_t tag;
    if (!byte(tag)) return false;
    switch (tag) {
      case kTagNull:
        v = Value();
        return true;
      case kTagFalse:
      case kTagTrue:
        v = Value(tag == kTagTrue);
        return true;
      case kTagInt32: {
        int32_t n = 0;
        if (!fixed(n)) return false;
        v = Value(n);
        return true;
      }
      case kTagInt64: {
        int64_t n = 0;
        if (!fixed(n)) return false;
        v = Value(n);
        return true;
      }
      case kTagDouble: {
        double d = 0;
        if (!fixed(d)) return false;
        v = Value(d);
        return true;
      }
      case kTagString: {
        std::string s;
        if (!text(s)) return false;
        v = Value(std::move(s));
        return true;
      }
      case kTagBytes:
        return typed<Value::Bytes>(v);
      case kTagInt32List:
        return typed<Value::Int32List>(v);
      case kTagInt64List:
        return typed<Value::Int64List>(v);
      case kTagFloat64List:
        return typed<Value::Float64List>(v);
      case kTagList: {
        if (!enter(depth, at)) return false;
        size_t n;
        // An item takes at least its tag byte, so a list cannot claim more items than there are
        // bytes left, and the vector below is bounded by the input's length.
        if (!count(1, n)) return false;
        Value::List items(n);
        for (auto& item : items) {
          if (!value(item, depth + 1)) return false;
        }
        v = Value(std::move(items));
        return true;
      }
      case kTagMap: {
        if (!enter(depth, at)) return false;
        size_t n;
        // An entry is a key and a value of at least one byte each, hence 2.
        if (!count(2, n)) return false;
        std::vector<ValueMapEntry> entries(n);
        for (auto& entry : entries) {
          if (!value(entry.key, depth + 1) || !value(entry.value, depth + 1)) return false;
        }
        v = Value(ValueMap::from_entries(std::move(entries)));
        return true;
      }
      default:
        return fail("Unknown value tag " + hex(tag) + " at byte " + std::to_string(at) + ".");
    }
  }

  // Called after the last expected value, so bytes appended to a valid message make it invalid
  // instead of being ignored.
  bool finish() {
    if (left() == 0) return true;
    return fail(std::to_string(left()) + " bytes follow the end of the message.");
  }

  // Returns false in every case, so that a caller can set the error and leave in one statement.
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  static std::string hex(uint8_t b) {
    static constexpr char kDigits[] = "0123456789abcdef";
    return std::string("0x") + kDigits[b >> 4] + kDigits[b & 15];
  }

 private:
  template <class List>
  bool typed(Value& v) {
    List items;
    if (!numbers(items)) return false;
    v = Value(std::move(items));
    return true;
  }

  bool ended() { return fail("The message ends inside a value."); }

  bool enter(int depth, size_t at) {
    if (depth < kMaxNesting) return true;
    return fail("Lists and maps are nested deeper than " + std::to_string(kMaxNesting) + " at byte " +
                std::to_string(at) + ".");
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  std::string& error_;
};

}  // namespace

MethodReply MethodReply::success(Value result) {
  MethodReply reply;
  reply.kind = Kind::kSuccess;
  reply.result = std::move(result);
  return reply;
}

MethodReply MethodReply::error(std::string code, std::optional<std::string> message, Value details) {
  MethodReply reply;
  reply.kind = Kind::kError;
  reply.code = std::move(code);
  reply.message = std::move(message);
  reply.details = std::move(details);
  return reply;
}

// Relies on a fresh MethodReply having the kind kNotImplemented; a different default there would
// change what this returns.
MethodReply MethodReply::not_implemented() { return MethodReply(); }

bool encode_value(const Value& value, std::vector<uint8_t>& out, std::string& error) {
  Writer writer(out, error);
  return writer.value(value, 0);
}

// The method name follows the envelope as bare text and the arguments as a tagged value. "dial"
// with null arguments becomes 10 04 64 69 61 6c 00.
bool encode_method_call(const MethodCall& call, std::vector<uint8_t>& out, std::string& error) {
  Writer writer(out, error);
  writer.byte(kEnvelopeCall);
  return writer.text(call.method) && writer.value(call.arguments, 0);
}

bool encode_method_reply(const MethodReply& reply, std::vector<uint8_t>& out, std::string& error) {
  Writer writer(out, error);
  switch (reply.kind) {
    case MethodReply::Kind::kSuccess:
      writer.byte(kEnvelopeSuccess);
      return writer.value(reply.result, 0);
    case MethodReply::Kind::kError:
      writer.byte(kEnvelopeError);
      if (!writer.text(reply.code)) return false;
      // The message is a tagged value and not bare text, so that an absent one can be written as
      // null and stays distinct from an empty string. Code "bare_error" with no message and null
      // details takes 1 + 1 + 10 + 1 + 1 = 14 bytes.
      if (!writer.value(reply.message ? Value(*reply.message) : Value(), 0)) return false;
      return writer.value(reply.details, 0);
    case MethodReply::Kind::kNotImplemented:
      writer.byte(kEnvelopeNotImplemented);
      return true;
  }
  error = "A reply has an unknown kind.";
  return false;
}

bool decode_value(std::span<const uint8_t> bytes, Value& value, std::string& error) {
  Reader reader(bytes, error);
  // Decoding into a local keeps value unchanged when the input turns out to be bad, even at its
  // last byte. The call and reply decoders below do the same.
  Value v;
  if (!reader.value(v, 0) || !reader.finish()) return false;
  value = std::move(v);
  return true;
}

bool decode_method_call(std::span<const uint8_t> bytes, MethodCall& call, std::string& error) {
  Reader reader(bytes, error);
  uint8_t envelope;
  if (!reader.byte(envelope)) return false;
  if (envelope != kEnvelopeCall) return reader.fail("Byte " + Reader::hex(envelope) + " does not start a method call.");
  MethodCall c;
  if (!reader.text(c.method) || !reader.value(c.arguments, 0) || !reader.finish()) return false;
  call = std::move(c);
  return true;
}

bool decode_method_reply(std::span<const uint8_t> bytes, MethodReply& reply, std::string& error) {
  Reader reader(bytes, error);
  uint8_t envelope;
  if (!reader.byte(envelope)) return false;
  MethodReply r;
  switch (envelope) {
    case kEnvelopeSuccess:
      r.kind = MethodReply::Kind::kSuccess;
      if (!reader.value(r.result, 0)) return false;
      break;
    case kEnvelopeError: {
      r.kind = MethodReply::Kind::kError;
      Value message;
      if (!reader.text(r.code) || !reader.value(message, 0)) return false;
      // Any value can be encoded in this place, so the kind is checked: a string is taken, null
      // leaves the message absent, and anything else fails the decode.
      if (const auto* text = message.get_if<std::string>()) {
        r.message = *text;
      } else if (!message.is_null()) {
        return reader.fail("An error reply's message is a " + std::string(kind_name(message.kind())) +
                           ", not a string or null.");
      }
      if (!reader.value(r.details, 0)) return false;
      break;
    }
    case kEnvelopeNotImplemented:
      r.kind = MethodReply::Kind::kNotImplemented;
      break;
    default:
      return reader.fail("Byte " + Reader::hex(envelope) + " does not start a method reply.");
  }
  // Applies to the not-implemented reply too, which must consist of its envelope byte alone.
  if (!reader.finish()) return false;
  reply = std::move(r);
  return true;
}

// Works through one character per pass and accepts empty text. For e2 82 ac the lead gives 2, the
// next byte 2 * 64 + 2 = 130 and the last 130 * 64 + 44 = 8364, which is U+20AC.
bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    uint32_t cp;
    // Starting at c2 leaves out c0 and c1, which could only encode values below 0x80 in two bytes.
    // Two-byte forms therefore need no overlong check further down.
    if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead and its extra bytes must all fit: with one byte left and extra = 1 the character is
    // cut off. This has to come before p[i] is read.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3f);
    }
    // Refuses values that a shorter form could hold, such as e0 9f bf for 0x7ff, and those past
    // the last code point, such as f4 90 80 80 for 0x110000.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff))) return false;
    // Surrogates belong to UTF-16 and are not characters of their own, so ed a0 80, which is
    // 0xd800, is refused.
    if (cp >= 0xd800 && cp <= 0xdfff) return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace quillon::uikit
