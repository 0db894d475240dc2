/*
 * Chooses the sentence to show for an AppError by its kind. A platform error is matched by exact
 * code first; with any other code its trimmed message is shown, unless it is empty or looks
 * technical. The two attachment kinds return their message unchanged, and the remaining kinds give
 * the fallback. The helpers keep no state between calls.
 */
#include "ui/platform/user_facing_error.h"

#include <algorithm>
#include <cctype>

namespace quillon::ui {
namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Case-insensitive "exception|stacktrace|stack trace|0x[0-9a-f]{8}|\bHRESULT\b".
bool looks_technical(std::string message) {
  // Lowercasing the by-value copy lets the searches below use lowercase words and leaves the
  // caller's text as it was.
  std::transform(message.begin(), message.end(), message.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"exception", "stacktrace", "stack trace"}) {
    if (message.find(word) != std::string::npos) return true;
  }
  // Eight hex digits in a row are enough: "0x8007000e" matches, while "0x8007" stops at four and
  // the search moves on.
  for (size_t at = message.find("0x"); at != std::string::npos; at = message.find("0x", at + 1)) {
    size_t digits = 0;
    while (digits < 8 && at + 2 + digits < message.size() &&
           std::isxdigit(static_cast<unsigned char>(message[at + 2 + digits]))) {
      ++digits;
    }
    if (digits == 8) return true;
  }
  for (size_t at = message.find("hresult"); at != std::string::npos; at = message.find("hresult", at + 1)) {
    const bool starts = at == 0 || !is_word_char(message[at - 1]);
    // "hresult" has 7 characters, so in "hresults" the "s" at at + 7 is a word character and the
    // match is refused.
    const bool ends = at + 7 == message.size() || !is_word_char(message[at + 7]);
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

std::string userFacingError(const AppError& error, const std::string& fallback) {
  switch (error.kind) {
    case AppError::Kind::kPlatform: {
      if (error.code == "not_registered") {
        return "This account is not registered. Wait for it to connect, then try again.";
      }
      if (error.code == "call_failed" || error.code == "conference_failed") {
        return "The call operation could not be completed. Check that the calls are still connected, then try again.";
      }
      if (error.code == "conference_unsupported") return "These calls cannot be joined into a local audio conference.";
      const std::string message = trimmed(error.message);
      if (message.empty() || looks_technical(message)) return fallback;
      return message;
    }
    case AppError::Kind::kAttachmentType:
    case AppError::Kind::kAttachmentSize:
      return error.message;
    default:
      return fallback;
  }
}

}  // namespace quillon::ui
