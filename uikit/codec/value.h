#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace quillon::uikit {

class Value;
struct ValueMapEntry;

// Keys and values in insertion order. Setting a key that is already there
// replaces its value in place, so a repeated key keeps the later value.
class ValueMap {
 public:
  ValueMap();
  ValueMap(std::initializer_list<ValueMapEntry> entries);
  ~ValueMap();
  ValueMap(const ValueMap&);
  ValueMap(ValueMap&&) noexcept;
  ValueMap& operator=(const ValueMap&);
  ValueMap& operator=(ValueMap&&) noexcept;

  void set(Value key, Value value);
  // Null when the key is absent.
  const Value* find(const Value& key) const;
  const Value* find(std::string_view key) const;
  const Value* find(const char* key) const { return find(std::string_view(key)); }
  bool erase(const Value& key);

  size_t size() const;
  bool empty() const;
  const ValueMapEntry& at(size_t index) const;
  std::vector<ValueMapEntry>::const_iterator begin() const;
  std::vector<ValueMapEntry>::const_iterator end() const;

  // Keeps the first position and the last value of each repeated key, in
  // time linear in the number of entries.
  static ValueMap from_entries(std::vector<ValueMapEntry> entries);

  friend bool operator==(const ValueMap& a, const ValueMap& b);

 private:
  std::vector<ValueMapEntry> entries_;
};

// A value carried by the method channels. Kinds are never converted into each
// other: int32 5, int64 5 and 5.0 are three different values.
class Value {
 public:
  enum class Kind : uint8_t {
    kNull,
    kBool,
    kInt32,
    kInt64,
    kDouble,
    kString,
    kBytes,
    kInt32List,
    kInt64List,
    kFloat64List,
    kList,
    kMap,
  };
  using Bytes = std::vector<uint8_t>;
  using Int32List = std::vector<int32_t>;
  using Int64List = std::vector<int64_t>;
  using Float64List = std::vector<double>;
  using List = std::vector<Value>;
  using Map = ValueMap;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : data_(v) {}
  Value(int32_t v) : data_(v) {}
  Value(int64_t v) : data_(v) {}
  Value(double v) : data_(v) {}
  Value(std::string v) : data_(std::move(v)) {}
  Value(std::string_view v) : data_(std::string(v)) {}
  Value(const char* v) : data_(std::string(v)) {}
  Value(Bytes v) : data_(std::move(v)) {}
  Value(Int32List v) : data_(std::move(v)) {}
  Value(Int64List v) : data_(std::move(v)) {}
  Value(Float64List v) : data_(std::move(v)) {}
  Value(List v) : data_(std::move(v)) {}
  Value(Map v) : data_(std::move(v)) {}
  // Any other arithmetic type (char, unsigned, long long, float) would pick
  // a kind by accident; the caller must say which kind it means.
  template <class T>
    requires std::is_arithmetic_v<T>
  Value(T) = delete;

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_bool() const { return kind() == Kind::kBool; }
  bool is_int32() const { return kind() == Kind::kInt32; }
  bool is_int64() const { return kind() == Kind::kInt64; }
  bool is_double() const { return kind() == Kind::kDouble; }
  bool is_string() const { return kind() == Kind::kString; }
  bool is_list() const { return kind() == Kind::kList; }
  bool is_map() const { return kind() == Kind::kMap; }

  // Null when the value is of another kind.
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data_);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&data_);
  }

  // The value itself; the caller has checked the kind.
  bool as_bool() const { return std::get<bool>(data_); }
  int32_t as_int32() const { return std::get<int32_t>(data_); }
  int64_t as_int64() const { return std::get<int64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const List& as_list() const { return std::get<List>(data_); }
  const Map& as_map() const { return std::get<Map>(data_); }

  // A map entry by string key, or null when this is no map or the key is
  // absent.
  const Value* find(std::string_view key) const;

  // Same kind and same content; doubles compare bit for bit, so NaN equals
  // the same NaN and -0.0 differs from 0.0.
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, Bytes, Int32List, Int64List,
               Float64List, List, Map>
      data_;
};

struct ValueMapEntry {
  Value key;
  Value value;
};

const char* kind_name(Value::Kind kind);

// A short readable form for logs and test failures.
std::string to_debug_string(const Value& value);

// Same for equal values (as operator== sees them).
size_t hash_value(const Value& value);

}  // namespace quillon::uikit
