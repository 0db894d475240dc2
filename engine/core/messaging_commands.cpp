/*
 * Answers the UI's messaging requests, JSON text in and JSON text out, and reads one conversation
 * as a JSON array. A request is first checked for the few ops that need other handling, then goes
 * to the portal usage commands, the SIP messaging runtime or the XMPP runtime. Failures in those
 * come back as an object with an "error" text. SIP commands run under messaging_mutex, and the
 * cached UI snapshot is invalidated after a command.
 */
#include <sqlite3.h>

#include <cstring>
#include <exception>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/json_text.h"
#include "storage/portal_usage.h"
#include "storage/sqlite_db.h"

namespace quillon::engine {
namespace {

std::string error_reply(const std::string& text) {
  std::string out = "{\"error\":";
  append_json_string(out, text);
  return out + "}";
}

// The request's `op` when it is a JSON object with a text `op`, else "".
// Routing reads the op itself, so a message or a buddy that merely carries
// the word is never taken for a call-handling or presence request.
std::string request_op(const char* request) {
  // Every messaging poll of the UI comes through here: the reading connection stays.
  thread_local storage::KeptConnection memory(SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, 0);
  std::string op;
  // SQLite serves as the JSON parser here. The CASE tests json_valid first because json_type
  // raises an error on malformed text; anything unsuitable gives NULL and so an empty op.
  const storage::KeptStatement stmt(memory.statement(
      ":memory:",
      "SELECT CASE WHEN json_valid(?1) AND json_type(?1,'$.op')='text' THEN json_extract(?1,'$.op') END"));
  if (stmt.get() != nullptr) {
    sqlite3_bind_text(stmt.get(), 1, request, -1, SQLITE_STATIC);
    if (sqlite3_step(stmt.get()) == SQLITE_ROW && sqlite3_column_text(stmt.get(), 0) != nullptr) {
      op = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    }
  }
  return op;
}

// Whether the request's op may be `op`: without a backslash a JSON text can
// only hold the word as it is, so most requests need no parsing at all.
bool may_be_op(const char* request, const char* op) {
  return std::strchr(request, '\\') != nullptr || std::strstr(request, op) != nullptr;
}

bool is_op(const char* request, const char* op) { return may_be_op(request, op) && request_op(request) == op; }

std::string sip_simple_reply(qv_engine& engine, const char* request) {
  std::string reply;
  // Portal usage gets the first look; an empty reply from it means the request goes on to the SIP
  // runtime.
  if (request != nullptr) reply = storage::portal_usage_command(engine.database_path, request);
  if (reply.empty()) {
    if (engine.simple_runtime && request != nullptr) {
      try {
        // The callback runs while the caller holds messaging_mutex, so what it locks must rank
        // above messaging.
        engine.simple_runtime->command(
            reply, request, [&engine](int64_t account_id) { return message_waiting_for_account(engine, account_id); },
            engine.report_url_required);
      } catch (const std::exception& e) {
        reply = error_reply(e.what());
      }
      // The UI gets JSON even when the runtime leaves the reply empty.
      if (reply.empty()) reply = error_reply("SIP messaging is unavailable");
    } else {
      reply = error_reply("SIP messaging is unavailable");
    }
  }
  return reply;
}

}  // namespace
}  // namespace quillon::engine

