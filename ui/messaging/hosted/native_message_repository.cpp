/*
 * Fetches one conversation's messages over the main channel and turns the JSON text of the reply
 * into entries. loadThread makes the call and walks the array, and read_entry fills one entry from
 * each object. Whatever the outcome, `done` is called once, with the whole thread or with a single
 * error.
 */
#include "ui/messaging/hosted/native_message_repository.h"

#include <nlohmann/json.hpp>

#include "ui/domain/json_fields.h"
#include "ui/platform/channel_call.h"

namespace quillon::ui {
namespace {

namespace jf = json_fields;

AppError thread_error(const std::string& detail) { return AppError::of(AppError::Kind::kFormat, detail); }

bool read_entry(const jf::Json& o, MessageEntry& e, std::string& error) {
  std::string date;
  int64_t ignored_int = 0;
  std::string ignored_text;
  // The chain stops at the first member that fails and leaves the reason in `error`. Type,
  // thumbnail and file size have no place in the entry, yet they are read so that a wrong kind
  // there fails the load too.
  if (!jf::read_int(o, "id", e.id, error) || !jf::read_string(o, "text", e.text, error) ||
      !jf::read_string(o, "remoteUser", e.sender, error) || !jf::read_string(o, "date", date, error) ||
      !jf::read_bool(o, "incoming", e.incoming, error) || !jf::read_bool(o, "delivered", e.delivered, error) ||
      !jf::read_bool(o, "read", e.read, error) || !jf::read_string(o, "imageUrl", e.image_url, error) ||
      !jf::read_string(o, "imageMimeType", e.image_mime_type, error) ||
      !jf::read_string(o, "fileUrl", e.file_url, error) || !jf::read_string(o, "fileName", e.file_name, error) ||
      !jf::read_int(o, "type", ignored_int, error) || !jf::read_string(o, "thumbnailUrl", ignored_text, error) ||
      !jf::read_int(o, "fileSize", ignored_int, error)) {
    return false;
  }
  e.date = parse_iso_date_time(date);
  // Only the UTC mark is cleared and the clock fields stay as parsed: 2026-03-10T12:00:00Z remains
  // 12:00.
  if (e.date) e.date->utc = false;
  return true;
}

}  // namespace

void NativeMessageRepository::loadThread(int64_t conversation_id, ResultCallback<std::vector<MessageEntry>> done) {
  // The reply handler holds `done` alone and never touches the repository.
  call_method(channel_, "messageThread", uikit::Value(conversation_id),
              [done = std::move(done)](Result<uikit::Value> reply) {
                if (!reply.ok()) return done(reply.error());
                std::vector<MessageEntry> thread;
                const auto* text = reply.value().get_if<std::string>();
                if (!text || text->empty()) return done(std::move(thread));
                // With `false` the parser returns a discarded value instead of throwing. That has
                // to be tested before is_array(), or bad JSON would pass for an empty thread.
                const jf::Json list = jf::Json::parse(*text, nullptr, false);
                if (list.is_discarded()) return done(thread_error("The message thread is not valid JSON."));
                if (!list.is_array()) return done(std::move(thread));
                for (const auto& element : list) {
                  if (!element.is_object()) continue;
                  MessageEntry e;
                  std::string error;
                  // One bad entry fails the whole load, and the entries read before it are
                  // dropped.
                  if (!read_entry(element, e, error)) return done(thread_error(error));
                  thread.push_back(std::move(e));
                }
                done(std::move(thread));
              });
}

}  // namespace quillon::ui
