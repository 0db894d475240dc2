// The synchronisation pass of one account and the routing of `sipSimple`
// commands; the native runtime keeps the outbox, cursor and message states.

#include <QString>

#include <charconv>
#include <cstdint>

#include "ui/messaging/byo/byo_messaging_service.h"
#include "ui/messaging/http_sms_service.h"
#include "ui/messaging/model/sip_attachment_message.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::json;

AppError byo_error(std::string message) { return AppError::platform(kByoErrorCode, std::move(message)); }
// Reads a flag strictly: a missing key, a non-object, the string "true" or the number 1 all count
// as false. The contains test has to come before the lookup, because operator[] on a const object
// must not be given a missing key.
bool is_true(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_boolean() && object[key].get<bool>();
}
std::string text_of(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>()
                                                                               : std::string();
}
// Copies the array out of the reply. A missing or mistyped key gives an empty list, so callers
// treat such a reply as having nothing to do.
std::vector<Json> list_of(const Json& reply, const char* key) {
  std::vector<Json> out;
  if (reply.is_object() && reply.contains(key) && reply[key].is_array()) {
    for (const auto& element : reply[key]) out.push_back(element);
  }
  return out;
}
bool web_mode(const Json& configuration) {
  return configuration.is_object() && text_of(configuration, "mode") == "webservice";
}
// The "status" of an HTTP failure's details, or 0.
int64_t status_of(const AppError& error) {
  const auto* map = error.details.get_if<uikit::ValueMap>();
  if (!map) return 0;
  const uikit::Value* status = map->find("status");
  if (!status) return 0;
  // The number may be stored in either integer width, so both are tried before falling back to 0.
  if (const auto* v = status->get_if<int64_t>()) return *v;
  if (const auto* v = status->get_if<int32_t>()) return *v;
  return 0;
}
// The runtime's refusal of one message: its own check, or, for a command
// whose text is over its size limit, the refusal of the command itself.
bool refused_message(const AppError& error) {
  // rfind with position 0 is a prefix test, so a refusal with more text after the known message
  // still matches. The second message has to match in full.
  return error.message.rfind(kByoInvalidProviderMessage, 0) == 0 || error.message == "Invalid SIP action";
}
// Any whole number the runtime's cursor column holds; leading zeros are
// dropped by writing it back as decimal text.
bool parse_cursor(const Json& value, int64_t& out, std::string& text) {
  // This test must precede the next one: is_number_integer is true for unsigned values too, and a
  // value above INT64_MAX would wrap to a negative number in the conversion.
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
  if (value.is_number_integer()) {
    out = value.get<int64_t>();
    text = std::to_string(out);
    return true;
  }
  if (!value.is_string()) return false;
  const std::string raw = value.get<std::string>();
  const char* end = raw.data() + raw.size();
  // from_chars takes a leading minus but no spaces or plus sign, and stops at the first foreign
  // character. "007" gives 7 and the text "7", while "12a" stops before the end and is refused
  // below.
  const auto [stop, error] = std::from_chars(raw.data(), end, out);
  if (raw.empty() || error != std::errc() || stop != end) return false;
  text = std::to_string(out);
  return true;
}

}  // namespace

// State shared by the callbacks of one pass, kept alive by the shared_ptr each of them captures.
// Each path through the pass has to end in a call of done: it frees the profile, and without it
// later sync calls for that profile would return Ok without doing anything.
struct ByoMessagingService::Pass {
  int64_t profile = 0;
  Json configuration;
  Json scope;
  bool web = false;
  // An error that does not stop the pass. It is kept while the remaining steps run and handed to
  // done at the end, unless a later step fails and ends the pass with its own error.
  std::optional<AppError> held;
  std::function<void(Status)> done;

  // Works on a copy of the command. Scope fields win over fields of the same name, so a command
  // cannot address another profile or mailbox than the one of this pass.
  Json with_scope(Json command) const {
    for (auto it = scope.begin(); it != scope.end(); ++it) command[it.key()] = it.value();
    return command;
  }
  // A reply without a "mailboxid" reads as an empty string and therefore counts as changed when
  // the pass's configuration names a mailbox.
  bool changed(const Json& reply) const {
    return is_true(reply, "discarded") || text_of(reply, "mailboxid") != text_of(configuration, "mailboxid");
  }
};

