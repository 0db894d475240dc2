#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/contacts/io/contact_csv.h"

using namespace quillon::ui;

// A picked file is read or refused with a sentence, never both, and what is
// read has contacts whose primary phone is the one primary detail.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ContactCsvResult result = parseContactCsv(std::string_view(reinterpret_cast<const char*>(data), size));
  if (result.ok() == result.contacts.empty()) abort();
  for (const ImportedContact& contact : result.contacts) {
    int primaries = 0;
    for (const ContactDetail& d : contact.draft.details) {
      if (d.label < 0 || d.label > 8) abort();
      if (d.primary) {
        ++primaries;
        if (d.type != 0 || d.value != contact.number) abort();
      }
    }
    if (primaries > 1 || (primaries == 0 && !contact.number.empty())) abort();
  }
  return 0;
}
