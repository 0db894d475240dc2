// The Outlook companion's output, read as the contact import reads it: UTF-8
// text, one bounded JSON object, then its contacts. What is imported has an
// identifier under the source's prefix, the one group, and a primary phone
// that is its number; an identifier fits the import's limit.
#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/contacts/io/outlook_contacts.h"
#include "ui/domain/provisioning_payload.h"

using namespace quillon::ui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray output(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8.decode(output);
  if (utf8.hasError()) return 0;
  const auto document = parse_bounded_json(std::string_view(output.constData(), output.size()));
  if (!document || !document->is_object()) return 0;
  const MacContactsParse parsed = parseMacContactsForImport(*document, kOutlookSourcePrefix, kOutlookGroupName);
  if (parsed.data.has_value() == !parsed.error.empty()) abort();
  if (!parsed.data) return 0;
  for (const ImportedContact& contact : parsed.data->contacts) {
    const auto& id = contact.draft.import_identifier;
    const std::string prefix = kOutlookSourcePrefix;
    if (!id || id->rfind(prefix, 0) != 0 || id->size() == prefix.size()) abort();
    if (QString::fromStdString(*id).size() > kImportIdentifierMaxLength) abort();
    if (contact.group_names() != std::vector<std::string>{kOutlookGroupName}) abort();
    int primaries = 0;
    for (const ContactDetail& d : contact.draft.details) {
      if (d.primary && (++primaries > 1 || d.value != contact.number)) abort();
    }
  }
  return 0;
}
