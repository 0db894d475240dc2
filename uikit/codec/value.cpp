/*
 * Implements equality, hashing, debug text and the ordered map behind the codec's values. Equality
 * is the base of the rest: the map finds its keys with it, and hash_value must agree with it
 * because from_entries looks for repeated keys by hash first. Doubles count by their bits in both.
 * Values and maps contain each other, so comparing, hashing and printing all recurse down to the
 * scalars.
 */
#include "uikit/codec/value.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace quillon::uikit {

// These are defaulted here rather than in the class because the header declares ValueMap while
// ValueMapEntry is still incomplete, and the vector's members need the full type. The noexcept
// moves let a growing vector move its maps instead of copying them.
ValueMap::ValueMap() = default;
ValueMap::~ValueMap() = default;
ValueMap::ValueMap(const ValueMap&) = default;
ValueMap::ValueMap(ValueMap&&) noexcept = default;
ValueMap& ValueMap::operator=(const ValueMap&) = default;
ValueMap& ValueMap::operator=(ValueMap&&) noexcept = default;

// Goes through set, so a repeated key in the braces is settled the same way as one set later.
ValueMap::ValueMap(std::initializer_list<ValueMapEntry> entries) {
  for (const auto& entry : entries) set(entry.key, entry.value);
}

// Both arguments are taken by value, so they stay intact even if they were copied from an entry of
// this map. The scan makes building a map one key at a time quadratic; from_entries avoids that.
void ValueMap::set(Value key, Value value) {
  for (auto& entry : entries_) {
    if (entry.key == key) {
      entry.value = std::move(value);
      return;
    }
  }
  entries_.push_back({std::move(key), std::move(value)});
}

// The pointer leads into entries_, so adding a key or erasing one can leave it dangling.
const Value* ValueMap::find(const Value& key) const {
  for (const auto& entry : entries_) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

// Compares the text without building a Value for the key. Keys of other kinds are skipped: "7"
// does not find the int32 key 7.
const Value* ValueMap::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    const auto* text = entry.key.get_if<std::string>();
    if (text && *text == key) return &entry.value;
  }
  return nullptr;
}

// Later entries move up and keep their order. Returning at once is right because keys are unique
// and the erase has invalidated the iterator.
bool ValueMap::erase(const Value& key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// For x=1, y=2, x=3, the first two entries take positions 0 and 1. The third finds position 0
// through its hash and overwrites the 1 there, giving x=3, y=2.
ValueMap ValueMap::from_entries(std::vector<ValueMapEntry> entries) {
  ValueMap map;
  map.entries_.reserve(entries.size());
  // Entry positions by key hash; equal keys always share a bucket.
  std::unordered_multimap<size_t, size_t> seen;
  seen.reserve(entries.size());
  for (auto& entry : entries) {
    const size_t hash = hash_value(entry.key);
    bool replaced = false;
    auto [first, last] = seen.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      auto& existing = map.entries_[it->second];
      // Different keys can share a hash, so a match in the table still has to be confirmed by the
      // key itself.
      if (existing.key == entry.key) {
        existing.value = std::move(entry.value);
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    // The size before push_back is the index the new entry is about to get. Positions stay valid
    // as nothing is removed from the map here.
    seen.emplace(hash, map.entries_.size());
    map.entries_.push_back(std::move(entry));
  }
  return map;
}

size_t ValueMap::size() const { return entries_.size(); }
bool ValueMap::empty() const { return entries_.empty(); }
// Throws std::out_of_range for an index past the end.
const ValueMapEntry& ValueMap::at(size_t index) const { return entries_.at(index); }
std::vector<ValueMapEntry>::const_iterator ValueMap::begin() const { return entries_.begin(); }
std::vector<ValueMapEntry>::const_iterator ValueMap::end() const { return entries_.end(); }

// Compares position by position, so the same entries in another order make an unequal map.
bool operator==(const ValueMap& a, const ValueMap& b) {
  if (a.entries_.size() != b.entries_.size()) return false;
  for (size_t i = 0; i < a.entries_.size(); ++i) {
    if (!(a.entries_[i].key == b.entries_[i].key) || !(a.entries_[i].value == b.entries_[i].value)) return false;
  }
  return true;
}

const Value* Value::find(std::string_view key) const {
  const auto* map = get_if<Map>();
  return map ? map->find(key) : nullptr;
}

namespace {

// The vector's own == would compare as doubles do, making a list with a NaN unequal to itself and
// -0.0 equal to 0.0.
bool same_doubles(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(b[i])) return false;
  }
  return true;
}

// The result depends on the order of the calls, which suits lists and maps whose order is part of
// their value.
size_t mix(size_t seed, size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)); }

template <class T>
size_t hash_numbers(size_t seed, const std::vector<T>& items) {
  for (const auto& item : items) {
    // Hashing the bits matches how equality sees doubles. A plain cast would turn 0.5 into 0 and
    // is undefined for NaN.
    if constexpr (std::is_same_v<T, double>) {
      seed = mix(seed, std::bit_cast<uint64_t>(item));
    } else {
      seed = mix(seed, static_cast<size_t>(item));
    }
  }
  return seed;
}

