#pragma once

// The two small files behind hosted team chat: the outbox of unconfirmed
// sends (so a retry reuses its client message id) and the cache of the last
// conversation list and threads. Every call runs to its end on the calling
// (UI) thread, so the operations of one store never overlap.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/platform/app_error.h"

namespace quillon::ui {

inline constexpr char kMessageOutboxInvalid[] = "Message outbox is invalid.";

struct OutboxEntry {
  std::string scope;
  std::string key;
  std::string conversation_id;
  std::string client_message_id;
  std::string body;
  std::vector<std::string> attachments;
  friend bool operator==(const OutboxEntry&, const OutboxEntry&) = default;
};

class HostedMessageOutbox {
 public:
  // support_folder: the application support folder; the file sits in it.
  explicit HostedMessageOutbox(std::string support_folder);

  // The stored entry of (scope, key), else a new one with new_client_id. The
  // key is retry_key, else the compact JSON [conversation, body, attachments].
  Result<OutboxEntry> prepare(const std::string& scope, const std::string& conversation_id, const std::string& body,
                              const std::vector<std::string>& attachments, const std::string& new_client_id,
                              const std::optional<std::string>& retry_key = std::nullopt);
  // Removes every entry of (scope, client id); rewrites the file either way.
  Status complete(const std::string& scope, const std::string& client_message_id);
  Result<std::optional<OutboxEntry>> find(const std::string& scope, const std::string& key);

  static std::string contentKey(const std::string& conversation_id, const std::string& body,
                                const std::vector<std::string>& attachments);
  const std::string& path() const { return path_; }

 private:
  Result<std::vector<OutboxEntry>> read() const;
  Status write(const std::vector<OutboxEntry>& entries) const;

  std::string folder_;
  std::string path_;
};

class HostedConversationCache {
 public:
  explicit HostedConversationCache(std::string support_folder);

  // The stored object, or none (also for an unreadable or malformed file).
  std::optional<nlohmann::json> read(const std::string& scope, const std::string& key) const;
  // A file system failure keeps the previous content and is not reported.
  void write(const std::string& scope, const std::string& key, const nlohmann::json& object) const;

  // The file of (scope, key): SHA-256 hex of the compact JSON [scope, key], ".json".
  static std::string fileName(const std::string& scope, const std::string& key);
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

}  // namespace quillon::ui