extern "C" {

char* qv_engine_sip_simple_command(qv_engine* engine, const char* request) {
  using namespace quillon::engine;
  try {
    // 14 is the length of "callHandling" with its two quotation marks, so a shorter request cannot
    // hold it. This branch leaves before messaging_mutex is taken and before the engine is checked
    // for null.
    if (request != nullptr && std::strlen(request) >= 14 && is_op(request, "callHandling")) {
      return qv_engine_call_handling_command(engine, request);
    }
    if (engine == nullptr) return malloc_text(error_reply("SIP messaging is unavailable"));
    std::string reply;
    {
      std::lock_guard lock(engine->messaging_mutex);
      try {
        reply = sip_simple_reply(*engine, request);
      } catch (const std::exception& e) {
        reply = error_reply(e.what());
      }
      // Done after a failed command as well, since it may have changed something before it threw.
      invalidate_ui_snapshot(*engine);
    }
    return malloc_text(reply);
  } catch (...) {
    // No exception may cross into C callers; null tells them that not even an error reply could be
    // built.
    return nullptr;
  }
}

char* qv_engine_xmpp_command(qv_engine* engine, const char* request) {
  using namespace quillon::engine;
  try {
    // Stays the reply when the engine, its XMPP runtime or the request is absent.
    std::string reply = error_reply("XMPP is unavailable on this platform");
    if (engine != nullptr && engine->xmpp_runtime && request != nullptr) {
      try {
        reply = engine->xmpp_runtime->command(request);
      } catch (const std::exception& e) {
        reply = error_reply(e.what());
      }
      // A presenceAll request refreshes SIP presence too, whether or not the XMPP part succeeded.
      // The reply remains the XMPP one; a SIP failure is only logged. The length test admits 11
      // characters or more, the length of the op.
      if (std::strlen(request) > 10 && is_op(request, "presenceAll")) {
        std::lock_guard lock(engine->messaging_mutex);
        if (engine->simple_runtime) {
          try {
            engine->simple_runtime->refresh_presence();
          } catch (const std::exception& e) {
            engine->app_log.write("APP", std::string("SIP presence refresh failed: ") + e.what());
          }
        }
      }
      invalidate_ui_snapshot(*engine);
    }
    return malloc_text(reply);
  } catch (...) {
    return nullptr;
  }
}

// Reads the thread over a read-only connection of its own, without messaging_mutex. Returns 0 on
// bad arguments or failure; an empty conversation still gives "[]", whose size with the
// terminating zero is 3, so the two can be told apart.
size_t qv_engine_copy_message_thread(qv_engine* engine, int64_t conversation_id, char* buffer, size_t capacity) {
  using namespace quillon::engine;
  if (engine == nullptr || conversation_id <= 0 || engine->database_path.empty()) return 0;
  try {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(engine->database_path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      // A failed open usually still yields a handle, which holds the message and has to be closed;
      // the message is read before that.
      set_engine_last_error(*engine, db != nullptr ? sqlite3_errmsg(db) : "Unable to open the message database.");
      sqlite3_close_v2(db);
      return 0;
    }
    sqlite3_busy_timeout(db, 3000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT Id,Text,RemoteUser,Date,Incoming,Delivered,Read,Type,coalesce(ImageUrl,''),"
                           "coalesce(ThumbnailUrl,''),coalesce(ImageMimeType,''),coalesce(FileUrl,''),"
                           "coalesce(FileName,''),coalesce(FileSize,0) FROM TextMessage WHERE MessageSummaryId=? "
                           "ORDER BY Date,Id",
                           -1, &stmt, nullptr) != SQLITE_OK) {
      set_engine_last_error(*engine, sqlite3_errmsg(db));
      sqlite3_finalize(stmt);
      sqlite3_close_v2(db);
      return 0;
    }
    sqlite3_bind_int64(stmt, 1, conversation_id);
    // The view points into SQLite's own memory and lasts only until the next step, so it is used
    // at once. The text is fetched before its byte count, which makes the count that of the UTF-8
    // form; NULL becomes an empty string.
    auto text = [stmt](int column) {
      const unsigned char* value = sqlite3_column_text(stmt, column);
      return value == nullptr ? std::string_view()
                              : std::string_view(reinterpret_cast<const char*>(value),
                                                 static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
    };
    auto flag = [stmt](int column) { return sqlite3_column_int64(stmt, column) != 0 ? "true" : "false"; };
    static const char* const kTextKeys[] = {"imageUrl", "thumbnailUrl", "imageMimeType", "fileUrl", "fileName"};
    std::string json = "[";
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      // Longer than the opening bracket means that an object is already there.
      if (json.size() > 1) json += ",";
      json += "{\"id\":" + std::to_string(sqlite3_column_int64(stmt, 0)) + ",\"text\":";
      append_json_string(json, text(1));
      json += ",\"remoteUser\":";
      append_json_string(json, text(2));
      json += ",\"date\":";
      append_json_string(json, text(3));
      json += std::string(",\"incoming\":") + flag(4) + ",\"delivered\":" + flag(5) + ",\"read\":" + flag(6) +
              ",\"type\":" + std::to_string(sqlite3_column_int(stmt, 7));
      for (int i = 0; i < 5; ++i) {
        json += std::string(",\"") + kTextKeys[i] + "\":";
        // Columns 8 to 12 of the SELECT match kTextKeys by position; a change to one needs the
        // same change to the other.
        append_json_string(json, text(8 + i));
      }
      json += ",\"fileSize\":" + std::to_string(sqlite3_column_int64(stmt, 13)) + "}";
    }
    json += "]";
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    // The loop also ends on errors such as a busy database; the rows read so far are then dropped
    // rather than passed off as the whole thread.
    if (rc != SQLITE_DONE) {
      set_engine_last_error(*engine, "Unable to read the message thread.");
      return 0;
    }
    return copy_text_out(json, buffer, capacity);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
