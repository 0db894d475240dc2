#include "ui/platform/hosted_voicemail_repository.h"

#include "ui/domain/json_fields.h"
#include "ui/platform/hosted_call_history_repository.h"

namespace quillon::ui {

namespace jf = json_fields;

namespace {

std::string voicemail_path(const std::string& id, const char* tail) {
  return "/voicemails/" + encode_uri_component(id) + tail;
}

bool read_voicemail(const jf::Json& o, Voicemail& v, std::string& error) {
  bool present = false;
  return jf::read_string(o, "voicemailId", v.voicemailId, error) && jf::read_string(o, "mailbox", v.mailbox, error) &&
         jf::read_string(o, "caller", v.caller, error) && jf::read_string(o, "callerName", v.callerName, error) &&
         jf::read_number_truncated(o, "duration", v.duration_seconds, present, error) &&
         jf::read_bool(o, "listened", v.listened, error) && jf::read_date(o, "createdAt", v.createdAt, error);
}

}  // namespace

bool HostedVoicemailRepository::decode(const nlohmann::json& body, VoicemailInbox& out, std::string& error) {
  out = {};
  if (body.is_object()) {
    bool present = false;
    if (!jf::read_number_truncated(jf::Json::parse(body.dump()), "unread", out.unread, present, error)) return false;
  }
  for (const auto& element : HostedApiClient::unwrapList(body)) {
    Voicemail v;
    if (!read_voicemail(jf::Json::parse(element.dump()), v, error)) return false;
    if (!v.voicemailId.empty()) out.voicemails.push_back(std::move(v));
  }
  return true;
}

void HostedVoicemailRepository::inbox(ResultCallback<VoicemailInbox> done) {
  api_.get("/voicemails?limit=200", [done = std::move(done)](JsonResult r) {
    if (!r.ok()) return done(r.error());
    VoicemailInbox inbox;
    std::string error;
    if (!decode(r.value(), inbox, error)) return done(format_error(error));
    done(std::move(inbox));
  });
}

void HostedVoicemailRepository::markListened(const std::string& voicemail_id, ResultCallback<Ok> done) {
  api_.put(voicemail_path(voicemail_id, "/read"), {{"listened", true}}, [done = std::move(done)](JsonResult r) {
    if (!r.ok()) return done(r.error());
    done(Ok{});
  });
}

void HostedVoicemailRepository::audioUrl(const std::string& voicemail_id, ResultCallback<std::string> done) {
  api_.get(voicemail_path(voicemail_id, "/audio"), [done = std::move(done)](JsonResult r) {
    if (!r.ok()) return done(r.error());
    std::string url, error;
    if (r.value().is_object() && !jf::read_string(jf::Json::parse(r.value().dump()), "url", url, error))
      return done(format_error(error));
    if (url.empty()) return done(format_error(kVoicemailAudioUrlUnavailable));
    done(std::move(url));
  });
}

}  // namespace quillon::ui
