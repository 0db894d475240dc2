#pragma once

// The records the UI snapshot document is decoded into. Plain values; a new
// snapshot replaces the old one as a whole.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/domain/app_appearance.h"
#include "ui/domain/date_time.h"

namespace quillon::ui {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

enum class ContactDetailLabel : int { mobile, home, work, pellidor, email, fax, address, other, website };

struct ContactDetailLabelInfo {
  ContactDetailLabel label;
  const char* text;  // English display text
  int64_t type;      // detail type of a new detail with this label; 0 is a phone number
};
// The label of a stored index; outside 0-8 it is `other`.
const ContactDetailLabelInfo& contact_detail_label(int64_t stored);

struct ContactDetail {
  int64_t id = 0;
  int64_t label = 1;
  std::string value;
  int64_t type = 0;
  bool primary = false;
  bool favorite = false;

  // "id", "label", "value", "type", "primary", "favorite".
  Json to_json() const;
  ContactDetail copy_with(std::optional<std::string> value, std::optional<bool> primary = std::nullopt,
                          std::optional<bool> favorite = std::nullopt) const;
  friend bool operator==(const ContactDetail&, const ContactDetail&) = default;
};

struct ContactSummary {
  int64_t id = 0;
  std::string first_name;
  std::string last_name;
  std::string number;
  std::vector<ContactDetail> details;
  std::string identifier;  // empty for contacts of the snapshot
  std::string import_identifier;
  std::string favorite_source;
  bool favorite = false;
  bool blf = false;
  std::string xmpp_jid;
  bool presence_enabled = false;
  std::optional<Bytes> image_bytes;
  std::vector<std::string> groups;

  std::string name() const;
  std::string favorite_number() const;
  std::vector<ContactDetail> editable_details() const;
  bool is_buddy() const;
  friend bool operator==(const ContactSummary&, const ContactSummary&) = default;
};

struct GroupSummary {
  int64_t id = 0;
  std::string name;
  std::string identifier;
  friend bool operator==(const GroupSummary&, const GroupSummary&) = default;
};

// One call inside a recents row.
struct CallLeg {
  std::optional<DateTime> date;
  std::optional<DateTime> ended_at;
  std::string end_reason;
  std::string outcome_label;
  std::string note;
  int64_t type = 0;  // 0 outgoing, 1 incoming, 2 missed
  int64_t duration = 0;
  bool duration_known = false;
  bool has_recording = false;
  std::vector<std::string> recordings;
  friend bool operator==(const CallLeg&, const CallLeg&) = default;
};

struct RecentSummary {
  int64_t id = 0;
  int64_t account_id = 0;
  int64_t profile_id = 0;
  std::string line_label;
  std::string name;
  std::string number;
  std::optional<DateTime> date;
  int64_t type = 0;  // 0 outgoing, 1 incoming, 2 missed
  int64_t count = 0;
  bool has_missed = false;
  bool has_recording = false;
  std::string avatar_url;
  std::vector<CallLeg> legs;
  std::vector<std::string> recordings;
  friend bool operator==(const RecentSummary&, const RecentSummary&) = default;
};

struct MessageSummary {
  int64_t id = 0;
  std::string name;
  std::string text;
  std::optional<DateTime> date;
  int64_t unread = 0;
  int64_t xmpp_profile_id = 0;
  std::string xmpp_jid;
  bool is_group_chat = false;
  friend bool operator==(const MessageSummary&, const MessageSummary&) = default;
};

// One SIP account.
struct SessionProfile {
  int64_t id = 0;
  std::string name;
  std::string username;
  std::string domain;
  std::string transport = "TLS";
  int64_t sip_port = 0;
  bool enabled = false;
  bool active = false;
  std::string voicemail_number;
  // SIPAccounts.ProfileId: what the messaging snapshot and hosted profiles
  // name the account by (`id` is the row's Id).
  int64_t profile_id = 0;
  friend bool operator==(const SessionProfile&, const SessionProfile&) = default;
};

struct HostedProfileSummary {
  int64_t id = 0;
  bool active = false;
  std::string extension_id;
  std::string extension;
  std::string display_name;
  std::string api_url;
  bool team_chat = false;
  int64_t sip_profile_id = 0;
  friend bool operator==(const HostedProfileSummary&, const HostedProfileSummary&) = default;
};

struct AppPreferences {
  bool sip_log = false;
  bool show_full_screen = false;
  std::string language = "English";
  std::string video_quality = "HD720";
  std::string telecom_mode = "SystemUI";
  bool incoming_call_sounds = true;
  bool message_sounds = true;
  bool call_waiting_sounds = true;
  friend bool operator==(const AppPreferences&, const AppPreferences&) = default;
};
// False with `error` when a key has the wrong JSON type; a value that is not
// an object gives the defaults.
bool decode_app_preferences(const Json& value, AppPreferences& out, std::string& error);

struct PortalHelpLink {
  std::string title;
  std::string uri;
  friend bool operator==(const PortalHelpLink&, const PortalHelpLink&) = default;
};

struct AppBranding {
  std::string name;
  std::string theme_color;
  std::string button_color;
  std::string logo_url;
  std::string dark_logo_url;
  std::vector<PortalHelpLink> help_links;
  std::string contact_email;
  std::optional<AppAppearancePolicy> appearance;

