/*
 * Serves the hosted chat's conversations, threads, groups and attachments from the hosted API,
 * with a cache for earlier replies and an outbox for messages not yet confirmed. Most calls start
 * with withScope(), whose key separates cache, outbox and hide markers by account. Sending has two
 * steps: an outbox entry is prepared first and removed after the server's reply or on an explicit
 * discard, so a retry can carry the same client message id. Answers come through callbacks; those
 * that find the repository gone return silently, except in the download path, which reports a
 * cancelled transfer.
 */
#include "ui/messaging/hosted/hosted_message_repository.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/hosted/hosted_chat_trace.h"
#include "ui/platform/attachment_errors.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

// Also the end test of fetchPage(): a page with fewer rows than this is taken as the last one.
constexpr int kPageSize = 200;
// The preference kind of the hide markers. deleteConversation() writes under it and hideMarker()
// and filter_hidden() read under it, so a change would make markers already stored unfindable.
constexpr char kHideKind[] = "conversation";

// A missing key and a value of another type both give the fallback. An empty string in the row
// counts as present and is returned as it is.
std::string string_of(const json& o, const char* key, std::string fallback = {}) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Reads a JSON number as an integer, cutting off fractions: 12.9 gives 12. A missing or
// non-numeric value gives 0.
int64_t truncated(const json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  const double d = it->get<double>();
  // The negated form also catches NaN, for which both comparisons are false. The bounds keep the
  // cast inside int64_t, since converting a double outside that range is undefined behaviour.
  if (!(d > -9.2e18 && d < 9.2e18)) return 0;
  return static_cast<int64_t>(d);
}

bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// Turns each run of whitespace into one space and drops it at both ends, so "  a \n b " gives "a
// b". A space is written only once another character follows, which is why none is left at the
// end.
std::string collapse_whitespace(const std::string& text) {
  std::string out;
  bool space = false;
  for (unsigned char c : text) {
    if (std::isspace(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += static_cast<char>(c);
  }
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Judges by the file name alone, ignoring case: "Photo.JPG" gives "image". Without a dot the
// entire name is looked up as the extension, so "png" counts as an image while "notes" falls
// through to "file".
std::string attachment_kind(const std::string& filename) {
  const auto dot = filename.rfind('.');
  const std::string ext = lower(dot == std::string::npos ? filename : filename.substr(dot + 1));
  static const std::set<std::string> images = {"jpg", "jpeg", "png", "gif", "webp", "heic", "heif", "bmp"};
  static const std::set<std::string> videos = {"mp4", "mov", "m4v", "webm", "mkv", "avi", "3gp"};
  static const std::set<std::string> audio = {"mp3", "wav", "m4a", "ogg", "aac", "flac"};
  if (images.count(ext)) return "image";
  if (videos.count(ext)) return "video";
  if (audio.count(ext)) return "audio";
  return "file";
}

// Makes an id fit into one path segment: a "/" inside it becomes "%2F" and can't split the request
// path.
std::string encoded(const std::string& id) { return QUrl::toPercentEncoding(QString::fromStdString(id)).toStdString(); }

// Each of the 32 hex digits carries 4 random bits from the system generator, 128 in all, so two
// messages getting the same id is practically ruled out.
std::string secure_client_id() {
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) id += kHex[QRandomGenerator::system()->bounded(16)];
  return id;
}

json rows_json(const std::vector<json>& rows) { return json(rows); }

// None for an entry without a "rows" list: that is no usable cache.
std::optional<std::vector<json>> cached_rows(const json& entry) {
  const auto it = entry.is_object() ? entry.find("rows") : entry.end();
  if (!entry.is_object() || it == entry.end() || !it->is_array()) return std::nullopt;
  std::vector<json> rows;
  // Entries that aren't objects are left out one by one; they don't make the rest of the cache
  // entry unusable.
  for (const auto& row : *it) {
    if (row.is_object()) rows.push_back(row);
  }
  return rows;
}

}  // namespace

// Matches on the code alone, the same one groupDetails() sets when it can't find the group in the
// user's list.
bool isGroupMembershipEnded(const AppError& error) { return error.code == kGroupMembershipEndedCode; }

// Builds a list entry from a row, fresh from the server or cached. Missing or mistyped fields fall
// back to defaults instead of failing, so one odd row doesn't cost the caller the rest of the
// list.
Conversation hostedConversation(const json& row, const MemberNames& names, const std::string& own_id,
                                const MemberNames& avatars) {
  Conversation c;
  c.conversation_id = string_of(row, "conversationId");
  c.kind = string_of(row, "kind", "team_direct");
  if (const auto it = row.find("participants"); it != row.end() && it->is_array()) {
    for (const auto& p : *it) {
      if (p.is_string()) c.participants.push_back(p.get<std::string>());
    }
  }
  // A direct chat takes the picture of the first participant who isn't the user and has one.
  // Groups get no picture here.
  if (!c.isGroup()) {
    for (const auto& p : c.participants) {
      const auto a = avatars.find(p);
      if (p != own_id && a != avatars.end() && !a->second.empty()) {
        c.avatar_url = a->second;
        break;
      }
    }
  }
  // The title is the row's own unless blank, then "Group" for a group, then the name of the first
  // participant found in the name map. "Conversation" stays when no participant is known.
  const std::string title = string_of(row, "title");
  if (!blank(title)) {
    c.title = title;
  } else if (c.isGroup()) {
    c.title = "Group";
  } else {
    c.title = "Conversation";
    for (const auto& p : c.participants) {
      if (const auto n = names.find(p); n != names.end()) {
        c.title = n->second;
        break;
      }
    }
  }
  c.latest_sequence = truncated(row, "latestSequence");
  c.last_read_sequence = truncated(row, "lastReadSequence");
  c.unread = truncated(row, "unread");
  // The preview is squeezed onto one line. The kind is set only for a message of type "attachment"
  // and comes from the file name's extension, not from a content type.
  if (const auto last = row.find("lastMessage"); last != row.end() && last->is_object()) {
    c.last_message_preview = collapse_whitespace(string_of(*last, "body"));
    if (string_of(*last, "type") == "attachment") c.last_message_kind = attachment_kind(string_of(*last, "filename"));
  }
  return c;
}

// Builds a thread entry from a server or cached row. An empty own_id makes the entry outgoing
// whoever the sender is, which sendPrepared() uses for the reply to a message just sent.
MessageEntry hostedMessageEntry(const json& row, const std::string& own_id) {
  MessageEntry e;
  const std::string sender_id = string_of(row, "senderExtensionId");
  bool first = true;
  if (const auto it = row.find("attachments"); it != row.end() && it->is_array()) {
    for (const auto& a : *it) {
      if (!a.is_object()) continue;
      e.attachments.emplace_back(string_of(a, "attachmentId"), string_of(a, "filename", "Attachment"),
                                 string_of(a, "contentType", "application/octet-stream"), truncated(a, "byteSize"));
      // The single-file fields mirror the first usable attachment and stay empty where the row has
      // no value, while the attachment list gets "Attachment" and a general content type instead.
      // file_url holds the attachment's id here, not a URL.
      if (first) {
        e.image_mime_type = string_of(a, "contentType");
        e.file_url = string_of(a, "attachmentId");
        e.file_name = string_of(a, "filename");
        first = false;
      }
    }
  }
  e.id = truncated(row, "sequence");
  e.text = string_of(row, "body");
  // Read from the inside out: the display name, else the extension, else the sender's id. Only a
  // missing or non-text field falls through; an empty display name is kept.
  e.sender = string_of(row, "senderDisplayName", string_of(row, "senderExtension", sender_id));
  if (const auto at = row.find("createdAt"); at != row.end() && at->is_string()) {
    e.date = parse_iso_date_time(at->get<std::string>());
    // Held as a local time, so days and times read as the user lives them.
    if (e.date) e.date->utc = false;
  }
  e.incoming = !own_id.empty() && own_id != sender_id;
  e.delivered = true;
  e.read = true;
  return e;
}

// The directory may be null; names, pictures and team lists are then simply empty. Without an
// attachment cache passed in, the repository creates its own, so attachment_cache_ is set from the
// start.
HostedMessageRepository::HostedMessageRepository(HostedApiClient& api, NativeHostedDirectoryRepository* directory,
                                                 HostedMessageOutbox& outbox, HostedConversationCache& cache,
                                                 DesktopListPreferences list_preferences, QObject* parent,
                                                 std::unique_ptr<MessageAttachmentCache> attachment_cache)
    : QObject(parent),
      api_(api),
      directory_(directory),
      outbox_(outbox),
      cache_(cache),
      list_preferences_(list_preferences),
      client_ids_(secure_client_id),
      attachment_cache_(attachment_cache ? std::move(attachment_cache) : std::make_unique<MessageAttachmentCache>()) {
}

HostedMessageRepository::~HostedMessageRepository() = default;

// A change to conversations sends both signals, a change to presence only membershipChanged().
// Other tables send nothing.
void HostedMessageRepository::realtimeChange(const QString& table) {
  if (table == QLatin1String("rt_conversations")) emit conversationChanged();
  if (table == QLatin1String("rt_conversations") || table == QLatin1String("rt_presence")) emit membershipChanged();
}

// Turns the active profile into a Scope. Having no profile is not an error: the callback then gets
// a Scope without one, and methods that need an account test for it themselves, as sendPrepared()
// and leaveGroup() do. The key joins API address and extension id with "|", so the same extension
// id on two servers stays apart.
void HostedMessageRepository::withScope(std::function<void(Result<Scope>)> next) {
  api_.activeProfile([next = std::move(next)](Result<std::optional<HostedProfile>> active) {
    if (!active.ok()) return next(active.error());
    Scope s;
    if (active.value()) {
      s.profile = active.value();
      s.own_id = s.profile->extension_id;
      s.scope = s.profile->api_url + "|" + s.profile->extension_id;
    }
    next(std::move(s));
  });
}

// Gives two maps by extension id, one of names and one of pictures. A missing directory or a
// failed read gives empty maps rather than an error, because a chat can be shown without them
// under its fallback title.
void HostedMessageRepository::memberMaps(std::function<void(MemberNames, MemberNames)> next) {
  if (!directory_) return next({}, {});
  directory_->directory(false, [next = std::move(next)](Result<std::vector<TeamMember>> members) {
    MemberNames names, avatars;
    if (members.ok()) {
      for (const auto& m : members.value()) {
        // A member without a display name is listed under the extension. Pictures are stored only
        // when there is one, so a lookup that fails means no picture.
        names[m.extension_id] = m.display_name.empty() ? m.extension : m.display_name;
        if (!m.avatar_url.empty()) avatars[m.extension_id] = m.avatar_url;
      }
    }
    next(std::move(names), std::move(avatars));
  });
}

// A failed read counts as no marker: in doubt, messages are shown rather than hidden.
void HostedMessageRepository::hideMarker(const std::string& scope, const std::string& conversation_id,
                                         std::function<void(std::optional<int64_t>)> next) {
  list_preferences_.read(scope, kHideKind, conversation_id,
                         [next = std::move(next)](Result<std::optional<int64_t>> marker) {
                           next(marker.ok() ? marker.value() : std::nullopt);
                         });
}

namespace {

// The hide markers are read one after another; the list keeps the reply's order.
void filter_hidden(DesktopListPreferences preferences, std::string scope,
                   std::shared_ptr<std::vector<Conversation>> list, size_t at, std::vector<Conversation> shown,
                   ResultCallback<std::vector<Conversation>> done) {
  // Each read's callback starts the next with at + 1, and the call one past the last index
  // delivers the result. An empty list therefore answers at once without reading a marker.
  if (at == list->size()) return done(std::move(shown));
  const std::string id = (*list)[at].conversation_id;
  preferences.read(scope, kHideKind, id,
                   [preferences, scope, list, at, shown = std::move(shown),
                    done = std::move(done)](Result<std::optional<int64_t>> marker) mutable {
                     const Conversation& c = (*list)[at];
                     // A conversation hidden at sequence 40 stays away while its latest is 40 and
                     // returns at 41. Without a marker, or when reading it failed, the
                     // conversation is shown.
                     if (!marker.ok() || !marker.value() || c.latest_sequence > *marker.value()) shown.push_back(c);
                     filter_hidden(preferences, std::move(scope), list, at + 1, std::move(shown), std::move(done));
                   });
}

}  // namespace

void HostedMessageRepository::visibleConversations(const std::string& scope, std::vector<Conversation> list,
                                                   ResultCallback<std::vector<Conversation>> done) {
  // The list is shared by the whole chain of callbacks, so each step passes on a pointer and not
  // another copy of it.
  filter_hidden(list_preferences_, scope, std::make_shared<std::vector<Conversation>>(std::move(list)), 0, {},
                std::move(done));
}

// Asks in turn for the profile, the server's list, the names and pictures, and last the hide
// markers. A failure in the first two ends the call with an error; trouble with the other two only
// makes the result plainer.
void HostedMessageRepository::conversations(ResultCallback<std::vector<Conversation>> done) {
  withScope([this, guard = QPointer(this), done = std::move(done)](Result<Scope> scope) mutable {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    api_.get("/conversations", [this, guard, scope = scope.value(), done = std::move(done)](JsonResult reply) mutable {
      if (!guard) return;
      if (!reply.ok()) return done(reply.error());
      auto rows = HostedApiClient::unwrapList(reply.value());
      memberMaps([this, guard, scope, rows = std::move(rows), done = std::move(done)](MemberNames names,
                                                                                     MemberNames avatars) mutable {
        if (!guard) return;
        // The raw rows are stored before hidden conversations are filtered out, so a cached read
        // applies the markers as they stand at that time. The names go along because
        // cachedConversations() takes its titles from them.
        cache_.write(scope.scope, "conversations", json{{"rows", rows_json(rows)}, {"names", names}});
        std::vector<Conversation> list;
        for (const auto& row : rows) list.push_back(hostedConversation(row, names, scope.own_id, avatars));
        visibleConversations(scope.scope, std::move(list), std::move(done));
      });
    });
  });
}

void HostedMessageRepository::cachedConversations(ResultCallback<std::optional<std::vector<Conversation>>> done) {
  withScope([this, guard = QPointer(this), done = std::move(done)](Result<Scope> scope) mutable {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    const auto entry = cache_.read(scope.value().scope, "conversations");
    // No value means that nothing is cached for this account. That differs from an empty list,
    // which is a cached reply with no visible conversations.
    if (!entry) return done(std::optional<std::vector<Conversation>>());
    const auto names_it = entry->find("names");
    const auto rows_it = entry->find("rows");
    // Names and rows are written together, so an entry lacking either is reported as an error and
    // not shown as a partial list.
    if (names_it == entry->end() || !names_it->is_object() || rows_it == entry->end() || !rows_it->is_array()) {
      return done(format_error("Cached conversations are invalid."));
    }
    MemberNames names;
    for (const auto& [id, name] : names_it->items()) {
      if (name.is_string()) names[id] = name.get<std::string>();
    }
    // Names come from the cache entry and only pictures from the directory, since the entry stores
    // none. The directory's names are ignored here.
    memberMaps([this, guard, scope = scope.value(), rows = cached_rows(*entry).value_or(std::vector<json>{}), names,
                done = std::move(done)](MemberNames, MemberNames avatars) mutable {
      if (!guard) return;
      std::vector<Conversation> list;
      for (const auto& row : rows) list.push_back(hostedConversation(row, names, scope.own_id, avatars));
      visibleConversations(scope.scope, std::move(list), [done = std::move(done)](auto shown) {
        if (!shown.ok()) return done(shown.error());
        done(std::optional<std::vector<Conversation>>(std::move(shown.value())));
      });
    });
  });
}

// Collects a thread in rows, asking for what follows the highest sequence seen so far. With 200
// rows a page, messages numbered 1 to 450 take three requests, after 0, 200 and 400, and the third
// brings 50. Messages 1 to 400 also take three, the last one coming back empty. The shared vector
// carries the rows from one step to the next.
void HostedMessageRepository::fetchPage(std::string path_base, int64_t cursor,
                                        std::shared_ptr<std::vector<json>> rows, std::function<void(Result<Ok>)> done) {
  const std::string path = path_base + "?afterSequence=" + std::to_string(cursor) + "&limit=" + std::to_string(kPageSize);
  api_.get(path, [this, guard = QPointer(this), path_base = std::move(path_base), cursor, rows,
                  done = std::move(done)](JsonResult reply) mutable {
    if (!guard) return;
    if (!reply.ok()) return done(reply.error());
    const auto page = HostedApiClient::unwrapList(reply.value());
    int64_t highest = cursor;
    for (const auto& row : page) {
      rows->push_back(row);
      // The maximum is taken over the page, so the rows needn't arrive in order for the next
      // request to start in the right place.
      highest = std::max(highest, truncated(row, "sequence"));
    }
    if (page.size() < static_cast<size_t>(kPageSize)) return done(Ok{});
    // A full page that doesn't raise the cursor would be requested again without end, so it stops
    // as an error.
    if (highest <= cursor) return done(format_error(kHistoryCursorStuck));
    fetchPage(std::move(path_base), highest, rows, std::move(done));
  });
}

namespace {

// One entry per sequence, the later row winning, oldest first; only those
// above the hide marker.
std::vector<MessageEntry> visible_thread(const std::vector<json>& rows, const std::string& own_id,
                                         std::optional<int64_t> marker) {
  // The map's ordering by sequence gives both the order and the uniqueness of the result. Rows
  // without a usable sequence read as 0 and so fold into a single entry.
  std::map<int64_t, MessageEntry> by_id;
  for (const auto& row : rows) {
    auto e = hostedMessageEntry(row, own_id);
    by_id[e.id] = std::move(e);
  }
  std::vector<MessageEntry> out;
  for (auto& [id, e] : by_id) {
    // The marker's own sequence stays hidden too: with a marker of 12, the first message that can
    // appear is 13.
    if (!marker || id > *marker) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

// Reads the thread from the start on each call, not just what is new. The cache is written once
// all pages are in, so a failure halfway leaves the earlier cached thread as it was.
void HostedMessageRepository::loadConversation(const std::string& conversation_id,
                                               ResultCallback<std::vector<MessageEntry>> done) {
  withScope([this, guard = QPointer(this), conversation_id, done = std::move(done)](Result<Scope> scope) mutable {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    auto rows = std::make_shared<std::vector<json>>();
    fetchPage("/conversations/" + encoded(conversation_id) + "/messages", 0, rows,
              [this, guard, scope = scope.value(), conversation_id, rows, done = std::move(done)](Result<Ok> r) mutable {
                if (!guard) return;
                if (!r.ok()) return done(r.error());
                // Messages at or below the hide marker are stored as well; cachedConversation()
                // filters them again on reading.
                cache_.write(scope.scope, conversation_id, json{{"rows", rows_json(*rows)}});
                hideMarker(scope.scope, conversation_id,
                           [rows, own = scope.own_id, done = std::move(done)](std::optional<int64_t> marker) {
                             done(visible_thread(*rows, own, marker));
                           });
              });
  });
}

// Gives one of three answers: no value when the thread isn't in the cache, an error when the entry
// has no list of rows, or else the visible messages, possibly none.
void HostedMessageRepository::cachedConversation(const std::string& conversation_id,
                                                 ResultCallback<std::optional<std::vector<MessageEntry>>> done) {
  withScope([this, guard = QPointer(this), conversation_id, done = std::move(done)](Result<Scope> scope) mutable {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    const auto entry = cache_.read(scope.value().scope, conversation_id);
    if (!entry) return done(std::optional<std::vector<MessageEntry>>());
    auto rows = cached_rows(*entry);
    if (!rows) return done(format_error("The cached thread holds no rows."));
    hideMarker(scope.value().scope, conversation_id,
               [rows = std::move(*rows), own = scope.value().own_id, done = std::move(done)](auto marker) {
                 done(std::optional<std::vector<MessageEntry>>(visible_thread(rows, own, marker)));
               });
  });
}

// Tells the server alone. The cached list isn't touched, so the unread count stored there stays as
// it was until the list is written anew.
void HostedMessageRepository::markRead(const std::string& conversation_id, int64_t sequence, ResultCallback<Ok> done) {
  api_.put("/conversations/" + encoded(conversation_id) + "/read", json{{"sequence", sequence}},
           [done = std::move(done)](JsonResult reply) {
             if (!reply.ok()) return done(reply.error());
             done(Ok{});
           });
}

// The outbox entry is made before anything goes out, so a failed request leaves the message there,
// where discardPending() can find it by its content.
void HostedMessageRepository::send(const std::string& conversation_id, const std::string& body,
                                   ResultCallback<MessageEntry> done) {
  withScope([this, guard = QPointer(this), conversation_id, body, done = std::move(done)](Result<Scope> scope) mutable {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    auto entry = outbox_.prepare(scope.value().scope, conversation_id, body, {}, client_ids_());
    if (!entry.ok()) return done(entry.error());
    sendPrepared(entry.value(), std::move(done));
  });
}

// Sends an entry that is already in the outbox, from send(), from finished uploads or from an
// earlier attempt. When the request fails the entry stays, and another attempt with it carries the
// same client message id.
void HostedMessageRepository::sendPrepared(const OutboxEntry& entry, ResultCallback<MessageEntry> done) {
  withScope([this, guard = QPointer(this), entry, done = std::move(done)](Result<Scope> scope) mutable {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    // The scope is read again because the account may have changed since the entry was made. A
    // message written under one account must not go out under another.
    if (scope.value().scope != entry.scope || !scope.value().profile) {
      return done(AppError::of(AppError::Kind::kOther, kMessagingAccountChanged));
    }
    // Sent to the profile just checked, not to whichever is active later.
    api_.postForProfile(*scope.value().profile, "/conversations/" + encoded(entry.conversation_id) + "/messages",
                        json{{"clientMessageId", entry.client_message_id},
                             {"body", entry.body},
                             {"attachments", entry.attachments}},
                        [this, guard, entry, done = std::move(done)](JsonResult reply) {
                          if (!guard) return;
                          if (!reply.ok()) return done(reply.error());
                          if (!reply.value().is_object()) return done(format_error(kHostedSendInvalid));
                          // Only a well-formed reply clears the entry. After an error or an
                          // unreadable reply it can't be told whether the message got through, so
                          // the entry is kept.
                          if (auto removed = outbox_.complete(entry.scope, entry.client_message_id); !removed.ok()) {
                            return done(removed.error());
                          }
                          // The empty own id marks the returned entry as outgoing.
                          done(hostedMessageEntry(reply.value(), ""));
                        });
  });
}

// The caller knows the text but not the client message id, so the entry is looked up by
// conversation and body, with no attachments. Finding none counts as success, which lets the call
// be repeated.
void HostedMessageRepository::discardPending(const std::string& conversation_id, const std::string& body,
                                             ResultCallback<Ok> done) {
  withScope([this, guard = QPointer(this), conversation_id, body, done = std::move(done)](Result<Scope> scope) {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    auto found = outbox_.find(scope.value().scope, HostedMessageOutbox::contentKey(conversation_id, body, {}));
    if (!found.ok()) return done(found.error());
    if (!found.value()) return done(Ok{});
    done(outbox_.complete(scope.value().scope, found.value()->client_message_id));
  });
}

// Looks the group up in a freshly loaded list from conversations(). An id that isn't there, or
// that belongs to a direct chat, gives the error isGroupMembershipEnded() recognises. The members
// are then filled in from the team directory.
void HostedMessageRepository::groupDetails(const std::string& conversation_id, ResultCallback<GroupChatDetails> done) {
  conversations([this, guard = QPointer(this), conversation_id, done = std::move(done)](auto list) mutable {
    if (!guard) return;
    if (!list.ok()) return done(list.error());
    const auto& all = list.value();
    const auto it = std::find_if(all.begin(), all.end(), [&](const Conversation& c) {
      return c.conversation_id == conversation_id && c.isGroup();
    });
    if (it == all.end()) {
      return done(AppError::platform(kGroupMembershipEndedCode, "You are no longer a member of this group."));
    }
    // The conversation is copied into the callback because the list it was found in ends with the
    // current one.
    withScope([this, guard, conversation = *it, done = std::move(done)](Result<Scope> scope) mutable {
      if (!guard) return;
      if (!scope.ok()) return done(scope.error());
      auto with_members = [conversation, scope = scope.value(), done = std::move(done)](
                              Result<std::vector<TeamMember>> members) {
        if (!members.ok()) return done(members.error());
        std::map<std::string, TeamMember> index;
        for (const auto& m : members.value()) index[m.extension_id] = m;
        // The user's own profile replaces the directory's entry or fills in for a missing one, so
        // the user is shown by name even if the directory leaves them out.
        if (scope.profile) {
          TeamMember self;
          self.extension_id = scope.profile->extension_id;
          self.extension = scope.profile->extension;
          self.display_name = scope.profile->display_name;
          index[self.extension_id] = self;
        }
        GroupChatDetails details{conversation, {}, scope.own_id};
        for (const auto& p : conversation.participants) {
          if (const auto m = index.find(p); m != index.end()) {
            details.members.push_back(m->second);
          } else {
            // A participant the directory doesn't know keeps their place under a general name, so
            // the member list has the same length and order as the participant list.
            TeamMember unknown;
            unknown.extension_id = p;
            unknown.display_name = "Team member";
            details.members.push_back(unknown);
          }
        }
        done(std::move(details));
      };
      // Without a directory the group still opens: the user appears by name and the others as
      // "Team member".
      if (!directory_) return with_members(std::vector<TeamMember>());
      directory_->directory(false, std::move(with_members));
    });
  });
}

// The conversation is built from the server's reply and not from the request, so its id is the
// server's own. Only names are passed on from the directory; its pictures are not used here.
void HostedMessageRepository::ensureDirect(const std::string& extension_id, ResultCallback<Conversation> done) {
  api_.post("/conversations", json{{"kind", "team_direct"}, {"members", json::array({extension_id})}},
            [this, guard = QPointer(this), done = std::move(done)](JsonResult reply) mutable {
              if (!guard) return;
              if (!reply.ok()) return done(reply.error());
              if (!reply.value().is_object()) return done(format_error(kHostedConversationInvalid));
              memberMaps([row = reply.value(), done = std::move(done)](MemberNames names, MemberNames) {
                done(hostedConversation(row, names));
              });
            });
}

// Nothing is deleted on the server. The latest known sequence is stored as this account's hide
// marker: with 57, the conversation leaves the list and its messages up to 57 leave the thread,
// and a message 58 brings it back showing just what is new.
void HostedMessageRepository::deleteConversation(const Conversation& conversation, ResultCallback<Ok> done) {
  withScope([this, guard = QPointer(this), conversation, done = std::move(done)](Result<Scope> scope) mutable {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    list_preferences_.write(scope.value().scope, kHideKind, conversation.conversation_id, conversation.latest_sequence,
                            std::move(done));
  });
}

// Exchanges an attachment id for a URL. A reply without one is an error, so a successful answer is
// never an empty string.
void HostedMessageRepository::attachmentUrl(const std::string& attachment_id, ResultCallback<std::string> done) {
  api_.get("/attachments/" + encoded(attachment_id) + "/url", [done = std::move(done)](JsonResult reply) {
    if (!reply.ok()) return done(reply.error());
    const std::string url = reply.value().is_object() ? string_of(reply.value(), "url") : std::string();
    if (url.empty()) return done(format_error(kAttachmentUrlUnavailable));
    done(url);
  });
}

// Adds up the conversations that conversations() shows, so hidden ones don't count until something
// new arrives in them.
void HostedMessageRepository::unreadCount(ResultCallback<int64_t> done) {
  withScope([this, guard = QPointer(this), done = std::move(done)](Result<Scope> scope) mutable {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    // Without a hosted profile there is nothing unread (not a failure that keeps an old count).
    if (!scope.value().profile) return done(int64_t{0});
    conversations([done = std::move(done)](Result<std::vector<Conversation>> list) {
      if (!list.ok()) return done(list.error());
      int64_t sum = 0;
      // A negative count is taken as 0 so that it can't offset another chat: 3, -1 and 2 give 5.
      for (const auto& c : list.value()) sum += std::max<int64_t>(0, c.unread);
      traceHostedChat("unread", std::to_string(sum));
      done(sum);
    });
  });
}

// Group chats.

namespace {

// Without empties and duplicates (first kept) and without those in `drop`.
std::vector<std::string> cleaned_ids(const std::vector<std::string>& ids, const std::set<std::string>& drop) {
  std::vector<std::string> out;
  // Starting with the unwanted ids lets a single insert test reject them and the duplicates alike:
  // "7", "", "9", "7" with "9" in drop leaves just "7".
  std::set<std::string> seen = drop;
  for (const auto& id : ids) {
    if (id.empty() || !seen.insert(id).second) continue;
    out.push_back(id);
  }
  return out;
}

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(a, b - a + 1);
}

// Counts UTF-16 units, not bytes: "é" is 1 although it takes two bytes in UTF-8, while an emoji
// outside the basic plane is 2.
size_t character_count(const std::string& s) { return static_cast<size_t>(QString::fromStdString(s).size()); }

// Keeps success or failure and drops the reply's body, for requests whose answer isn't read.
Result<Ok> ok_of(const JsonResult& reply) {
  if (!reply.ok()) return reply.error();
  return Ok{};
}

}  // namespace

void HostedMessageRepository::createGroup(const std::string& title, const std::vector<std::string>& extension_ids,
                                          ResultCallback<Conversation> done) {
  withScope([this, guard = QPointer(this), title, extension_ids, done = std::move(done)](Result<Scope> scope) mutable {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    const std::string own = scope.value().own_id;
    // The user is taken out of the list and so doesn't count towards the member limit. Empty and
    // repeated ids are gone before the limits are tested.
    const auto members = cleaned_ids(extension_ids, {own});
    const std::string name = trimmed(title);
    // The tests run on the trimmed title and the cleaned list, so a title of spaces or a group of
    // only the user is refused before any request.
    if (name.empty() || character_count(name) > static_cast<size_t>(kGroupTitleLimit) || members.empty() ||
        members.size() > static_cast<size_t>(kGroupMemberLimit)) {
      return done(format_error(kGroupInputInvalid));
    }
    api_.post("/conversations", json{{"kind", "team_group"}, {"title", name}, {"members", members}},
              [this, guard, own, members, done = std::move(done)](JsonResult reply) mutable {
                if (!guard) return;
                if (!reply.ok()) return done(reply.error());
                if (!reply.value().is_object()) return done(format_error(kHostedConversationInvalid));
                json row = reply.value();
                // The participants are set from the request, with the user first, in place of
                // whatever the reply lists. The new group can then be shown with its members at
                // once.
                json participants = json::array({own});
                for (const auto& m : members) participants.push_back(m);
                row["participants"] = participants;
                memberMaps([row, own, done = std::move(done)](MemberNames names, MemberNames avatars) {
                  done(hostedConversation(row, names, own, avatars));
                });
              });
  });
}

// Loads the group's current participants first, because both the duplicate test and the size limit
// depend on them. A group the user is no longer in ends here with the error from groupDetails().
void HostedMessageRepository::addGroupMembers(const std::string& conversation_id,
                                              const std::vector<std::string>& extension_ids, ResultCallback<Ok> done) {
  groupDetails(conversation_id, [this, guard = QPointer(this), conversation_id, extension_ids,
                                 done = std::move(done)](Result<GroupChatDetails> details) mutable {
    if (!guard) return;
    if (!details.ok()) return done(details.error());
    const auto& participants = details.value().conversation.participants;
    const auto added = cleaned_ids(extension_ids, std::set<std::string>(participants.begin(), participants.end()));
    // When everyone asked for is already in the group, the call succeeds without a request.
    if (added.empty()) return done(Ok{});
    // Present and new members count together, and only truly new ones are in added, so naming an
    // existing member again can't fill the group.
    if (participants.size() + added.size() > static_cast<size_t>(kGroupParticipantLimit)) {
      return done(format_error(kGroupFull));
    }
    api_.post("/conversations/" + encoded(conversation_id) + "/participants", json{{"members", added}},
              [done = std::move(done)](JsonResult reply) { done(ok_of(reply)); });
  });
}

// Also the last step of leaveGroup(), which passes the user's own id.
void HostedMessageRepository::removeGroupMember(const std::string& conversation_id, const std::string& extension_id,
                                                ResultCallback<Ok> done) {
  api_.del("/conversations/" + encoded(conversation_id) + "/participants/" + encoded(extension_id),
           [done = std::move(done)](JsonResult reply) { done(ok_of(reply)); });
}

void HostedMessageRepository::leaveGroup(const std::string& conversation_id, ResultCallback<Ok> done) {
  withScope([this, guard = QPointer(this), conversation_id, done = std::move(done)](Result<Scope> scope) mutable {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    // Without an active profile the own id is empty, and the request path would end without naming
    // a participant.
    if (scope.value().own_id.empty()) return done(AppError::of(AppError::Kind::kOther, kNoMessagingAccount));
    removeGroupMember(conversation_id, scope.value().own_id, std::move(done));
  });
}

// Having no directory gives an empty list and not an error, unlike a directory that fails to read.
void HostedMessageRepository::teamMembers(ResultCallback<std::vector<TeamMember>> done) {
  if (!directory_) return done(std::vector<TeamMember>());
  directory_->directory(false, std::move(done));
}

void HostedMessageRepository::eligibleGroupMembers(const std::string& conversation_id,
                                                   ResultCallback<std::vector<TeamMember>> done) {
  groupDetails(conversation_id, [this, guard = QPointer(this), done = std::move(done)](
                                    Result<GroupChatDetails> details) mutable {
    if (!guard) return;
    if (!details.ok()) return done(details.error());
    const auto& p = details.value().conversation.participants;
    // Copied into a set of its own because the details end with this callback, while the member
    // list may arrive later.
    const std::set<std::string> in_group(p.begin(), p.end());
    teamMembers([in_group, done = std::move(done)](Result<std::vector<TeamMember>> members) {
      if (!members.ok()) return done(members.error());
      std::vector<TeamMember> out;
      for (const auto& m : members.value()) {
        if (!in_group.count(m.extension_id)) out.push_back(m);
      }
      done(std::move(out));
    });
  });
}

// Attachments.

std::string attachmentRetryKey(const std::string& conversation_id, const std::string& body,
                               const std::vector<AttachmentDraft>& drafts) {
  // The JSON quoting keeps the parts apart, so texts can't run together into the key of another
  // message. Changing a draft's path, name, size or type gives a different key, and so does
  // changing the order of the drafts.
  json key = json::array({conversation_id, body});
  for (const auto& d : drafts) key.push_back(json::array({d.path, d.filename, d.byte_size, d.content_type}));
  return key.dump();
}

// Tests all drafts before the first request, so one unsuitable file stops the message with nothing
// uploaded. Then the outbox decides: an entry with the same content is sent again as it is,
// otherwise the files go up one after another through uploadFrom().
void HostedMessageRepository::sendAttachments(const std::string& conversation_id, const std::string& body,
                                              const std::vector<AttachmentDraft>& drafts,
                                              std::shared_ptr<TransferCancellation> token, Progress progress,
                                              std::function<void(Result<MessageEntry>)> done) {
  if (drafts.empty() || drafts.size() > static_cast<size_t>(kAttachmentCountLimit)) {
    return done(format_error(kAttachmentCountInvalid));
  }
  for (const auto& d : drafts) {
    if (d.byte_size > kAttachmentSizeLimit) return done(attachment_size_error(kAttachmentSizeLimit, d.filename));
    if (d.byte_size < 1) return done(AppError::of(AppError::Kind::kFormat, d.filename + ": the file is empty."));
  }
  // From here on there is a token, so the later steps can ask it without testing for null.
  if (!token) token = TransferCancellation::make();
  if (token->cancelled()) return done(transfer_cancelled_error());
  withScope([this, guard = QPointer(this), conversation_id, body, drafts, token, progress,
             done = std::move(done)](Result<Scope> scope) mutable {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    const std::string key = attachmentRetryKey(conversation_id, body, drafts);
    // uploadFrom() stores an entry under this key only after the last file, so finding one means
    // that no upload is left to do.
    auto found = outbox_.find(scope.value().scope, key);
    if (!found.ok()) return done(found.error());
    if (found.value()) {
      // Every file went up on an earlier attempt: send that entry again.
      if (progress) progress(1.0);
      return sendPrepared(*found.value(), std::move(done));
    }
    uploadFrom(0, std::make_shared<std::vector<std::string>>(), scope.value(), conversation_id, body, drafts, key,
               token, progress, std::move(done));
  });
}

// Handles one file per call and then calls itself for the next: announce the file, upload it to
// the URL from the reply, add its id to ids. Once index reaches the number of drafts, the message
// is prepared and sent. A failure or a cancel before that leaves no outbox entry, so a retry
// starts again with the first file.
void HostedMessageRepository::uploadFrom(size_t index, std::shared_ptr<std::vector<std::string>> ids, Scope scope,
                                         std::string conversation_id, std::string body,
                                         std::vector<AttachmentDraft> drafts, std::string key,
                                         std::shared_ptr<TransferCancellation> token, Progress progress,
                                         std::function<void(Result<MessageEntry>)> done) {
  // Tested before each file and once more before the message. After that sendPrepared() takes no
  // token, so cancelling no longer holds the message back.
  if (token->cancelled()) return done(transfer_cancelled_error());
  if (index == drafts.size()) {
    auto entry = outbox_.prepare(scope.scope, conversation_id, body, *ids, client_ids_(), key);
    if (!entry.ok()) return done(entry.error());
    return sendPrepared(entry.value(), std::move(done));
  }
  // Copied because drafts is moved into the callback within the same call that builds the request
  // from these fields.
  const AttachmentDraft draft = drafts[index];
  api_.post("/attachments",
            json{{"filename", draft.filename}, {"contentType", draft.content_type}, {"byteSize", draft.byte_size}},
            [this, guard = QPointer(this), index, ids, scope = std::move(scope), conversation_id = std::move(conversation_id),
             body = std::move(body), drafts = std::move(drafts), key = std::move(key), token, progress, draft,
             done = std::move(done)](JsonResult reply) mutable {
              if (!guard) return;
              if (!reply.ok()) return done(reply.error());
              const json& r = reply.value();
              const auto id = r.is_object() ? r.find("attachmentId") : r.end();
              const auto url = r.is_object() ? r.find("uploadUrl") : r.end();
              // A usable reply needs both the id and the upload URL as text. The conditions run
              // left to right, so neither iterator is read before it is known to point at
              // something.
              if (!r.is_object() || id == r.end() || !id->is_string() || url == r.end() || !url->is_string()) {
                return done(format_error(kAttachmentUploadInvalid));
              }
              // A content type in the reply takes precedence over the draft's for the upload.
              const std::string type = string_of(r, "contentType", draft.content_type);
              const double n = static_cast<double>(drafts.size());
              // Maps one file's progress from 0 to 1 onto its share of the whole: halfway through
              // the second of four files gives (1 + 0.5) / 4 = 0.375. Files count equally,
              // whatever their size.
              auto file_progress = [progress, index, n](double f) {
                if (progress) progress((static_cast<double>(index) + f) / n);
              };
              transfer_.upload(url->get<std::string>(), draft, type, token, file_progress,
                               [this, guard, index, ids, scope = std::move(scope), conversation_id = std::move(conversation_id),
                                body = std::move(body), drafts = std::move(drafts), key = std::move(key), token, progress,
                                attachment_id = id->get<std::string>(), done = std::move(done)](Status uploaded) mutable {
                                 if (!guard) return;
                                 if (!uploaded.ok()) return done(uploaded.error());
                                 // Moves the progress to the end of this file's share, whatever
                                 // the upload last reported: 0.5 after the second of four.
                                 if (progress) progress(static_cast<double>(index + 1) / static_cast<double>(drafts.size()));
                                 ids->push_back(attachment_id);
                                 uploadFrom(index + 1, ids, std::move(scope), std::move(conversation_id), std::move(body),
                                            std::move(drafts), std::move(key), token, progress, std::move(done));
                               });
            });
}

// The key is rebuilt from the arguments, so body and drafts must be the same, and in the same
// order, as when sending. Only the outbox entry goes; files already uploaded aren't touched.
void HostedMessageRepository::discardPendingAttachments(const std::string& conversation_id, const std::string& body,
                                                        const std::vector<AttachmentDraft>& drafts,
                                                        ResultCallback<Ok> done) {
  withScope([this, guard = QPointer(this), key = attachmentRetryKey(conversation_id, body, drafts),
             done = std::move(done)](Result<Scope> scope) {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    auto found = outbox_.find(scope.value().scope, key);
    if (!found.ok()) return done(found.error());
    if (!found.value()) return done(Ok{});
    done(outbox_.complete(scope.value().scope, found.value()->client_message_id));
  });
}

// Doesn't start the transfer itself but gives the attachment cache a function that can, and leaves
// the call to the cache. That function checks the account, asks for a URL and downloads into the
// path it is given.
void HostedMessageRepository::downloadAttachment(const MessageAttachment& attachment,
                                                 std::shared_ptr<TransferCancellation> token, Progress progress,
                                                 std::function<void(Result<std::string>)> done) {
  if (!token) token = TransferCancellation::make();
  withScope([this, guard = QPointer(this), attachment, token, progress, done = std::move(done)](Result<Scope> scope) mutable {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    // The account at the time of the request. The cache is asked under it, and the downloader
    // compares against it later.
    const std::string started = scope.value().scope;
    auto downloader = [this, guard, started, attachment](const std::string& part, std::shared_ptr<TransferCancellation> shared,
                                                         Progress file_progress, std::function<void(Status)> finished) {
      // Unlike most callbacks here, this one answers even when the repository is gone, so whoever
      // started the downloader isn't left waiting for finished.
      if (!guard) return finished(transfer_cancelled_error());
      // The account may have changed while the download waited its turn.
      withScope([this, guard, started, attachment, part, shared, file_progress,
                 finished = std::move(finished)](Result<Scope> now) mutable {
        if (!guard) return finished(transfer_cancelled_error());
        if (!now.ok()) return finished(now.error());
        if (now.value().scope != started) return finished(AppError::of(AppError::Kind::kOther, kDownloadAccountChanged));
        // The URL is requested right before the transfer, so time spent waiting for a turn doesn't
        // age it.
        attachmentUrl(attachment.attachment_id, [this, guard, attachment, part, shared, file_progress,
                                                 finished = std::move(finished)](Result<std::string> url) mutable {
          if (!guard) return finished(transfer_cancelled_error());
          if (!url.ok()) return finished(url.error());
          transfer_.download(url.value(), part, attachment.byte_size, shared, file_progress, std::move(finished));
        });
      });
    };
    attachment_cache_->get(started, attachment, std::move(downloader), token, progress, std::move(done));
  });
}

// Answers with the path of a local picture: the downloaded file itself for an image, a thumbnail
// for a video, and no value for other types.
void HostedMessageRepository::attachmentPreview(const MessageAttachment& attachment,
                                                std::shared_ptr<TransferCancellation> token,
                                                std::function<void(Result<std::optional<std::string>>)> done) {
  if (!token) token = TransferCancellation::make();
  if (token->cancelled()) return done(transfer_cancelled_error());
  // done is copied here, not moved, because the video path below also answers through it directly.
  auto after_download = [this, guard = QPointer(this), attachment, token, done](Result<std::string> file) mutable {
    if (!guard) return;
    if (!file.ok()) return done(file.error());
    if (attachment.isImage()) return done(std::optional<std::string>(file.value()));
    if (!attachment.isVideo()) return done(std::optional<std::string>());
    attachment_cache_->videoThumbnail(file.value(), [token, done](std::optional<std::string> thumbnail) {
      // A cancel while the thumbnail was being made wins over the result.
      if (token->cancelled()) return done(transfer_cancelled_error());
      done(std::move(thumbnail));
    });
  };
  // Only videos have a stored thumbnail to look for, so the rest go straight to the download.
  if (!attachment.isVideo()) return downloadAttachment(attachment, token, {}, std::move(after_download));
  withScope([this, guard = QPointer(this), attachment, token, done, after_download](Result<Scope> scope) mutable {
    if (!guard) return;
    if (!scope.ok()) return done(scope.error());
    // A thumbnail kept from earlier spares the download of the entire video, which is why it is
    // looked up first, under the current account's key.
    const auto stored = attachment_cache_->cachedVideoThumbnail(scope.value().scope, attachment);
    if (token->cancelled()) return done(transfer_cancelled_error());
    if (stored) return done(stored);
    downloadAttachment(attachment, token, {}, std::move(after_download));
  });
}

}  // namespace quillon::ui