// Runs one pass: check the configuration, fetch the inbox, submit the outbox, then, in provider
// mode, ask for pending states. Ok does not prove that a pass ran, since it is also the answer for
// an account without an integer profileId and for a profile already being synchronised. With
// synchronizeMessages false the pass ends after the configuration check.
void ByoMessagingService::sync(const Json& account, bool synchronizeMessages, std::function<void(Status)> done) {
  if (!account.is_object() || !account.contains("profileId") || !account["profileId"].is_number_integer()) {
    return done(Ok{});
  }
  const int64_t profile = account["profileId"].get<int64_t>();
  // One pass per profile at a time; two would read the same cursor and outbox and could submit an
  // entry twice.
  if (syncing_profiles_.count(profile)) return done(Ok{});
  syncing_profiles_.insert(profile);
  auto pass = std::make_shared<Pass>();
  pass->profile = profile;
  // This copy serves the whole pass. The runtime's current configuration is compared with it to
  // notice that the account changed in the meantime.
  pass->configuration = account.value("configuration", Json::object());
  pass->web = web_mode(pass->configuration);
  pass->scope = {{"profileId", profile}, {"byoMailboxId", text_of(pass->configuration, "mailboxid")}};
  if (pass->web) pass->scope["webConfiguration"] = pass->configuration;
  // The profile is released before the caller's callback runs, so that callback may start the next
  // pass at once. If the service is gone there is no set to erase from, but the caller still gets
  // its answer.
  pass->done = [guard = QPointer(this), profile, done = std::move(done)](Status status) {
    if (guard) guard->syncing_profiles_.erase(profile);
    done(std::move(status));
  };
  platformCommand(pass->with_scope({{"op", "byoFetchConfig"}}),
                  [guard = QPointer(this), pass, synchronizeMessages](Result<Json> fetched) {
                    if (!guard) return pass->done(Ok{});
                    if (!fetched.ok()) return pass->done(fetched.error());
                    if (pass->changed(fetched.value()) || !synchronizeMessages) return pass->done(Ok{});
                    guard->platformCommand(pass->with_scope({{"op", "byoCursor"}}), [guard, pass](Result<Json> cursor) {
                      if (!guard) return pass->done(Ok{});
                      // Without a cursor the inbox cannot be read, but the outbox does not depend
                      // on it, so the error is held and the pass goes on.
                      if (!cursor.ok()) {
                        pass->held = cursor.error();
                        return guard->passAfterInbox(pass);
                      }
                      // The runtime may return the cursor as text or as a number; both become text
                      // for the request. With neither, reading starts from "0".
                      std::string text = "0";
                      const Json& value = cursor.value().contains("cursor") ? cursor.value()["cursor"] : Json();
                      if (value.is_string()) text = value.get<std::string>();
                      if (value.is_number_integer()) text = std::to_string(value.get<int64_t>());
                      guard->passInbox(pass, text, 0);
                    });
                  });
}

