/*
 * Keeps chat state as JSON on disk, with no copy in memory. Outbox operations read the whole list
 * and, unless they merely look something up, write it back whole; conversation documents get one
 * file per scope and key. Both share read_text and replace_file but treat failure differently: the
 * outbox hands its caller an error, while the cache answers with nothing or stays silent.
 */
#include "ui/messaging/hosted/hosted_message_stores.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace quillon::ui {
namespace {

using nlohmann::json;

AppError outbox_invalid() { return AppError::of(AppError::Kind::kFormat, kMessageOutboxInvalid); }

// No value means the file could not be opened; an empty file yields an empty string, which then
// fails as JSON in the callers.
std::optional<std::string> read_text(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll().toStdString();
}

// Written beside the target as ".tmp", then moved over it in one step.
bool replace_file(const std::string& folder, const std::string& path, const std::string& text) {
  if (!QDir().mkpath(QString::fromStdString(folder))) return false;
  const QString target = QString::fromStdString(path);
  const QString temporary = target + QStringLiteral(".tmp");
  QFile out(temporary);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray bytes = QByteArray::fromStdString(text);
  // QFile buffers writes, so the flush must succeed before the rename; otherwise a full disk could
  // put a cut-off file in place of a good one.
  const bool written = out.write(bytes) == bytes.size() && out.flush();
  out.close();
  if (!written) {
    QFile::remove(temporary);
    return false;
  }
  // rename(2) replaces the target atomically; QFile::rename would refuse.
  return std::rename(temporary.toLocal8Bit().constData(), target.toLocal8Bit().constData()) == 0;
}

// A missing key or a value of another type becomes an empty string, since get would throw on a
// non-string.
std::string string_of(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

HostedMessageOutbox::HostedMessageOutbox(std::string support_folder)
    : folder_(std::move(support_folder)), path_(folder_ + "/hosted-message-outbox.json") {}

std::string HostedMessageOutbox::contentKey(const std::string& conversation_id, const std::string& body,
                                            const std::vector<std::string>& attachments) {
  // JSON quoting keeps the parts apart, and attachment order counts: c1, hi and one attachment a
  // give ["c1","hi",["a"]].
  return json::array({conversation_id, body, attachments}).dump();
}

Result<std::vector<OutboxEntry>> HostedMessageOutbox::read() const {
  std::vector<OutboxEntry> entries;
  if (!QFile::exists(QString::fromStdString(path_))) return entries;
  const auto text = read_text(path_);
  if (!text) return AppError::of(AppError::Kind::kPlatform, "Unable to read the message outbox.");
  const json list = json::parse(*text, nullptr, false);
  // Text that does not parse comes back as a discarded value rather than an exception; that is no
  // array, so it ends here too.
  if (!list.is_array()) return outbox_invalid();
  for (const auto& o : list) {
    // One element that is no object rejects the whole list. prepare and complete then return
    // before writing, which leaves the file as it was.
    if (!o.is_object()) return outbox_invalid();
    OutboxEntry e{string_of(o, "scope"), string_of(o, "key"), string_of(o, "conversationId"),
                  string_of(o, "clientMessageId"), string_of(o, "body"), {}};
    if (const auto it = o.find("attachments"); it != o.end() && it->is_array()) {
      for (const auto& id : *it) {
        if (id.is_string()) e.attachments.push_back(id.get<std::string>());
      }
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

Status HostedMessageOutbox::write(const std::vector<OutboxEntry>& entries) const {
  std::string text = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) text += ",";
    // ordered_json keeps the fields in the order given here, where plain json would sort them by
    // name.
    text += nlohmann::ordered_json{{"scope", entries[i].scope},
                                   {"key", entries[i].key},
                                   {"conversationId", entries[i].conversation_id},
                                   {"clientMessageId", entries[i].client_message_id},
                                   {"body", entries[i].body},
                                   {"attachments", entries[i].attachments}}
                .dump();
  }
  text += "]";
  if (!replace_file(folder_, path_, text)) {
    return AppError::of(AppError::Kind::kPlatform, "Unable to save the message outbox.");
  }
  return Ok{};
}

Result<OutboxEntry> HostedMessageOutbox::prepare(const std::string& scope, const std::string& conversation_id,
                                                 const std::string& body, const std::vector<std::string>& attachments,
                                                 const std::string& new_client_id,
                                                 const std::optional<std::string>& retry_key) {
  auto entries = read();
  if (!entries.ok()) return entries.error();
  const std::string key = retry_key ? *retry_key : contentKey(conversation_id, body, attachments);
  for (const auto& e : entries.value()) {
    // A hit ignores new_client_id and the other arguments. If a first call stored id-1, the same
    // content prepared again with id-2 still returns id-1 until complete removes the entry.
    if (e.scope == scope && e.key == key) return e;
  }
  OutboxEntry created{scope, key, conversation_id, new_client_id, body, attachments};
  entries.value().push_back(created);
  // The entry is handed out once it is on disk, so the caller gets no new id that a later retry
  // could not find.
  if (auto written = write(entries.value()); !written.ok()) return written.error();
  return created;
}

Status HostedMessageOutbox::complete(const std::string& scope, const std::string& client_message_id) {
  auto entries = read();
  if (!entries.ok()) return entries.error();
  std::erase_if(entries.value(), [&](const OutboxEntry& e) {
    return e.scope == scope && e.client_message_id == client_message_id;
  });
  return write(entries.value());
}

Result<std::optional<OutboxEntry>> HostedMessageOutbox::find(const std::string& scope, const std::string& key) {
  auto entries = read();
  if (!entries.ok()) return entries.error();
  for (const auto& e : entries.value()) {
    if (e.scope == scope && e.key == key) return std::optional<OutboxEntry>(e);
  }
  return std::optional<OutboxEntry>();
}

HostedConversationCache::HostedConversationCache(std::string support_folder)
    : folder_(std::move(support_folder) + "/hosted-message-cache") {}

std::string HostedConversationCache::fileName(const std::string& scope, const std::string& key) {
  // Hashing gives a name of 64 hex digits plus the extension, whatever characters or length the
  // inputs have. The JSON array keeps the pairs (a, bc) and (ab, c) from hashing the same text.
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(json::array({scope, key}).dump()),
                                                     QCryptographicHash::Sha256);
  return digest.toHex().toStdString() + ".json";
}

std::optional<nlohmann::json> HostedConversationCache::read(const std::string& scope, const std::string& key) const {
  const auto text = read_text(folder_ + "/" + fileName(scope, key));
  if (!text) return std::nullopt;
  json object = json::parse(*text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  return object;
}

void HostedConversationCache::write(const std::string& scope, const std::string& key, const json& object) const {
  replace_file(folder_, folder_ + "/" + fileName(scope, key), object.dump());
}

}  // namespace quillon::ui
