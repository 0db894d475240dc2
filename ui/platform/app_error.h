#pragma once

// The failures that asynchronous UI work reports, and a value-or-failure
// result for its callbacks.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "uikit/codec/value.h"

namespace quillon::ui {

struct AppError {
  enum class Kind {
    kPlatform,        // a platform error from a channel: code, message, details
    kMissingHandler,  // the native program has no handler (or answers not implemented)
    kFormat,          // unusable data: a missing profile, a bad body, bad JSON
    kHttp,            // a status outside 200..299; url says where
    kNetwork,         // the HTTP client's own failure (connection, TLS)
    kTimeout,         // no answer within the time limit
    kAttachmentType,  // the hosted service refused the file type
    kAttachmentSize,  // an attachment is too large
    kArgument,        // a caller passed unusable input
    kOther,
  };

  Kind kind = Kind::kOther;
  std::string code;     // kPlatform only
  std::string message;  // English; may be technical (see userFacingError)
  uikit::Value details;
  std::string url;      // kHttp only

  static AppError platform(std::string code, std::string message, uikit::Value details = {}) {
    return {Kind::kPlatform, std::move(code), std::move(message), std::move(details), {}};
  }
  static AppError of(Kind kind, std::string message) { return {kind, {}, std::move(message), {}, {}}; }
};

// Unusable data, the failure most repositories and services report.
inline AppError format_error(std::string message) { return AppError::of(AppError::Kind::kFormat, std::move(message)); }

// The value of work that gives nothing back.
struct Ok {};

// Either a value or the failure that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(AppError error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  const T& value() const { return std::get<0>(data_); }
  T& value() { return std::get<0>(data_); }
  const AppError& error() const { return std::get<1>(data_); }

 private:
  std::variant<T, AppError> data_;
};

using Status = Result<Ok>;

}  // namespace quillon::ui