// Handles one page: request what follows the cursor, store the messages in order, save the new
// cursor, then go on to the next page or the outbox. Fetch and storage errors are held, so a
// failing inbox does not block sending.
void ByoMessagingService::passInbox(std::shared_ptr<Pass> pass, std::string cursor, int page) {
  // Pages 0 to 9 are read, then the outbox gets its turn. The cursor is saved after each page, so
  // a later pass continues where this one stopped.
  if (page >= 10) return passAfterInbox(pass);
  request(pass->configuration, "GET", "/messages?after=" + cursor, std::nullopt,
          [guard = QPointer(this), pass, cursor, page](Result<Json> reply) {
            if (!guard) return pass->done(Ok{});
            if (!reply.ok()) {
              pass->held = reply.error();
              return guard->passAfterInbox(pass);
            }
            auto messages = std::make_shared<std::vector<Json>>(list_of(reply.value(), "messages"));
            // Kept beside the messages because "next" and "more" are needed after the last one has
            // been stored.
            auto body = std::make_shared<Json>(reply.value());
            // Stores the page's messages one after the other, then the cursor.
            auto step = std::make_shared<std::function<void(size_t)>>();
            *step = [guard, pass, cursor, page, messages, body, weak = std::weak_ptr(step)](size_t index) {
              if (!guard) return pass->done(Ok{});
              if (index < messages->size()) {
                // The function holds itself weakly, since a strong self-reference would never be
                // freed. The lock succeeds because whoever runs the function owns it: first the
                // local variable, afterwards the pending callback, which captures this strong
                // copy.
                auto step = weak.lock();
                return guard->platformCommand(
                    pass->with_scope({{"op", "byoSyncMessage"}, {"message", (*messages)[index]}}),
                    [guard, pass, index, step](Result<Json> stored) {
                      if (!guard) return pass->done(Ok{});
                      // Discarded means the runtime no longer takes data for this account, so the
                      // remaining messages and the outbox are dropped too.
                      if (stored.ok() && is_true(stored.value(), "discarded")) return pass->done(Ok{});
                      if (!stored.ok()) {
                        // A message the runtime will never take would stop
                        // every later pass at the same place: skip it.
                        if (!refused_message(stored.error())) {
                          // Leaving here skips the cursor update, so the next pass requests this
                          // page again, including its messages that were already stored.
                          pass->held = stored.error();
                          return guard->passAfterInbox(pass);
                        }
                        // The first refusal is kept for the final report, and the loop moves on to
                        // the next message.
                        if (!pass->held) pass->held = stored.error();
                      }
                      (*step)(index + 1);
                    });
              }
              int64_t current = 0, next = 0;
              std::string current_text, next_text;
              parse_cursor(Json(cursor), current, current_text);
              const Json next_value = body->contains("next") ? (*body)["next"] : Json();
              // The cursor must not move backwards. With the current one at 40, a "next" of 39, a
              // missing one or one that is not a whole number is held as an error; the saved
              // cursor stays as it is and the outbox still runs.
              if (!parse_cursor(next_value, next, next_text) || next < current) {
                pass->held = format_error(kByoBadCursor);
                return guard->passAfterInbox(pass);
              }
              // No progress ends the inbox even if the service says there is more; otherwise the
              // same page would be requested until the page limit.
              if (next_text == cursor) return guard->passAfterInbox(pass);
              const bool more = is_true(*body, "more");
              // Saved after every message of the page has been stored or skipped. Saving it
              // earlier would lose the rest of the page if one of them failed.
              guard->platformCommand(pass->with_scope({{"op", "byoCursor"}, {"through", next_text}}),
                                     [guard, pass, next_text, more, page](Result<Json> stored) {
                                       if (!guard) return pass->done(Ok{});
                                       if (!stored.ok()) {
                                         pass->held = stored.error();
                                         return guard->passAfterInbox(pass);
                                       }
                                       if (more) return guard->passInbox(pass, next_text, page + 1);
                                       guard->passAfterInbox(pass);
                                     });
            };
            (*step)(0);
          });
}

// Reached after the inbox whether it succeeded or not. Provider mode goes straight to the outbox;
// web mode does so when MMS is enabled for the configuration, and otherwise ends the pass with the
// held error or Ok.
void ByoMessagingService::passAfterInbox(std::shared_ptr<Pass> pass) {
  auto outbox = [guard = QPointer(this), pass] {
    if (!guard) return pass->done(Ok{});
    guard->platformCommand(pass->with_scope({{"op", "byoOutbox"}}), [guard, pass](Result<Json> listed) {
      if (!guard) return pass->done(Ok{});
      if (!listed.ok()) return pass->done(listed.error());
      guard->passOutbox(pass, list_of(listed.value(), "messages"), 0);
    });
  };
  if (!pass->web) return outbox();
  webMmsEnabled(pass->configuration, [pass, outbox](bool enabled) {
    if (enabled) return outbox();
    if (pass->held) return pass->done(*pass->held);
    pass->done(Ok{});
  });
}

