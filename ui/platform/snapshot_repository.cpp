/*
 * Reads UI snapshots from the native engine over a channel and sends it the changes made in the
 * screens. A read sends "uiSnapshot", parses the JSON on this thread or a worker, fills in device
 * contact names if asked to, decodes the result and completes a request that many callers may
 * share; transient failures go back through a delayed retry. Writes go through call(), and a
 * successful one drops the cached requests and announces an update, so that the next read loads
 * again.
 */
#include "ui/platform/snapshot_repository.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

namespace quillon::ui {

using uikit::UiReply;
using uikit::Value;
using uikit::ValueMap;

namespace {

constexpr char kContactNotSaved[] = "The native engine did not save the contact.";
constexpr char kImportNeedsNewDraft[] = "Imported contacts require a new full contact draft.";
constexpr char kGroupNotSaved[] = "The native engine did not save the group.";
constexpr char kVideoSettingUnavailable[] = "Unable to load the video setting.";
constexpr char kVideoAvailabilityUnavailable[] = "Unable to load video availability.";
constexpr char kFavoriteSourceNotLinked[] = "Unable to link favorite source";

// Used for replies that were not a success, so whatever is not a platform error is reported as a
// missing handler.
UiError error_of(const UiReply& reply) {
  if (reply.kind == UiReply::Kind::kPlatformError)
    return {UiError::Kind::kPlatform, reply.code, reply.message.value_or("")};
  return {UiError::Kind::kMissingHandler, {}, "The native program has no handler for this request."};
}

// What a parse gave back to the GUI thread.
struct Parsed {
  // The two failures lead to different ends. Malformed text is not JSON at all and is asked for
  // again, while a failed one is JSON with a value of the wrong type and ends the load at once.
  enum class Kind { kOk, kMalformed, kFailed } kind = Kind::kOk;
  Json document;
  std::string error;
};

// Catches exceptions here because it may run on a worker thread, where they could not be handled
// by the code that waits. The order of the handlers matters: parse_error also derives from
// std::exception. A text cut short becomes kMalformed; an "imageHex" holding the number 5 becomes
// kFailed.
Parsed parse_guarded(const std::string& text) {
  Parsed out;
  try {
    out.document = NativeUiSnapshotRepository::parse_snapshot(text);
  } catch (const Json::parse_error& e) {
    out.kind = Parsed::Kind::kMalformed;
    out.error = e.what();
  } catch (const std::exception& e) {
    out.kind = Parsed::Kind::kFailed;
    out.error = e.what();
  }
  return out;
}

// Writes two digits per byte, high half first: 175 becomes "af". decode_image() reads the same
// form back.
std::string hex_lower(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Sends a number in the narrow type whenever it fits: 2147483647 goes as int32, 2147483648 as
// int64. channel_int_result() accepts both widths for the same reason.
Value channel_int(int64_t value) {
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
    return Value(static_cast<int32_t>(value));
  return Value(value);
}

std::optional<int64_t> channel_int_result(const Value& value) {
  if (value.is_int32()) return value.as_int32();
  if (value.is_int64()) return value.as_int64();
  return std::nullopt;
}

// What one load carries through its retries. The channel, timer and worker callbacks share it, so
// it lives until the last of them is done; the request inside is what the callers wait on.
struct NativeUiSnapshotRepository::Load {
  bool images = true;
  bool names = true;
  int attempts_made = 0;
  SnapshotRequest request;
};

NativeUiSnapshotRepository::NativeUiSnapshotRepository(uikit::UiChannel& channel, DeviceContactNames& device_names,
                                                       SnapshotRepositoryOptions options)
    : channel_(channel), device_names_(device_names), options_(std::move(options)) {}

NativeUiSnapshotRepository::~NativeUiSnapshotRepository() = default;

// Gives the whole image or none. An empty text, an odd number of digits or one bad digit gives
// none, never a part of the image. Capitals are accepted: "0aFF" becomes the bytes 10 and 255.
std::optional<Bytes> NativeUiSnapshotRepository::decode_image(const std::string& hex) {
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

// Swaps each contact's "imageHex" text for "imageBytes", which is binary or null. A contact object
// without an image gets the null too, so the decoder finds the key on all of them. Being static,
// it has no access to the repository, which matters because it may run on a worker thread.
Json NativeUiSnapshotRepository::parse_snapshot(const std::string& text) {
  Json document = Json::parse(text);
  if (!document.is_object()) return document;
  auto contacts = document.find("contacts");
  if (contacts == document.end() || !contacts->is_array()) return document;
  for (Json& contact : *contacts) {
    if (!contact.is_object()) continue;
    std::string hex;
    auto it = contact.find("imageHex");
    if (it != contact.end()) {
      if (!it->is_null()) hex = it->get<std::string>();  // throws type_error for other types
      // The text was copied out above, since erasing ends the life of the value the iterator
      // refers to.
      contact.erase(it);
    }
    std::optional<Bytes> image = decode_image(hex);
    contact["imageBytes"] = image ? Json::binary(std::move(*image)) : Json();
  }
  return document;
}

// The three cached kinds differ in their flags: this one has images and device names, the metadata
// one neither, the directory one images but no names. Each has its own slot, so a light request is
// not held up by a heavy one.
void NativeUiSnapshotRepository::snapshot(Callback<UiSnapshot> done) {
  cached(full_request_, true, true, std::move(done));
}

void NativeUiSnapshotRepository::metadata_snapshot(Callback<UiSnapshot> done) {
  cached(metadata_request_, false, false, std::move(done));
}

void NativeUiSnapshotRepository::directory_snapshot(Callback<UiSnapshot> done) {
  cached(directory_request_, true, false, std::move(done));
}

// Has device names but no images and is not cached: each call starts a load of its own.
void NativeUiSnapshotRepository::history_snapshot(Callback<UiSnapshot> done) {
  start_load(false, true)->then(std::move(done));
}

// Goes through the metadata slot, so it shares a load with other metadata callers and is renewed
// by invalidate().
void NativeUiSnapshotRepository::load_preferences(Callback<AppPreferences> done) {
  metadata_snapshot([done = std::move(done)](const Outcome<UiSnapshot>& outcome) {
    if (outcome.ok()) {
      done(outcome.value().preferences);
    } else {
      done(outcome.error());
    }
  });
}

// The first caller starts the load, and later ones join the same request whether it is pending or
// finished. A success stays in the slot until invalidate() empties it.
void NativeUiSnapshotRepository::cached(SnapshotRequest& slot, bool images, bool names, Callback<UiSnapshot> done) {
  if (!slot) {
    SnapshotRequest request = start_load(images, names);
    slot = request;
    // A failed request must not stay cached; the slot may hold a newer one.
    QPointer<NativeUiSnapshotRepository> self(this);
    // Points at a member of this object, so it may be used only after the check that the object
    // still exists.
    SnapshotRequest* field = &slot;
    std::weak_ptr<Request<UiSnapshot>> weak = request;
    request->then([self, field, weak](const Outcome<UiSnapshot>& outcome) {
      if (!self || outcome.ok()) return;
      // invalidate() may have emptied the slot and a newer load taken it while this one was
      // running. Clearing it without the comparison would throw that newer load away.
      if (*field == weak.lock()) field->reset();
    });
  }
  slot->then(std::move(done));
}

NativeUiSnapshotRepository::SnapshotRequest NativeUiSnapshotRepository::start_load(bool images, bool names) {
  auto load = std::make_shared<Load>();
  load->images = images;
  load->names = names;
  load->request = Request<UiSnapshot>::create();
  // Copied before the load is moved into attempt(), which leaves the local pointer empty.
  SnapshotRequest request = load->request;
  attempt(std::move(load));
  return request;
}

// Sends the request once and sorts the reply. A platform error, a null, an empty text or malformed
// JSON is tried again; a missing handler or a reply that is not text ends the load, as asking
// again is not expected to help.
void NativeUiSnapshotRepository::attempt(std::shared_ptr<Load> load) {
  ++load->attempts_made;
  ValueMap arguments;
  arguments.set("includeImages", load->images);
  QPointer<NativeUiSnapshotRepository> self(this);
  channel_.invoke_method("uiSnapshot", Value(std::move(arguments)), [self, load](const UiReply& reply) {
    if (!self) return;
    if (reply.kind == UiReply::Kind::kMissingHandler) {
      load->request->complete(UiError::state(kAccountStorageUnavailable));
      return;
    }
    if (reply.kind == UiReply::Kind::kPlatformError) {
      self->retry(load);
      return;
    }
    if (reply.result.is_null() || (reply.result.is_string() && reply.result.as_string().empty())) {
      self->retry(load);
      return;
    }
    if (!reply.result.is_string()) {
      load->request->complete(UiError{UiError::Kind::kFormat, {}, "The snapshot reply is not a text."});
      return;
    }
    const std::string& text = reply.result.as_string();
    // Copied here so that the worker does not have to reach into the repository, which may be gone
    // by the time it runs.
    auto on_parse = self->options_.on_parse;
    // Text up to the threshold is parsed right here, and longer text goes to the thread pool so
    // that the screens do not stall. Both ways must treat the three outcomes alike.
    if (text.size() <= self->options_.worker_parse_threshold) {
      if (on_parse) on_parse(std::this_thread::get_id());
      Parsed parsed = parse_guarded(text);
      if (parsed.kind == Parsed::Kind::kOk) {
        self->finish(load, std::move(parsed.document));
      } else if (parsed.kind == Parsed::Kind::kMalformed) {
        self->retry(load);
      } else {
        load->request->complete(UiError{UiError::Kind::kFormat, {}, parsed.error});
      }
      return;
    }
    // The watcher is a child of the repository and the slot is bound to it as well. If the
    // repository is destroyed during the parse, the result is dropped and the slot does not run.
    auto* watcher = new QFutureWatcher<Parsed>(self);
    QObject::connect(watcher, &QFutureWatcher<Parsed>::finished, self, [self, load, watcher] {
      Parsed parsed = watcher->result();
      watcher->deleteLater();
      if (parsed.kind == Parsed::Kind::kOk) {
        self->finish(load, std::move(parsed.document));
      } else if (parsed.kind == Parsed::Kind::kMalformed) {
        self->retry(load);
      } else {
        load->request->complete(UiError{UiError::Kind::kFormat, {}, parsed.error});
      }
    });
    // The future is set after the signal is connected, so a parse that ends quickly is not missed.
    // The text is captured by copy, because the reply it came from is gone once this callback
    // returns.
    watcher->setFuture(QtConcurrent::run([text, on_parse] {
      if (on_parse) on_parse(std::this_thread::get_id());
      return parse_guarded(text);
    }));
  });
}

// The limit is checked after the delay, so giving up also takes one more delay. With 3 attempts,
// three requests are sent, and the error follows one delay after the third has failed. The timer
// is bound to this object and does not fire once it is destroyed.
void NativeUiSnapshotRepository::retry(std::shared_ptr<Load> load) {
  QTimer::singleShot(options_.retry_delay, this, [this, load] {
    if (load->attempts_made >= options_.attempts) {
      load->request->complete(UiError::state(kUnableToReadSavedAccounts));
    } else {
      attempt(load);
    }
  });
}

// Valid JSON can still be a failed reply: a document that is not an object, or one with an "error"
// key, is retried like a broken one.
void NativeUiSnapshotRepository::finish(std::shared_ptr<Load> load, Json document) {
  if (!document.is_object() || document.contains("error")) {
    retry(load);
    return;
  }
  if (!load->names) {
    parsed(load, std::move(document));
    return;
  }
  std::vector<std::string> numbers;
  auto recents = document.find("recents");
  const bool has_rows = recents != document.end() && recents->is_array();
  if (has_rows)
    for (const Json& row : *recents) {
      if (!row.is_object()) continue;
      auto number = row.find("number");
      // A row without a text number adds an empty one. The answer is looked up by number and not
      // by position, so rows that are skipped do no harm.
      numbers.push_back(number != row.end() && number->is_string() ? number->get<std::string>() : std::string());
    }
  // Held by a shared pointer so that the callback, which has to outlast this function, need not
  // copy the whole document.
  auto shared = std::make_shared<Json>(std::move(document));
  QPointer<NativeUiSnapshotRepository> self(this);
  device_names_.resolve(numbers, [self, load, shared](DeviceContactNames::Names names) {
    if (!self) return;
    auto recents = shared->find("recents");
    if (!names.empty() && recents != shared->end() && recents->is_array())
      for (Json& row : *recents) {
        if (!row.is_object()) continue;
        auto number = row.find("number");
        const std::string key = number != row.end() && number->is_string() ? number->get<std::string>() : "";
        auto name = names.find(key);
        // A name from the device replaces the one the engine sent; rows whose number was not found
        // keep theirs.
        if (name != names.end()) row["name"] = name->second;
      }
    self->parsed(load, std::move(*shared));
  });
}

void NativeUiSnapshotRepository::parsed(std::shared_ptr<Load> load, Json document) {
  UiSnapshot snapshot;
  std::string error;
  // Passes recent_ids_ along to be filled, which is what delete_recent_call() uses to find the
  // rows behind a grouped entry. A document that cannot be decoded ends the load without a retry.
  if (!decode_ui_snapshot(document, snapshot, error, &recent_ids_)) {
    load->request->complete(UiError{UiError::Kind::kFormat, {}, error});
    return;
  }
  load->request->complete(std::move(snapshot));
}

// Loads still running are not cancelled: their callers get an answer, but new callers start a
// fresh load. The signal is queued, so its listeners run from the event loop and not in the middle
// of the write that led here.
void NativeUiSnapshotRepository::invalidate() {
  full_request_.reset();
  metadata_request_.reset();
  directory_request_.reset();
  QMetaObject::invokeMethod(this, &NativeUiSnapshotRepository::snapshotUpdated, Qt::QueuedConnection);
}

// Does not run the callback once the repository is gone. The callbacks below rely on this when
// they use "this" without a check of their own.
void NativeUiSnapshotRepository::call(const std::string& method, Value arguments,
                                      std::function<void(const Outcome<Value>&)> done) {
  QPointer<NativeUiSnapshotRepository> self(this);
  channel_.invoke_method(method, std::move(arguments), [self, done = std::move(done)](const UiReply& reply) {
    if (!self) return;
    if (reply.kind == UiReply::Kind::kSuccess) {
      done(reply.result);
    } else {
      done(error_of(reply));
    }
  });
}

// For changes that answer with nothing but success or failure. The cache is dropped before the
// callback runs, so a snapshot asked for inside it is already a new one. A failed change leaves
// the cache as it was.
void NativeUiSnapshotRepository::write(const std::string& method, Value arguments, bool accounts,
                                       Callback<Done> done) {
  call(method, std::move(arguments), [this, accounts, done = std::move(done)](const Outcome<Value>& outcome) {
    if (!outcome.ok()) {
      if (done) done(outcome.error());
      return;
    }
    invalidate();
    if (accounts) emit accountsChanged();
    if (done) done(Done{});
  });
}

void NativeUiSnapshotRepository::save(const ContactDraft& draft, Callback<int64_t> done) {
  // An import identifier belongs to a contact that does not exist yet, so a draft with both that
  // and an id is turned away before anything is sent.
  if (draft.import_identifier && draft.id != 0) {
    post_to_ui([done = std::move(done)] { done(UiError::argument(kImportNeedsNewDraft)); });
    return;
  }
  Json contact = Json::object();
  contact["id"] = draft.id;
  contact["firstName"] = draft.first_name;
  contact["lastName"] = draft.last_name;
  Json details = Json::array();
  for (const ContactDetail& detail : draft.details) details.push_back(detail.to_json());
  contact["details"] = std::move(details);
  // Sent even without an image, as an empty text. The optional fields below are left out when
  // unset, which keeps "not given" apart from "false" or an empty list.
  contact["imageHex"] = draft.image ? hex_lower(*draft.image) : std::string();
  if (draft.groups) contact["groups"] = *draft.groups;
  if (draft.favorite) contact["favorite"] = *draft.favorite;
  if (draft.blf) contact["blf"] = *draft.blf;
  if (draft.favorite_source) contact["favoriteSource"] = *draft.favorite_source;
  if (draft.import_identifier) contact["importIdentifier"] = *draft.import_identifier;
  call("saveContactFull", Value(contact.dump()), [this, done = std::move(done)](const Outcome<Value>& outcome) {
    if (!outcome.ok()) {
      done(outcome.error());
      return;
    }
    // Done before the id is checked: the engine has handled the request, so the cached data can be
    // out of date even if the answer is unusable.
    invalidate();
    const std::optional<int64_t> id = channel_int_result(outcome.value());
    // Zero, a negative number or a reply that is not an integer counts as not saved.
    if (id && *id > 0) {
      done(*id);
    } else {
      done(UiError::state(kContactNotSaved));
    }
  });
}

// Follows save(): drop the cache on an answer, then accept only an id above zero.
void NativeUiSnapshotRepository::save_group(const std::string& name, int64_t id, Callback<int64_t> done) {
  ValueMap arguments;
  arguments.set("id", channel_int(id));
  arguments.set("name", name);
  call("saveGroup", Value(std::move(arguments)), [this, done = std::move(done)](const Outcome<Value>& outcome) {
    if (!outcome.ok()) {
      done(outcome.error());
      return;
    }
    invalidate();
    const std::optional<int64_t> group = channel_int_result(outcome.value());
    if (group && *group > 0) {
      done(*group);
    } else {
      done(UiError::state(kGroupNotSaved));
    }
  });
}

void NativeUiSnapshotRepository::delete_contact(int64_t id, Callback<Done> done) {
  write("deleteContact", channel_int(id), false, std::move(done));
}

void NativeUiSnapshotRepository::finish_contact_import(const std::string& import_prefix,
                                                       const std::vector<int64_t>& replaced, Callback<Done> done) {
  ValueMap arguments;
  arguments.set("importPrefix", import_prefix);
  // The ids travel as JSON text: 3 and 5 are sent as "[3,5]".
  arguments.set("replaced", Json(replaced).dump());
  write("finishContactImport", Value(std::move(arguments)), false, std::move(done));
}

void NativeUiSnapshotRepository::delete_group(int64_t id, Callback<Done> done) {
  write("deleteGroup", channel_int(id), false, std::move(done));
}

// One entry on the screen can stand for several calls. If entry 12 maps to rows 12, 11 and 9,
// three deletions are sent; an id without a mapping is deleted as a single row. The rows are
// copied because a snapshot loaded meanwhile may change the map.
void NativeUiSnapshotRepository::delete_recent_call(int64_t grouped_id, Callback<Done> done) {
  auto it = recent_ids_.find(grouped_id);
  auto rows = std::make_shared<std::vector<int64_t>>(it == recent_ids_.end() ? std::vector<int64_t>{grouped_id}
                                                                             : it->second);
  delete_rows(std::move(rows), 0, std::move(done));
}

// Deletes one row per reply and calls itself for the next, so the rows go in order and the first
// error stops the chain.
void NativeUiSnapshotRepository::delete_rows(std::shared_ptr<std::vector<int64_t>> rows, size_t next,
                                             Callback<Done> done) {
  if (next >= rows->size()) {
    invalidate();
    if (done) done(Done{});
    return;
  }
  const int64_t row = (*rows)[next];
  call("deleteRecentCall", channel_int(row), [this, rows, next, done = std::move(done)](const Outcome<Value>& outcome) {
    if (!outcome.ok()) {
      // Rows deleted before the error are gone for good, so the cache is dropped on failure too,
      // unlike in write().
      invalidate();
      if (done) done(outcome.error());
      return;
    }
    delete_rows(rows, next + 1, done);
  });
}

void NativeUiSnapshotRepository::set_active_account(int64_t id, Callback<Done> done) {
  // The true makes write() emit accountsChanged as well, as the other two account changes do.
  // Contact, group and preference changes pass false.
  write("setActiveSipAccount", channel_int(id), true, std::move(done));
}

void NativeUiSnapshotRepository::delete_account(int64_t id, Callback<Done> done) {
  write("deleteSipAccount", channel_int(id), true, std::move(done));
}

void NativeUiSnapshotRepository::set_account_enabled(int64_t id, bool enabled, Callback<Done> done) {
  ValueMap arguments;
  arguments.set("id", channel_int(id));
  arguments.set("enabled", enabled);
  write("setSipAccountEnabled", Value(std::move(arguments)), true, std::move(done));
}

// Sends the whole set and not just what changed, so the caller must fill in the current values of
// the settings it leaves alone.
void NativeUiSnapshotRepository::save_preferences(const AppPreferences& p, Callback<Done> done) {
  ValueMap arguments;
  arguments.set("sipLog", p.sip_log);
  arguments.set("showFullScreen", p.show_full_screen);
  arguments.set("language", p.language);
  arguments.set("videoQuality", p.video_quality);
  arguments.set("telecomMode", p.telecom_mode);
  arguments.set("incomingCallSounds", p.incoming_call_sounds);
  arguments.set("messageSounds", p.message_sounds);
  arguments.set("callWaitingSounds", p.call_waiting_sounds);
  write("savePreferences", Value(std::move(arguments)), false, std::move(done));
}

namespace {

// A reply that is not a bool, null included, is an error with the given text. It is not taken for
// false, which would show a setting that was never read.
void bool_result(const Outcome<Value>& outcome, const char* null_text, const Callback<bool>& done) {
  if (!outcome.ok()) {
    done(outcome.error());
  } else if (outcome.value().is_bool()) {
    done(outcome.value().as_bool());
  } else {
    done(UiError::state(null_text));
  }
}

}  // namespace

void NativeUiSnapshotRepository::load_video_enabled(int64_t account_id, Callback<bool> done) {
  call("getSipVideoEnabled", channel_int(account_id),
       [done = std::move(done)](const Outcome<Value>& o) { bool_result(o, kVideoSettingUnavailable, done); });
}

void NativeUiSnapshotRepository::load_video_allowed(int64_t account_id, Callback<bool> done) {
  call("getSipVideoAllowed", channel_int(account_id),
       [done = std::move(done)](const Outcome<Value>& o) { bool_result(o, kVideoAvailabilityUnavailable, done); });
}

// The names and numbers the caller expects go along with the contact id. A refusal can come inside
// a successful reply, so the text is parsed and its "error" key is checked before the link counts
// as made.
void NativeUiSnapshotRepository::link_favorite_source(int64_t contact_id, const std::string& expected_name,
                                                      const std::string& expected_number,
                                                      const std::string& favorite_source, Callback<Json> done) {
  Json command = Json::object();
  command["op"] = "contact";
  command["feature"] = "favorite";
  command["contactId"] = contact_id;
  command["linkSourceOnly"] = true;
  command["favoriteSource"] = favorite_source;
  command["expectedName"] = expected_name;
  command["expectedNumber"] = expected_number;
  call("sipSimple", Value(command.dump()), [this, done = std::move(done)](const Outcome<Value>& outcome) {
    if (!outcome.ok()) {
      done(outcome.error());
      return;
    }
    const Value& result = outcome.value();
    if (!result.is_null() && !result.is_string()) {
      done(UiError{UiError::Kind::kFormat, {}, "The messaging reply is not a text."});
      return;
    }
    Json reply;
    try {
      // No reply text is read as an empty object, which has no error and so counts as success.
      reply = Json::parse(result.is_null() ? std::string("{}") : result.as_string());
    } catch (const Json::exception& e) {
      done(UiError{UiError::Kind::kFormat, {}, e.what()});
      return;
    }
    if (!reply.is_object()) {
      done(UiError{UiError::Kind::kFormat, {}, "The messaging reply is not a JSON object."});
      return;
    }
    auto error = reply.find("error");
    if (error != reply.end() && !error->is_null()) {
      done(UiError::state(kFavoriteSourceNotLinked));
      return;
    }
    // Comes after the checks here, unlike in save(): a reply that reports an error leaves the
    // cached snapshots in place.
    invalidate();
    done(reply);
  });
}

}  // namespace quillon::ui
