#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/platform/remote_phone_book_repository.h"
#include "uikit/codec/method_codec.h"

using quillon::ui::PhoneBookJson;

// Whatever the portal answers, a phone book reply either fails with one of
// its sentences or gives contacts of this source with trimmed, distinct,
// non-empty numbers, the first of them the main one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!quillon::uikit::is_valid_utf8(text)) return 0;
  const PhoneBookJson value = PhoneBookJson::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  const auto parsed = quillon::ui::parseRemotePhoneBook(value, "src");
  if (!parsed.ok()) {
    if (parsed.error().message.rfind("Invalid phonebook ", 0) != 0) abort();
    return 0;
  }
  for (const auto& contact : parsed.value()) {
    if (contact.contact_id.rfind("src:", 0) != 0 || contact.contact_id.size() <= 4) abort();
    for (size_t i = 0; i < contact.numbers.size(); ++i) {
      const auto& n = contact.numbers[i];
      if (n.number.empty() || n.main != (i == 0)) abort();
      if (n.number.front() == ' ' || n.number.back() == ' ') abort();
      for (size_t j = 0; j < i; ++j) {
        if (contact.numbers[j].type == n.type && contact.numbers[j].number == n.number) abort();
      }
    }
  }
  return 0;
}