// Submits the entries one at a time by calling itself with the next index. An entry the service
// rejects for good is marked and passed over; any other failure ends the pass before the following
// entries are tried.
void ByoMessagingService::passOutbox(std::shared_ptr<Pass> pass, std::vector<Json> entries, size_t index) {
  if (index >= entries.size()) {
    // Pending states are queried in provider mode; a web pass is finished once its outbox is done.
    if (!pass->web) return passPending(pass);
    if (pass->held) return pass->done(*pass->held);
    return pass->done(Ok{});
  }
  const Json entry = entries[index];
  // In web mode an entry without attachments is passed over without a command, so its state in the
  // runtime does not change.
  if (pass->web && !(entry.is_object() && entry.contains("attachments") && entry["attachments"].is_array() &&
                     !entry["attachments"].empty())) {
    return passOutbox(pass, std::move(entries), index + 1);
  }
  // Mutable because it moves its copy of the entries into the next call; each copy of this lambda
  // is therefore good for one call.
  auto next = [guard = QPointer(this), pass, entries, index]() mutable {
    if (!guard) return pass->done(Ok{});
    guard->passOutbox(pass, std::move(entries), index + 1);
  };
  // The configuration is checked again before each entry, since earlier submissions take time and
  // the account may have changed. A message must not go out through a mailbox the profile has
  // left.
  platformCommand(pass->with_scope({{"op", "byoFetchConfig"}}), [guard = QPointer(this), pass, entry,
                                                                 next](Result<Json> fetched) mutable {
    if (!guard) return pass->done(Ok{});
    if (!fetched.ok()) return pass->done(fetched.error());
    if (pass->changed(fetched.value())) return pass->done(Ok{});
    guard->request(
        pass->configuration, "POST", "/messages", nlohmann::ordered_json::parse(entry.dump()),
        [guard, pass, entry, next](Result<Json> submitted) mutable {
          if (!guard) return pass->done(Ok{});
          if (!submitted.ok()) {
            const int64_t status = status_of(submitted.error());
            // These statuses are taken as a verdict on the message itself, so the runtime is told
            // to reject it and the loop continues. Any other failure, such as 503 or a network
            // error whose status reads as 0, ends the pass without rejecting the entry.
            if (status == 400 || status == 404 || status == 409 || status == 413 || status == 422) {
              const std::string reason =
                  submitted.error().message.empty() ? std::string(kByoRejected) : submitted.error().message;
              return guard->platformCommand(
                  pass->with_scope({{"op", "byoReject"}, {"clientId", entry.value("clientId", Json())}, {"reason", reason}}),
                  [pass, next](Result<Json> rejected) mutable {
                    if (!rejected.ok()) return pass->done(rejected.error());
                    next();
                  });
            }
            return pass->done(submitted.error());
          }
          const Json message = submitted.value().contains("message") ? submitted.value()["message"] : Json();
          // In web mode the reply must describe the message just sent: same client id, outbound,
          // same peer. The is_object test has to stay first, because value() throws on anything
          // that is not an object.
          if (pass->web && (!message.is_object() || message.value("client_id", Json()) != entry.value("clientId", Json()) ||
                            message.value("direction", Json()) != Json("outbound") ||
                            message.value("peer", Json()) != entry.value("to", Json()))) {
            return pass->done(format_error(kByoBadSubmission));
          }
          // Records the service's view of the message in the runtime before the next entry starts.
          // The callback needs no guard of its own, as next checks it.
          guard->platformCommand(pass->with_scope({{"op", "byoSyncMessage"}, {"message", message}}),
                                 [pass, next](Result<Json> stored) mutable {
                                   if (!stored.ok()) return pass->done(stored.error());
                                   if (is_true(stored.value(), "discarded")) return pass->done(Ok{});
                                   next();
                                 });
        });
  });
}

