#include "ui/platform/attachment_errors.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <nlohmann/json.hpp>

namespace quillon::ui {
namespace {

void collect_texts(const nlohmann::json& value, std::string& out) {
  if (value.is_string()) {
    out += value.get<std::string>();
    out += '\n';
  } else if (value.is_array()) {
    for (const auto& element : value) collect_texts(element, out);
  } else if (value.is_object()) {
    for (const auto& [key, element] : value.items()) collect_texts(element, out);
  }
}

std::string examined_text(std::string_view body) {
  const auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || parsed.is_string() || parsed.is_number() || parsed.is_boolean()) {
    return std::string(body);
  }
  std::string out;
  if (parsed.is_object()) {
    for (const char* key : {"error", "errors", "code", "message", "detail"}) {
      if (const auto it = parsed.find(key); it != parsed.end()) collect_texts(*it, out);
    }
  } else {
    collect_texts(parsed, out);
  }
  return out;
}

bool mentions_any(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return text.find(w) != std::string::npos; });
}

}  // namespace

AppError attachment_type_error() { return AppError::of(AppError::Kind::kAttachmentType, kAttachmentTypeMessage); }

AppError attachment_size_error(std::string message) {
  return AppError::of(AppError::Kind::kAttachmentSize, std::move(message));
}

bool is_attachment_type_rejection(int status, std::string_view body) {
  if (status == 415) return true;
  if (status != 400 && status != 403 && status != 422) return false;
  std::string text = examined_text(body);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  // "file type", "file_type", "file-type" and "filetype" read alike.
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '_' || c == '-'; }, ' ');
  const bool names_a_type = mentions_any(text, {"file type", "filetype", "media type", "mime type", "mimetype",
                                                "content type", "contenttype"});
  const bool refuses = mentions_any(text, {"unsupported", "not supported", "not allowed", "disallowed", "invalid",
                                           "refused", "rejected", "forbidden", "not permitted", "not accepted"});
  return names_a_type && refuses;
}

}  // namespace quillon::ui
