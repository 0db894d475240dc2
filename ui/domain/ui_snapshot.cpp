#include "ui/domain/ui_snapshot.h"

#include "ui/domain/contact_identity.h"
#include "ui/domain/json_fields.h"
#include "ui/domain/recents_grouping.h"

namespace quillon::ui {
namespace {

using namespace json_fields;

constexpr ContactDetailLabelInfo kLabels[] = {
    {ContactDetailLabel::mobile, "Mobile", 0},     {ContactDetailLabel::home, "Home", 0},
    {ContactDetailLabel::work, "Work", 0},         {ContactDetailLabel::pellidor, "Pellidor", 0},
    {ContactDetailLabel::email, "Email", 1},       {ContactDetailLabel::fax, "Fax", 4},
    {ContactDetailLabel::address, "Address", 5},   {ContactDetailLabel::other, "Other", 0},
    {ContactDetailLabel::website, "Website", 2},
};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// RFC 3986 absolute URI with an http or https scheme, checked by character
// classes and percent escapes; brackets only around an IP literal host.
bool is_web_uri(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string scheme = ascii_lower(text.substr(0, colon));
  if (scheme != "http" && scheme != "https") return false;
  static const std::string kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=";
  for (size_t i = colon + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
      i += 2;
    } else if (kAllowed.find(c) == std::string::npos) {
      return false;
    }
  }
  const std::string rest = text.substr(colon + 1);
  if (rest.rfind("//", 0) == 0) {
    const size_t end = rest.find_first_of("/?#", 2);
    const std::string authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    const size_t at = authority.rfind('@');
    const std::string host_port = at == std::string::npos ? authority : authority.substr(at + 1);
    const size_t open = host_port.find('['), close = host_port.find(']');
    if (open != std::string::npos || close != std::string::npos) {
      if (open != 0 || close == std::string::npos) return false;
      const std::string after = host_port.substr(close + 1);
      if (!after.empty() && after[0] != ':') return false;
    }
    const size_t port_colon = host_port.find(':', close == std::string::npos ? 0 : close);
    if (port_colon != std::string::npos)
      for (char c : host_port.substr(port_colon + 1))
        if (c < '0' || c > '9') return false;
  }
  return rest.find_first_of("[]") == std::string::npos || rest.rfind("//", 0) == 0;
}

template <class Record, class Decoder>
bool read_list(const Json& o, const char* key, std::vector<Record>& out, std::string& error, Decoder decode) {
  const Json* array = nullptr;
  if (!read_array(o, key, array, error)) return false;
  if (!array) return true;
  for (const Json& element : *array) {
    if (!element.is_object()) continue;
    Record record;
    if (!decode(element, record, error)) return false;
    out.push_back(std::move(record));
  }
  return true;
}

bool decode_detail(const Json& o, ContactDetail& d, std::string& error) {
  if (!read_int(o, "id", d.id, error) || !read_int(o, "label", d.label, error) ||
      !read_string(o, "value", d.value, error) || !read_int(o, "type", d.type, error))
    return false;
  d.primary = exactly_true(o, "primary");
  d.favorite = exactly_true(o, "favorite");
  return true;
}

bool decode_contact(const Json& o, ContactSummary& c, std::string& error) {
  std::string groups;
  if (!read_int(o, "id", c.id, error) || !read_string(o, "firstName", c.first_name, error) ||
      !read_string(o, "lastName", c.last_name, error) || !read_string(o, "number", c.number, error) ||
      !read_list(o, "details", c.details, error, decode_detail) || !read_string(o, "groups", groups, error) ||
      !read_string(o, "importIdentifier", c.import_identifier, error) ||
      !read_string(o, "favoriteSource", c.favorite_source, error) || !read_string(o, "xmppJid", c.xmpp_jid, error))
    return false;
  c.favorite = exactly_true(o, "favorite");
  c.blf = exactly_true(o, "blf");
  c.presence_enabled = exactly_true(o, "presenceEnabled");
  size_t start = 0;
  while (start <= groups.size()) {
    const size_t comma = groups.find(',', start);
    const size_t end = comma == std::string::npos ? groups.size() : comma;
    if (end > start) c.groups.push_back(groups.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (const Json* image = find(o, "imageBytes")) {
    if (!image->is_binary()) return type_error("imageBytes", "decoded picture bytes", error);
    c.image_bytes = Bytes(image->get_binary().begin(), image->get_binary().end());
  }
  return true;
}

bool decode_group(const Json& o, GroupSummary& g, std::string& error) {
  return read_int(o, "id", g.id, error) && read_string(o, "name", g.name, error) &&
         read_string(o, "identifier", g.identifier, error);
}

bool decode_recent_row(const Json& o, RecentSummary& r, std::string& error) {
  CallLeg leg;
  bool duration_present = false;
  if (!read_int(o, "id", r.id, error) || !read_int(o, "accountId", r.account_id, error) ||
      !read_int(o, "profileId", r.profile_id, error) || !read_string(o, "lineLabel", r.line_label, error) ||
      !read_string(o, "name", r.name, error) || !read_string(o, "number", r.number, error) ||
      !read_date(o, "date", r.date, error) || !read_int(o, "type", r.type, error) ||
      !read_int(o, "count", r.count, error) || !read_bool(o, "hasMissed", r.has_missed, error) ||
      !read_bool(o, "hasRecording", r.has_recording, error) ||
      !read_number_truncated(o, "duration", leg.duration, duration_present, error) ||
      !read_string(o, "endReason", leg.end_reason, error))
    return false;
  const Json* recordings = nullptr;
  if (!read_array(o, "recordings", recordings, error)) return false;
  if (recordings)
    for (const Json& item : *recordings)
      if (item.is_string() && !item.get_ref<const std::string&>().empty()) r.recordings.push_back(item.get<std::string>());
  if (r.type == 2) r.has_missed = true;
  leg.date = r.date;
  leg.type = r.type;
  leg.duration_known = duration_present && leg.duration >= 0;
  leg.has_recording = r.has_recording;
  leg.recordings = r.recordings;
  r.legs.push_back(std::move(leg));
  return true;
}

bool decode_message(const Json& o, MessageSummary& m, std::string& error) {
  if (!read_int(o, "id", m.id, error) || !read_string(o, "name", m.name, error) ||
      !read_string(o, "text", m.text, error) || !read_date(o, "date", m.date, error) ||
      !read_int(o, "unread", m.unread, error) || !read_int(o, "xmppProfileId", m.xmpp_profile_id, error) ||
      !read_string(o, "xmppJid", m.xmpp_jid, error))
    return false;
  m.is_group_chat = exactly_true(o, "isGroupChat");
  return true;
}

bool decode_account(const Json& o, SessionProfile& a, std::string& error) {
  return read_int(o, "id", a.id, error) && read_string(o, "name", a.name, error) &&
         read_string(o, "username", a.username, error) && read_string(o, "domain", a.domain, error) &&
         read_string(o, "transport", a.transport, error) && read_int(o, "sipPort", a.sip_port, error) &&
         read_bool(o, "enabled", a.enabled, error) && read_bool(o, "active", a.active, error) &&
         read_string(o, "voicemailNumber", a.voicemail_number, error) &&
         read_int(o, "profileId", a.profile_id, error);
}

bool decode_hosted_profile(const Json& o, HostedProfileSummary& h, std::string& error) {
  std::string realtime_url;
  bool cx_inbox = false;
  return read_int(o, "id", h.id, error) && read_bool(o, "active", h.active, error) &&
         read_string(o, "extensionId", h.extension_id, error) && read_string(o, "extension", h.extension, error) &&
         read_string(o, "displayName", h.display_name, error) && read_string(o, "apiUrl", h.api_url, error) &&
         read_bool(o, "teamChat", h.team_chat, error) && read_int(o, "sipProfileId", h.sip_profile_id, error) &&
         read_string(o, "realtimeUrl", realtime_url, error) && read_bool(o, "cxInbox", cx_inbox, error);
}

bool decode_branding(const Json& o, AppBranding& b, std::string& error) {
  if (!o.is_object()) return true;
  if (!read_string(o, "themeColor", b.theme_color, error) || !read_string(o, "buttonColor", b.button_color, error))
    return false;
  const Json* appearance = find(o, "appearance");
  return !appearance || appearance_policy_from_json(*appearance, b.appearance, error);
}

bool decode_custom_tab(const Json& o, std::optional<CustomTabConfiguration>& out, std::string& error) {
  if (!o.is_object()) return true;
  CustomTabConfiguration tab;
  if (!read_string(o, "title", tab.title, error) || !read_string(o, "icon", tab.icon, error) ||
      !read_string(o, "url", tab.url, error))
    return false;
  if (is_web_uri(tab.url)) out = std::move(tab);
  return true;
}

// The name of the first contact that matches the number and is named by
// more than the number itself.
const ContactSummary* naming_contact(const std::vector<ContactSummary>& contacts, const std::string& number) {
  const std::string identity = contact_identity(number);
  for (const ContactSummary& contact : contacts)
    if (contact_matches_address(contact, number) && contact_identity(contact.name()) != identity) return &contact;
  return nullptr;
}

}  // namespace

const ContactDetailLabelInfo& contact_detail_label(int64_t stored) {
  return stored >= 0 && stored <= 8 ? kLabels[stored] : kLabels[static_cast<int>(ContactDetailLabel::other)];
}

Json ContactDetail::to_json() const {
  Json out = Json::object();
  out["id"] = id;
  out["label"] = label;
  out["value"] = value;
  out["type"] = type;
  out["primary"] = primary;
  out["favorite"] = favorite;
  return out;
}

ContactDetail ContactDetail::copy_with(std::optional<std::string> new_value, std::optional<bool> new_primary,
                                       std::optional<bool> new_favorite) const {
  ContactDetail copy = *this;
  if (new_value) copy.value = std::move(*new_value);
  if (new_primary) copy.primary = *new_primary;
  if (new_favorite) copy.favorite = *new_favorite;
  return copy;
}

std::string ContactSummary::name() const {
  std::string full = trimmed(first_name + " " + last_name);
  if (!full.empty()) return full;
  if (!number.empty()) return number;
  if (!details.empty()) return details.front().value;
  return {};
}

std::string ContactSummary::favorite_number() const {
  for (const ContactDetail& d : details)
    if (d.type == 0 && d.favorite && !trim_view(d.value).empty()) return d.value;
  return number;
}

std::vector<ContactDetail> ContactSummary::editable_details() const {
  if (!details.empty()) return details;
  if (number.empty()) return {};
  ContactDetail detail;
  detail.value = number;
  detail.primary = true;
  return {detail};
}

bool ContactSummary::is_buddy() const { return !trim_view(xmpp_jid).empty() || presence_enabled; }

std::string HostedContact::primary_number() const {
  for (const HostedContactNumber& n : numbers)
    if (n.main) return n.number;
  return numbers.empty() ? std::string() : numbers.front().number;
}

std::string HostedContact::name() const {
  return !display_name.empty() ? display_name : trimmed(first_name + " " + last_name);
}

bool decode_app_preferences(const Json& o, AppPreferences& p, std::string& error) {
  p = AppPreferences{};
  if (!o.is_object()) return true;
  return read_bool(o, "sipLog", p.sip_log, error) && read_bool(o, "showFullScreen", p.show_full_screen, error) &&
         read_string(o, "language", p.language, error) && read_string(o, "videoQuality", p.video_quality, error) &&
         read_string(o, "telecomMode", p.telecom_mode, error) &&
         read_bool(o, "incomingCallSounds", p.incoming_call_sounds, error) &&
         read_bool(o, "messageSounds", p.message_sounds, error) &&
         read_bool(o, "callWaitingSounds", p.call_waiting_sounds, error);
}

std::optional<std::string> UiSnapshot::last_outbound_number() const {
  const RecentSummary* best = nullptr;
  DateTime best_date;
  for (const RecentSummary& row : recents) {
    if (trim_view(row.number).empty()) continue;
    std::vector<DateTime> candidates;
    if (row.legs.empty()) {
      if (row.type == 0) candidates.push_back(or_local_epoch(row.date));
    } else {
      for (const CallLeg& leg : row.legs)
        if (leg.type == 0) candidates.push_back(or_local_epoch(leg.date));
    }
    for (const DateTime& date : candidates) {
      if (!best || date > best_date) {
        best = &row;
        best_date = date;
      }
    }
  }
  if (!best) return std::nullopt;
  return best->number;
}

bool decode_ui_snapshot(const Json& document, UiSnapshot& out, std::string& error, RecentIds* recent_ids) {
  UiSnapshot s;
  if (!document.is_object()) {
    error = "The snapshot is not a JSON object.";
    return false;
  }
  std::vector<RecentSummary> rows;
  if (!read_list(document, "contacts", s.contacts, error, decode_contact) ||
      !read_list(document, "groups", s.groups, error, decode_group) ||
      !read_list(document, "recents", rows, error, decode_recent_row) ||
      !read_list(document, "messages", s.messages, error, decode_message) ||
      !read_list(document, "accounts", s.accounts, error, decode_account) ||
      !read_list(document, "hostedProfiles", s.hosted_profiles, error, decode_hosted_profile))
    return false;
  if (const Json* branding = find(document, "branding"); branding && !decode_branding(*branding, s.branding, error))
    return false;
  if (const Json* preferences = find(document, "preferences");
      preferences && !decode_app_preferences(*preferences, s.preferences, error))
    return false;
  if (const Json* tab = find(document, "customTab"); tab && !decode_custom_tab(*tab, s.custom_tab, error))
    return false;
  s.buddies_enabled = exactly_true(document, "buddiesEnabled");
  s.messaging_enabled = exactly_true(document, "messagingEnabled");
  for (RecentSummary& row : rows)
    if (const ContactSummary* contact = naming_contact(s.contacts, row.number)) row.name = contact->name();
  s.recents = group_recents(rows, recent_ids);
  out = std::move(s);
  return true;
}

std::string& hosted_brand_name() {
  static std::string name;
  return name;
}

std::string hosted_account_title(const UiSnapshot& snapshot, const SessionProfile& account) {
  const std::string brand = trimmed(hosted_brand_name());
  if (!brand.empty())
    for (const HostedProfileSummary& profile : snapshot.hosted_profiles)
      if (profile.active && profile.extension == account.username) return brand;
  return account.name;
}

}  // namespace quillon::ui