// Last step of a provider pass: asks the runtime which messages still await a final state, queries
// the service for them and stores each answer in turn.
void ByoMessagingService::passPending(std::shared_ptr<Pass> pass) {
  auto finish = [pass] {
    if (pass->held) return pass->done(*pass->held);
    pass->done(Ok{});
  };
  platformCommand(pass->with_scope({{"op", "byoPending"}}), [guard = QPointer(this), pass, finish](Result<Json> pending) {
    if (!guard) return pass->done(Ok{});
    if (!pending.ok()) return pass->done(pending.error());
    // Nothing is pending, so the status request is saved.
    if (list_of(pending.value(), "ids").empty()) return finish();
    // The runtime's reply is itself the request body; dumping and parsing it just converts it to
    // the ordered JSON type.
    guard->request(pass->configuration, "POST", "/status", nlohmann::ordered_json::parse(pending.value().dump()),
                   [guard, pass, finish](Result<Json> states) {
                     if (!guard) return pass->done(Ok{});
                     if (!states.ok()) return pass->done(states.error());
                     auto messages = std::make_shared<std::vector<Json>>(list_of(states.value(), "messages"));
                     auto step = std::make_shared<std::function<void(size_t)>>();
                     *step = [guard, pass, finish, messages, weak = std::weak_ptr(step)](size_t index) {
                       if (!guard) return pass->done(Ok{});
                       if (index >= messages->size()) return finish();
                       // Same ownership as in passInbox: the callback's strong copy keeps the
                       // function alive until the next step.
                       auto step = weak.lock();
                       guard->platformCommand(
                           pass->with_scope({{"op", "byoSyncMessage"}, {"message", (*messages)[index]}}),
                           [pass, step, index](Result<Json> stored) {
                             // Unlike in the inbox, no refusal is skipped here: any storage error
                             // ends the pass.
                             if (!stored.ok()) return pass->done(stored.error());
                             (*step)(index + 1);
                           });
                     };
                     (*step)(0);
                   });
  });
}

// ---- routing ---------------------------------------------------------------

void ByoMessagingService::intercept(const Json& command, std::function<void(Result<std::optional<Json>>)> done) {
  // An empty optional as the result means the command is not handled here and is left to the
  // caller. A filled one is the final reply, and an error ends the command.
  const std::string op = text_of(command, "op");
  if (op != "send" && op != "snapshot" && op != "messages" && op != "attachmentConfig") return done(std::optional<Json>());
  // Just an explicit false counts; a missing "sms" still goes through the routing. Such a send or
  // attachmentConfig is left alone.
  const bool sms_false = command.contains("sms") && command["sms"].is_boolean() && !command["sms"].get<bool>();
  if (sms_false && (op == "send" || op == "attachmentConfig")) return done(std::optional<Json>());
  Json transport_command = {{"op", "messageTransport"}};
  if (command.contains("profileId")) transport_command["profileId"] = command["profileId"];
  platformCommand(transport_command, [guard = QPointer(this), command, done](Result<Json> transport) {
    if (!guard) return done(std::optional<Json>());
    if (!transport.ok()) {
      // A runtime that does not know this command has no transport to offer, so the command goes
      // its usual way instead of failing.
      if (transport.error().kind == AppError::Kind::kMissingHandler) return done(std::optional<Json>());
      return done(transport.error());
    }
    guard->interceptWithTransport(command, transport.value(), done);
  });
}

