/*
 * Builds the attachment errors and decides from a failed upload's status and body whether the file
 * type was refused. The status settles some cases alone; otherwise body_refuses_type and
 * value_refuses_type call each other, one parsing text, the other descending into JSON. Strings
 * that are no JSON list or map end in text_refuses_type, which matches the words. A depth passed
 * through both bounds the recursion.
 */
#include "ui/platform/attachment_errors.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include <nlohmann/json.hpp>

#include "ui/domain/provisioning_payload.h"
#include "ui/messaging/model/attachment_size.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

// Nesting past this is not a reply worth reading; it stops the walk, too.
constexpr int kDepthLimit = 32;

bool text_refuses_type(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  // "file_type", "file-type" and "file - type" read as "file type".
  std::string folded;
  folded.reserve(text.size());
  // A run of separators collapses into one space, since the pattern allows one at most:
  // "content__--type" becomes "content type".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' || text[i] == '-') {
      folded += ' ';
      while (i + 1 < text.size() && (text[i + 1] == '_' || text[i + 1] == '-')) ++i;
    } else {
      folded += text[i];
    }
  }
  // The refusal word stands right before the type, or after it with up to 100 characters between,
  // none a line break. The \b after "type" keeps "filetypes" from matching.
  static const std::regex kRefusal(
      R"(\b(?:unsupported|disallowed|blocked) (?:file|media|mime|content) ?type\b|)"
      R"(\b(?:file|media|mime|content) ?type\b.{0,100}\b(?:not allowed|not supported|unsupported|not permitted|disallowed|blocked)\b)",
      std::regex::ECMAScript | std::regex::optimize);
  return std::regex_search(folded, kRefusal);
}

bool value_refuses_type(const Json& value, int depth);

bool body_refuses_type(std::string_view body, int depth) {
  if (depth > kDepthLimit) return false;
  const auto parsed = parse_bounded_json(body);
  // A bare JSON string is not unwrapped here: it is matched as raw text, quotes included.
  if (parsed && (parsed->is_object() || parsed->is_array())) return value_refuses_type(*parsed, depth + 1);
  return text_refuses_type(std::string(body));
}

bool value_refuses_type(const Json& value, int depth) {
  if (depth > kDepthLimit) return false;
  if (value.is_string()) return body_refuses_type(value.get_ref<const std::string&>(), depth + 1);
  if (value.is_array()) {
    return std::any_of(value.begin(), value.end(), [&](const Json& e) { return value_refuses_type(e, depth + 1); });
  }
  if (value.is_object()) {
    for (const char* key : {"error", "errors", "code", "message", "detail"}) {
      // {"error":{"code":"unsupported_media_type"}} goes through "error", then "code", and is
      // matched as "unsupported media type".
      if (const auto it = value.find(key); it != value.end() && value_refuses_type(*it, depth + 1)) return true;
    }
  }
  return false;
}

}  // namespace

AppError attachment_type_error() { return AppError::of(AppError::Kind::kAttachmentType, kAttachmentTypeMessage); }

AppError attachment_size_error(std::string message) {
  return AppError::of(AppError::Kind::kAttachmentSize, std::move(message));
}

AppError attachment_size_error(int64_t max_bytes, const std::optional<std::string>& filename,
                               bool includes_mms_caption) {
  return attachment_size_error(attachment_size_message(max_bytes, filename, includes_mms_caption));
}

bool is_attachment_type_rejection(int status, std::optional<std::string_view> body) {
  if (status == 415) return true;
  if (status != 400 && status != 403 && status != 422) return false;
  return body && body_refuses_type(*body, 0);
}

}  // namespace quillon::ui
