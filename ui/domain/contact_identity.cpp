/*
 * Reduces a phone number, SIP or tel URI, JID or "Name <address>" text to a short key, so that
 * differently written addresses can be compared as strings. contact_matches_address builds the key
 * once for the address and again for each of the contact's own addresses. The host is cut off and
 * takes no part in the comparison.
 */
#include "ui/domain/contact_identity.h"

#include "ui/domain/ui_snapshot.h"

namespace quillon::ui {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Only the text is lowered, so the prefix must be passed in lower case.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view cut_at(std::string_view text, char c) {
  const size_t at = text.find(c);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

// "^\+?[0-9\s().-]+$"
bool looks_like_number(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || is_space(c) || c == '(' || c == ')' || c == '.' || c == '-')) return false;
  }
  return true;
}

}  // namespace

// The result points into the caller's text and is valid only as long as that is; trimmed makes a
// copy.
std::string_view trim_view(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string trimmed(std::string_view text) { return std::string(trim_view(text)); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string contact_identity(std::string_view address) {
  std::string_view text = trim_view(address);
  // The first "<...>" with something inside.
  for (size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1)) {
    const size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    if (close > open + 1) {
      text = text.substr(open + 1, close - open - 1);
      break;
    }
  }
  if (starts_with_ci(text, "sips:")) {
    text.remove_prefix(5);
  } else if (starts_with_ci(text, "sip:") || starts_with_ci(text, "tel:")) {
    text.remove_prefix(4);
  }
  text = trim_view(cut_at(cut_at(cut_at(text, '@'), ';'), '?'));
  if (looks_like_number(text)) {
    // The plus goes too, so "+49 30-12" and "493012" share the key "493012". Text of separators
    // alone, such as "()", gives an empty key.
    std::string digits;
    for (char c : text)
      if (c >= '0' && c <= '9') digits.push_back(c);
    return digits;
  }
  return ascii_lower(text);
}

bool contact_matches_address(const ContactSummary& contact, std::string_view address) {
  const std::string key = contact_identity(address);
  // Without this, an address with no usable key would match any contact entry that also reduces to
  // nothing.
  if (key.empty()) return false;
  if (!contact.number.empty() && contact_identity(contact.number) == key) return true;
  if (!contact.xmpp_jid.empty() && contact_identity(contact.xmpp_jid) == key) return true;
  for (const ContactDetail& detail : contact.details)
    if (detail.type == 0 && !detail.value.empty() && contact_identity(detail.value) == key) return true;
  return false;
}

}  // namespace quillon::ui