// Picks the route, and the order of the branches matters: message lists in web mode, then HTTP
// SMS, then a pending enrolment, then web mode, and last the provider API. Each branch relies on
// the earlier ones having returned.
void ByoMessagingService::interceptWithTransport(const Json& command, const Json& transport,
                                                 std::function<void(Result<std::optional<Json>>)> done) {
  const std::string op = text_of(command, "op");
  const Json configuration = transport.is_object() && transport.contains("configuration") ? transport["configuration"] : Json();
  const bool web = web_mode(configuration);
  const bool mms_send = op == "send" && text_of(command, "contentType") == "application/x-quillon-filetransfer+json";
  const Json profile = transport.value("profileId", Json());
  const auto none = std::optional<Json>();
  // Marked with sms false, the form that intercept leaves alone.
  Json relay_command = command;
  relay_command["sms"] = false;

  // The relay configuration of the command, plus what the route adds.
  auto attachment_config = [guard = QPointer(this), relay_command, done](Json extra) {
    guard->platformCommand(relay_command, [extra, done](Result<Json> reply) {
      if (!reply.ok()) return done(reply.error());
      // A reply that is not an object is replaced by an empty one so that the extra fields can be
      // set; these overwrite relay fields of the same name.
      Json out = reply.value().is_object() ? reply.value() : Json::object();
      for (auto it = extra.begin(); it != extra.end(); ++it) out[it.key()] = it.value();
      done(std::optional<Json>(out));
    });
  };

  if (web && op == "messages") {
    // The result is not waited for. The list is answered with whatever cachedMmsEnabled holds when
    // the runtime replies, so a slow service does not delay it.
    webMmsEnabled(configuration, [](bool) {});
    return platformCommand(command, [guard = QPointer(this), configuration, done](Result<Json> reply) {
      if (!reply.ok()) return done(reply.error());
      Json out = reply.value();
      out["customerHostedMms"] = guard && guard->cachedMmsEnabled(configuration);
      done(std::optional<Json>(out));
    });
  }
  // HTTP SMS takes precedence over the account's own configuration, except for a file transfer in
  // web mode, which falls through to the web branch below.
  if (transport.is_object() && transport.contains("httpSms") && transport["httpSms"].is_object() && !(web && mms_send)) {
    if (op == "send") {
      HttpSmsService sms(HttpSmsService::platformCommand(channel_));
      return sms.send(command, transport, [done](Result<Json> sent) {
        if (!sent.ok()) return done(sent.error());
        done(std::optional<Json>(sent.value()));
      });
    }
    if (op == "attachmentConfig") {
      Json extra = {{"profileId", profile}, {"httpSms", true}};
      if (configuration.is_object()) extra["carrier"] = configuration;
      if (!web) return attachment_config(extra);
      return webMmsEnabled(configuration, [attachment_config, extra](bool enabled) mutable {
        extra["customerHostedMms"] = enabled;
        attachment_config(extra);
      });
    }
    return done(none);
  }
  // The account has no configuration yet but needs one: enrolment is started and the command fails
  // for now rather than being queued without a mailbox. Other commands fall through and are left
  // to the caller.
  if (configuration.is_null() && is_true(transport, "enrollmentRequired") && (op == "send" || op == "attachmentConfig")) {
    enrollAccounts();
    return done(byo_error(kByoEnrollmentPending));
  }
  if (!configuration.is_object()) return done(none);
  if (web) {
    if (op == "attachmentConfig") {
      return webMmsEnabled(configuration, [attachment_config, profile, configuration](bool enabled) {
        attachment_config({{"profileId", profile}, {"carrier", configuration}, {"httpSms", true}, {"customerHostedMms", enabled}});
      });
    }
    if (op == "send") {
      // Plain text has no route here: with HTTP SMS available it would have been taken by the
      // branch above.
      if (!mms_send) return done(byo_error(kByoNoMms));
      return webMmsEnabled(configuration, [guard = QPointer(this), command, configuration, profile, done](bool enabled) {
        if (!guard) return done(std::optional<Json>());
        if (!enabled) return done(byo_error(kByoNoMms));
        // The URL is built just to test the configuration, so that a bad address fails the command
        // before anything is queued.
        auto url = endpoint(configuration, "/messages");
        if (!url.ok()) return done(url.error());
        guard->queueSend(command, configuration, profile.is_number_integer() ? profile.get<int64_t>() : 0, true, done);
      });
    }
    return done(none);
  }
  // Provider API mode.
  const std::string token = text_of(configuration, "token");
  const std::string provider = text_of(configuration, "provider");
  // The token must be exactly 43 letters, digits, underscores or hyphens. The cast is needed
  // because isalnum is undefined for negative char values.
  const bool token_ok = token.size() == 43 && std::all_of(token.begin(), token.end(), [](char c) {
                          return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
                        });
  const bool provider_ok = provider == "telnyx" || provider == "twilio" || provider == "aa" || provider == "custom" ||
                           provider == "voipinnovations";
  if (!provider_ok || !configuration.contains("mailboxid") || !configuration["mailboxid"].is_string() || !token_ok) {
    return done(byo_error(kByoIncomplete));
  }
  auto url = endpoint(configuration, "/messages");
  if (!url.ok()) return done(url.error());
  const Json account = {{"profileId", profile}, {"configuration", configuration}};
  if (op == "attachmentConfig") return attachment_config({{"profileId", profile}, {"carrier", configuration}});
  if (op == "snapshot" || op == "messages") {
    // Reading messages also starts a pass in the background. The command itself is left to the
    // caller at once, and repeated reads during a pass are absorbed by the check in sync.
    sync(account, [](Status) {});
    return done(none);
  }
  queueSend(command, configuration, profile.is_number_integer() ? profile.get<int64_t>() : 0, false, done);
}