// Appends to one shared string through the whole recursion. Typed lists and bytes show only their
// size, which keeps large payloads out of the text.
void append_debug(const Value& value, std::string& out) {
  char buffer[40];
  switch (value.kind()) {
    case Value::Kind::kNull:
      out += "null";
      return;
    case Value::Kind::kBool:
      out += value.as_bool() ? "true" : "false";
      return;
    case Value::Kind::kInt32:
      out += std::to_string(value.as_int32());
      return;
    case Value::Kind::kInt64:
      out += std::to_string(value.as_int64()) + "L";
      return;
    case Value::Kind::kDouble:
      // Seventeen significant digits tell any two finite doubles apart, so 0.1 shows as
      // 0.10000000000000001. The longest result has 24 characters and fits the buffer.
      std::snprintf(buffer, sizeof buffer, "%.17g", value.as_double());
      out += buffer;
      // 5.0 prints as "5", which would look like an int32, so ".0" is added. Text with an exponent
      // already reads as a double, and inf and nan are left alone.
      if (std::isfinite(value.as_double()) && std::string_view(buffer).find_first_of(".e") == std::string_view::npos)
        out += ".0";
      return;
    case Value::Kind::kString:
      out += '"';
      out += value.as_string();
      out += '"';
      return;
    case Value::Kind::kBytes:
      out += "bytes[" + std::to_string(value.get_if<Value::Bytes>()->size()) + "]";
      return;
    case Value::Kind::kInt32List:
      out += "int32[" + std::to_string(value.get_if<Value::Int32List>()->size()) + "]";
      return;
    case Value::Kind::kInt64List:
      out += "int64[" + std::to_string(value.get_if<Value::Int64List>()->size()) + "]";
      return;
    case Value::Kind::kFloat64List:
      out += "float64[" + std::to_string(value.get_if<Value::Float64List>()->size()) + "]";
      return;
    case Value::Kind::kList: {
      out += '[';
      bool first = true;
      for (const auto& item : value.as_list()) {
        if (!first) out += ", ";
        first = false;
        append_debug(item, out);
      }
      out += ']';
      return;
    }
    case Value::Kind::kMap: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.as_map()) {
        if (!first) out += ", ";
        first = false;
        append_debug(key, out);
        out += ": ";
        append_debug(item, out);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

// The kind check comes first because the lines below dereference get_if on both sides. Lists and
// maps reach the variant's ==, which calls back into this operator for each element, so doubles
// inside them are compared by bits too.
bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  if (a.kind() == Value::Kind::kDouble)
    return std::bit_cast<uint64_t>(a.as_double()) == std::bit_cast<uint64_t>(b.as_double());
  if (a.kind() == Value::Kind::kFloat64List)
    return same_doubles(*a.get_if<Value::Float64List>(), *b.get_if<Value::Float64List>());
  return a.data_ == b.data_;
}

const char* kind_name(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull: return "null";
    case Value::Kind::kBool: return "bool";
    case Value::Kind::kInt32: return "int32";
    case Value::Kind::kInt64: return "int64";
    case Value::Kind::kDouble: return "double";
    case Value::Kind::kString: return "string";
    case Value::Kind::kBytes: return "byte list";
    case Value::Kind::kInt32List: return "int32 list";
    case Value::Kind::kInt64List: return "int64 list";
    case Value::Kind::kFloat64List: return "float64 list";
    case Value::Kind::kList: return "list";
    case Value::Kind::kMap: return "map";
  }
  // Reached only by a number that is none of the enumerators.
  return "unknown";
}

std::string to_debug_string(const Value& value) {
  std::string out;
  append_debug(value, out);
  return out;
}

// Starts from the kind, so int32 5 and int64 5 set out from different seeds. Any change to
// operator== that makes more values equal must be matched here, or from_entries would miss
// repeated keys.
size_t hash_value(const Value& value) {
  size_t seed = static_cast<size_t>(value.kind());
  switch (value.kind()) {
    case Value::Kind::kNull: return seed;
    case Value::Kind::kBool: return mix(seed, value.as_bool());
    case Value::Kind::kInt32: return mix(seed, static_cast<size_t>(value.as_int32()));
    case Value::Kind::kInt64: return mix(seed, static_cast<size_t>(value.as_int64()));
    case Value::Kind::kDouble: return mix(seed, std::bit_cast<uint64_t>(value.as_double()));
    case Value::Kind::kString: return mix(seed, std::hash<std::string>{}(value.as_string()));
    case Value::Kind::kBytes: return hash_numbers(seed, *value.get_if<Value::Bytes>());
    case Value::Kind::kInt32List: return hash_numbers(seed, *value.get_if<Value::Int32List>());
    case Value::Kind::kInt64List: return hash_numbers(seed, *value.get_if<Value::Int64List>());
    case Value::Kind::kFloat64List: return hash_numbers(seed, *value.get_if<Value::Float64List>());
    case Value::Kind::kList:
      for (const auto& item : value.as_list()) seed = mix(seed, hash_value(item));
      return seed;
    case Value::Kind::kMap:
      // The key is mixed in before its value, so swapping the two generally changes the hash.
      for (const auto& [key, item] : value.as_map()) seed = mix(mix(seed, hash_value(key)), hash_value(item));
      return seed;
  }
  return seed;
}

}  // namespace quillon::uikit