  const std::string& logo_for(bool dark) const { return dark && !dark_logo_url.empty() ? dark_logo_url : logo_url; }
  friend bool operator==(const AppBranding&, const AppBranding&) = default;
};

// The extra shell tab from provisioning.
struct CustomTabConfiguration {
  std::string title;
  std::string icon = "globe_regular";
  std::string url;
  friend bool operator==(const CustomTabConfiguration&, const CustomTabConfiguration&) = default;
};

// Records that other parts of the UI fill; the screens share them.
struct HostedContactNumber {
  std::string type;
  std::string label;
  std::string number;
  bool main = false;
  friend bool operator==(const HostedContactNumber&, const HostedContactNumber&) = default;
};

struct HostedContact {
  std::string contact_id;
  std::string contact_source;  // "microsoft", "google" or empty
  std::string display_name;
  std::string first_name;
  std::string last_name;
  std::string company;
  std::string email;
  std::string group_name;
  std::string avatar_url;
  bool favorite = false;
  std::vector<HostedContactNumber> numbers;

  // The number marked main, else the first, else empty.
  std::string primary_number() const;
  std::string name() const;
  friend bool operator==(const HostedContact&, const HostedContact&) = default;
};

struct HostedContacts {
  std::vector<HostedContact> contacts;
  std::vector<std::string> group_names;
  std::optional<std::string> tab_name;
};

struct TeamMember {
  std::string extension_id;
  std::string extension;
  std::string display_name;
  std::string email;
  bool connected = false;
  std::string availability = "offline";
  std::string avatar_url;
  friend bool operator==(const TeamMember&, const TeamMember&) = default;
};

// A contact being saved.
struct ContactDraft {
  std::optional<bool> favorite;
  std::optional<bool> blf;
  int64_t id = 0;
  std::string first_name;
  std::string last_name;
  std::optional<std::string> import_identifier;
  std::optional<std::string> favorite_source;
  std::vector<ContactDetail> details;
  std::optional<Bytes> image;
  std::optional<std::vector<std::string>> groups;
};

struct UiSnapshot {
  std::vector<ContactSummary> contacts;
  std::vector<RecentSummary> recents;  // grouped
  std::vector<MessageSummary> messages;
  std::vector<SessionProfile> accounts;
  std::vector<HostedProfileSummary> hosted_profiles;
  std::optional<CustomTabConfiguration> custom_tab;
  bool buddies_enabled = false;
  bool messaging_enabled = false;
  AppBranding branding;
  AppPreferences preferences;
  std::vector<GroupSummary> groups;

  // The number of the most recent outgoing call, as stored.
  std::optional<std::string> last_outbound_number() const;
};

// Grouped recents row id -> ids of the call-history rows merged into it,
// newest first.
using RecentIds = std::map<int64_t, std::vector<int64_t>>;

// Decodes a parsed snapshot document (pictures already under "imageBytes" as
// binary or null) and groups its recents. False with `error` when a key holds
// a value of the wrong JSON type. `recent_ids` (when given) gains one entry
// per grouped row.
bool decode_ui_snapshot(const Json& document, UiSnapshot& out, std::string& error, RecentIds* recent_ids = nullptr);

// The brand name of the hosted portal, set by the shell; empty until then.
std::string& hosted_brand_name();
// The title shown for a SIP account.
std::string hosted_account_title(const UiSnapshot& snapshot, const SessionProfile& account);

}  // namespace quillon::ui