// Validates the message, puts it into the runtime's outbox and starts a pass to submit it. The
// reply says that it is queued, not that it was sent; later failures do not reach this caller.
void ByoMessagingService::queueSend(const Json& command, const Json& configuration, int64_t profileId, bool web,
                                    std::function<void(Result<std::optional<Json>>)> done) {
  auto number = recipient(text_of(command, "uri"));
  if (!number.ok()) return done(number.error());
  std::string text = text_of(command, "text");
  Json media = Json::array();
  // A missing content type or text/plain means plain text. Any other value must be a file transfer
  // envelope that parses, or the send is refused.
  if (command.contains("contentType") && !(command["contentType"].is_string() &&
                                           command["contentType"].get<std::string>() == "text/plain")) {
    const auto envelope = command["contentType"].is_string() &&
                                  command["contentType"].get<std::string>() == kFileTransferContentType
                              ? SipAttachmentMessage::parse(text, kFileTransferContentType)
                              : std::nullopt;
    if (!envelope || envelope->invalid) return done(byo_error(kByoBadAttachment));
    // From here on the text is the caption, so the length limit below does not apply to the
    // envelope's JSON.
    text = envelope->body;
    const std::string mailbox = text_of(configuration, "mailboxid");
    for (const SipAttachment& attachment : envelope->attachments) {
      // Only files this mailbox holds at the service: anything else would
      // announce a file the other side can never fetch.
      const auto locator = byo_media_locator(attachment.content_url);
      // One unsuitable attachment refuses the whole message. A file with a key is refused as well,
      // since the media entry below has no field to pass the key on.
      if (!locator || locator->mailbox_id != mailbox || !attachment.key.empty() || attachment.byte_size <= 0) {
        return done(byo_error(kByoForeignAttachment));
      }
      media.push_back({{"id", locator->media_id},
                       {"name", attachment.filename},
                       {"contentType", attachment.content_type},
                       {"byteSize", attachment.byte_size}});
    }
  }
  const QString qtext = QString::fromStdString(text);
  // Blank text is allowed if there is a file. QString counts UTF-16 units, so an emoji outside the
  // basic plane counts as two: 800 of them fit the limit of 1600, 801 do not. Trimming serves the
  // test; the text is queued untrimmed.
  if ((qtext.trimmed().isEmpty() && media.empty()) || qtext.size() > 1600) return done(byo_error(kByoBadText));
  Json queue = {{"op", "byoQueue"},   {"profileId", profileId}, {"byoMailboxId", text_of(configuration, "mailboxid")},
                {"clientId", newId()}, {"uri", number.value()}, {"text", text}};
  if (web) queue["webConfiguration"] = configuration;
  if (!media.empty()) queue["media"] = media;
  platformCommand(queue, [guard = QPointer(this), profileId, configuration, done](Result<Json> queued) {
    if (!queued.ok()) return done(queued.error());
    // The runtime did not queue the message because the account is no longer the one it was
    // written for, so the caller gets an error.
    if (is_true(queued.value(), "discarded")) return done(byo_error(kByoAccountChanged));
    // If a pass is already running this returns at once, and an entry that pass has not listed
    // waits for a later one. The result is ignored because the message is already in the outbox.
    if (guard) guard->sync({{"profileId", profileId}, {"configuration", configuration}}, [](Status) {});
    Json out = {{"queued", true}};
    if (queued.value().contains("id")) out["id"] = queued.value()["id"];
    done(std::optional<Json>(out));
  });
}

}  // namespace quillon::ui
