/*
 * Turns provisioning replies in JSON into account records, an optional hosted messaging record, or
 * a pending setup that still needs a sign-in. The two entry points, parse and parseCloudResult,
 * read the project settings, look for hosted messaging first and then build the accounts, since a
 * hosted result changes how domain and port are stored. Inner helpers report bad input by throwing
 * Failure; guarded turns that into the error of a Parsed, and take throws it again when one
 * guarded step calls another. Keys are lowered before lookup, except in the outer envelope, and
 * credentials are removed before settings are copied into a policy or setup.
 */
#include "ui/domain/provisioning_payload.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "ui/domain/call_handling_provisioning.h"

namespace quillon::ui {

using Json = nlohmann::ordered_json;
using namespace provisioning_text;

namespace provisioning_text {

std::string trim(std::string_view text) {
  // The cast matters: std::isspace is undefined for negative char values, which bytes above 127
  // can be.
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return a.size() == b.size() && lower(a) == lower(b); }

// A string comes back without quotes and other values as JSON text, so 5060 and "5060" read alike.
std::string to_text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// from_chars takes no leading plus, so one is removed first. The whole text must be consumed: "
// +5060 " gives 5060, while "5060x", an empty text or an overflow gives none.
std::optional<int64_t> parse_integer(std::string_view text) {
  std::string t = trim(text);
  std::string_view digits = t;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  int64_t out = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return out;
}

}  // namespace provisioning_text

namespace {

// Thrown and caught inside this namespace only; guarded is where it ends.
struct Failure {
  PayloadError error;
};

// Being noreturn, it can stand at the end of a function that returns a value.
[[noreturn]] void fail(PayloadError::Kind kind, std::string message) { throw Failure{{kind, std::move(message)}}; }

// Accepts a null or non-object map, so lookups can be chained without checks between them. An
// explicit JSON null counts as absent.
const Json* present(const Json* map, const char* key) {
  if (!map || !map->is_object()) return nullptr;
  const auto it = map->find(key);
  return it == map->end() || it->is_null() ? nullptr : &*it;
}

// The fallback replaces a missing or null key, not an empty string, which is returned as it
// stands. Another JSON type fails.
std::string text(const Json* map, const char* key, std::string fallback = {}) {
  const Json* v = present(map, key);
  if (!v) return fallback;
  if (!v->is_string()) fail(PayloadError::Kind::kType, std::string("The provisioning key \"") + key + "\" is not a text.");
  return v->get<std::string>();
}

bool flag(const Json* map, const char* key, bool fallback) {
  const Json* v = present(map, key);
  if (!v) return fallback;
  if (!v->is_boolean()) fail(PayloadError::Kind::kType, std::string("The provisioning key \"") + key + "\" is not a bool.");
  return v->get<bool>();
}

int64_t number_truncated(const Json* map, const char* key) {
  const Json* v = present(map, key);
  if (!v) return 0;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(v->get<uint64_t>(), INT64_MAX));
  // The bounds keep the cast within int64_t, beyond which it would be undefined; NaN fails both
  // comparisons. 3.9 becomes 3.
  if (v->is_number_float() && v->get<double>() > -9.2e18 && v->get<double>() < 9.2e18) {
    return static_cast<int64_t>(v->get<double>());
  }
  fail(PayloadError::Kind::kType, std::string("The provisioning key \"") + key + "\" is not a number.");
}

// Accepts a number or a text and never fails on content: what is not a whole number gives 0, which
// callers treat as unset. A JSON 5060.0 is dumped as "5060.0" and so gives 0 too.
int64_t integer_text(const Json* map, const char* key) {
  const Json* v = present(map, key);
  return v ? parse_integer(to_text(*v)).value_or(0) : 0;
}

Json without(const Json& map, std::initializer_list<const char*> keys) {
  Json out = map;
  for (const char* key : keys) out.erase(key);
  return out;
}

bool absent_or_null(const Json& map, const char* key) { return present(&map, key) == nullptr; }

// A key holding null is overwritten as well, so an entry cannot switch a default off by sending
// null.
void default_to(Json& map, const char* key, const Json& value) {
  if (absent_or_null(map, key)) map[key] = value;
}

// Runs the work and catches Failure alone; other exceptions pass through to the caller.
template <class T, class F>
Parsed<T> guarded(F&& work) {
  Parsed<T> out;
  try {
    out.value.emplace(work());
  } catch (const Failure& f) {
    out.error = f.error;
  }
  return out;
}

// Unwraps a nested result by moving its value out, or throws its error so that the enclosing
// guarded returns it. Call it only inside guarded work.
template <class T>
T take(Parsed<T> parsed) {
  if (!parsed.ok()) throw Failure{parsed.error};
  return std::move(*parsed.value);
}

struct Project {
  Json settings = Json::object();
  Json misc = Json::object();
  int64_t version = 0;
};

// result -> settings -> provisioning / miscellaneous, with exact envelope keys.
Project read_project(const Json* reply) {
  // A missing or misshapen level does not fail here: the objects stay empty and the version 0, and
  // the callers decide whether that is an error.
  Project p;
  const Json* result = ProvisioningWrapper::mapValue(present(reply, "result"));
  const Json* settings = ProvisioningWrapper::mapValue(present(result, "settings"));
  p.settings = ProvisioningWrapper::lowerKeys(ProvisioningWrapper::mapValue(present(settings, "provisioning")));
  p.misc = ProvisioningWrapper::lowerKeys(ProvisioningWrapper::mapValue(present(settings, "miscellaneous")));
  p.version = number_truncated(result, "version");
  return p;
}

// Written in lower case because they are matched against keys that lowerKeys has already
// converted.
constexpr std::initializer_list<const char*> kMiscCredentials = {"username", "password", "apppassword", "certificate",
                                                                  "privatekey"};

Json misc_without_credentials(const Json& misc) {
  Json out = without(misc, kMiscCredentials);
  strip_secret_keys(out);
  return out;
}

}  // namespace

// Measures nesting on the raw text before a value is built, and gives none when the limit is
// exceeded or the text is malformed.
std::optional<Json> parse_bounded_json(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so an escaped quote does not end the string and expose
      // brackets inside it to the count.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kProvisioningJsonDepthLimit) return std::nullopt;
    } else if (c == '}' || c == ']') {
      // An unmatched closer can take the depth below zero; such a text is malformed and the parser
      // refuses it.
      --depth;
    }
  }
  // The last argument turns exceptions off, so a syntax error arrives as a discarded value.
  Json out = Json::parse(text.begin(), text.end(), nullptr, false);
  if (out.is_discarded()) return std::nullopt;
  return out;
}

// Removes the three keys at any depth, whatever their case. A work list replaces recursion, so
// deep nesting does not use up the call stack.
void strip_secret_keys(Json& value) {
  std::vector<Json*> pending = {&value};
  while (!pending.empty()) {
    Json* node = pending.back();
    pending.pop_back();
    if (node->is_object()) {
      for (auto it = node->begin(); it != node->end();) {
        const std::string key = lower(it.key());
        if (key == "membertoken" || key == "otpcode" || key == "otpchallengeid") {
          it = node->erase(it);
        } else {
          ++it;
        }
      }
      // Children are collected after the erasing is done: an ordered_json object stores its
      // members in a vector, and erasing shifts them, which would leave earlier pointers wrong.
      for (auto& child : *node) pending.push_back(&child);
    } else if (node->is_array()) {
      for (auto& child : *node) pending.push_back(&child);
    }
  }
}

// Lowers the top level only; nested objects keep their spelling. When two keys differ only in
// case, the later value wins.
Json ProvisioningWrapper::lowerKeys(const Json* map) {
  Json out = Json::object();
  if (!map || !map->is_object()) return out;
  for (const auto& [key, value] : map->items()) out[lower(key)] = value;
  return out;
}

// Extracts host and port from a SIP URI or bare host; an empty host means unusable input and port
// 0 means none was given. "sips:100@PBX:5061;transport=tls" loses the scheme, the user and the
// parameters, and yields "pbx" with 5061.
SipEndpoint ProvisioningWrapper::sipEndpoint(std::string_view input) {
  std::string rest = trim(input);
  const std::string head = lower(rest.substr(0, 5));
  if (head.rfind("sips:", 0) == 0) rest.erase(0, 5);
  else if (head.rfind("sip:", 0) == 0) rest.erase(0, 4);
  if (const auto at = rest.find('@'); at != std::string::npos) rest.erase(0, at + 1);
  if (const auto semi = rest.find(';'); semi != std::string::npos) rest.erase(semi);
  // The authority of "sip://" + rest.
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host;
  std::string port;
  // In brackets the colons belong to an IPv6 address, so the port can start only after the closing
  // bracket.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return {};
    host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return {};
      port = after.substr(1);
    }
    // Brackets must hold something with a colon, so a bracketed name such as "[pbx]" is refused.
    if (host.empty() || host.find(':') == std::string::npos) return {};
    for (char c : host) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return {};
    }
  } else {
    // Splits at the first colon. An IPv6 address without brackets ends up with an empty host or a
    // colon in the port, and is refused either way.
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
    for (char c : host) {
      const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
      if (!ok) return {};
    }
  }
  if (host.empty()) return {};
  int value = 0;
  if (!port.empty()) {
    // Five digits at most keep std::stoi from overflowing; the range is checked after it.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return {};
    }
    value = std::stoi(port);
    if (value > 65535) return {};
  }
  return {lower(host), value};
}

// A port inside the text wins over the argument: "pbx:5070" with 5060 stays "pbx:5070", while
// "pbx" with 0 is just "pbx". Unusable text gives an empty string.
std::string ProvisioningWrapper::sipAddress(std::string_view text, int port) {
  const SipEndpoint endpoint = sipEndpoint(text);
  if (endpoint.host.empty()) return {};
  const int chosen = endpoint.port > 0 ? endpoint.port : port;
  std::string host = endpoint.host;
  // sipEndpoint returns IPv6 hosts without brackets; they must go back on, or the port could not
  // be told from the address.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return chosen >= 1 ? host + ":" + std::to_string(chosen) : host;
}

// Yields an empty optional, not an error, when there is no messaging object, API URL or token. A
// value of the wrong type is an error. The token is kept in this record on purpose of use, unlike
// in the policies, where it is stripped.
Parsed<std::optional<Json>> ProvisioningWrapper::hostedFrom(const Json* messaging) {
  return guarded<std::optional<Json>>([&]() -> std::optional<Json> {
    if (!mapValue(messaging)) return std::nullopt;
    const Json m = lowerKeys(messaging);
    const std::string api_url = text(&m, "apiurl");
    const std::string token = text(&m, "membertoken");
    if (api_url.empty() || token.empty()) return std::nullopt;
    Json out = Json::object();
    out["apiUrl"] = api_url;
    out["realtimeUrl"] = text(&m, "realtimeurl");
    out["extensionId"] = text(&m, "extensionid");
    out["extension"] = text(&m, "extension");
    out["displayName"] = text(&m, "displayname");
    out["teamChat"] = flag(&m, "teamchat", true);
    out["cxInbox"] = flag(&m, "cxinbox", false);
    out["memberToken"] = token;
    return out;
  });
}

// Builds one record per usable entry. Domain, proxy and transport are taken from the entry, then
// the brand options, then the project settings. Entries that are not objects, or lack a user name
// or domain, are skipped, but one value of the wrong type fails the whole list.
Parsed<Json> ProvisioningWrapper::accountsFrom(const Json& entries, const Json& settings,
                                               const std::string& account_name, const Json& misc, int64_t version,
                                               const AccountOptions& options) {
  return guarded<Json>([&] {
    Json out = Json::array();
    if (!entries.is_array()) return out;
    for (const Json& raw : entries) {
      if (!raw.is_object()) continue;
      const Json entry = lowerKeys(&raw);
      const std::string username = trim(text(&entry, "sipusername"));
      const std::string password = text(&entry, "sippassword");
      std::string domain_source = trim(text(&entry, "domain"));
      if (domain_source.empty()) domain_source = trim(text(&entry, "subdomain"));
      if (domain_source.empty()) {
        domain_source = !options.brand_domain.empty() ? trim(options.brand_domain) : trim(text(&settings, "domain"));
      }
      std::string proxy = trim(text(&entry, "proxy"));
      if (proxy.empty()) {
        proxy = !trim(options.brand_proxy).empty() ? trim(options.brand_proxy) : trim(text(&settings, "proxy"));
      }
      std::string transport = trim(text(&entry, "transport"));
      if (transport.empty()) {
        transport = !options.brand_transport.empty() ? options.brand_transport : text(&settings, "transport");
      }
      transport = upper(trim(transport));
      if (transport.empty()) transport = "TLS";
      const int64_t entry_port = integer_text(&entry, "sipport");

      const SipEndpoint registrar = sipEndpoint(domain_source);
      std::string domain;
      int64_t sip_port = 0;
      // Hosted accounts store host and port apart, and the entry's port wins; otherwise the port
      // is part of the domain, and one written there wins. Domain "pbx:5070" with sipport 5080
      // gives "pbx" and 5080 when hosted, else "pbx:5070" with sipPort 0.
      if (options.hosted) {
        domain = registrar.host;
        sip_port = entry_port > 0 ? entry_port : registrar.port > 0 ? registrar.port : integer_text(&settings, "remoteport");
      } else {
        domain = sipAddress(domain_source, static_cast<int>(std::clamp<int64_t>(entry_port, 0, 65535)));
      }

      // Entry values are laid over the project settings, so the order of these two steps decides
      // who wins.
      Json merged = settings;
      for (const auto& [key, value] : entry.items()) merged[key] = value;
      // The merged settings end up in the policy text, so credentials are taken out. externalsip
      // goes too, as it can hold the account entries with their passwords.
      for (const char* key : {"sipusername", "sippassword", "authusername", "sipauthusername", "username", "password",
                              "apppassword", "certificate", "privatekey", "externalsip", "externalxmpp"}) {
        merged.erase(key);
      }
      default_to(merged, "srtp", "Disabled");
      // The alternative name is used when the main key is unset. The conditional expression yields
      // a copy, so default_to may add a member to `merged` without invalidating the value it was
      // given.
      default_to(merged, "ice", present(&merged, "iceenabled") ? merged["iceenabled"] : Json("Disabled"));
      default_to(merged, "video", present(&merged, "autovideo") ? merged["autovideo"] : Json("Disabled"));
      default_to(merged, "callrecording", present(&merged, "allowrecording") ? merged["allowrecording"] : Json("Disabled"));
      // For accounts that are not hosted, a project-wide sms setting overrides whatever the entry
      // says about messaging.
      if (options.hosted || !present(&settings, "sms")) {
        default_to(merged, "messaging", present(&merged, "sms") ? merged["sms"] : Json("Disabled"));
      } else {
        merged["messaging"] = settings["sms"];
        merged["sms"] = settings["sms"];
      }
      // A hosted messaging object keeps its member token otherwise.
      strip_secret_keys(merged);

      if (username.empty() || domain.empty()) continue;

      // The mere presence of authusername decides: if it is there but null, the result is empty
      // and sipauthusername is not consulted.
      std::string auth_user = entry.contains("authusername") ? text(&entry, "authusername") : text(&entry, "sipauthusername");
      Json policy = Json::object();
      // An error in the call handling settings fails the whole list; without a managed policy the
      // key is left out.
      if (auto managed = take(callHandlingProvisioning(settings, entry))) policy["callHandlingPolicy"] = std::move(*managed);
      policy["provisioning"] = std::move(merged);
      policy["miscellaneous"] = misc_without_credentials(misc);
      policy["version"] = version;
      // Holds the entry's own values alone, so they can still be told from the project's after the
      // merge above.
      Json overrides = without(entry, {"sipusername", "sippassword", "authusername", "sipauthusername", "password",
                                       "username", "apppassword", "certificate", "privatekey"});
      strip_secret_keys(overrides);
      policy["overrides"] = std::move(overrides);

      Json account = Json::object();
      account["accountName"] = account_name.empty() ? username : account_name;
      account["username"] = username;
      account["password"] = password;
      account["domain"] = domain;
      account["proxy"] = proxy;
      account["authUser"] = trim(auth_user);
      account["transport"] = transport;
      account["sipPort"] = sip_port;
      // Stored as text, so the policy must be complete by this point.
      account["policy"] = policy.dump();
      out.push_back(std::move(account));
    }
    return out;
  });
}

// Reads a setup object together with an optional project reply. A setup that is not an object
// fails; a missing project simply leaves the settings empty.
Parsed<ProvisioningWrapper> ProvisioningWrapper::parse(const Json& setup_object, const Json* project) {
  return guarded<ProvisioningWrapper>([&] {
    if (!setup_object.is_object()) fail(PayloadError::Kind::kProvisioning, kProvisioningConnectionMessage);
    Project p = read_project(mapValue(project));
    const Json setup = lowerKeys(&setup_object);
    const Json teams = lowerKeys(mapValue(present(&setup, "teams")));
    const std::string tenant_id = text(&teams, "tenantid");
    const std::string provider_id = text(&setup, "providerid");
    ProvisioningWrapper out;
    out.hosted = take(hostedFrom(mapValue(present(&setup, "messaging"))));
    if (out.hosted) {
      // Must run before accountsFrom, which fills the same keys with "Disabled" when they are
      // unset. Values set by the project stay.
      for (const char* key : {"srtp", "video", "callrecording"}) default_to(p.settings, key, "Enabled");
    }
    out.operator_code = !tenant_id.empty() ? tenant_id : provider_id;
    const bool tenant_named = !tenant_id.empty() || provider_id.rfind(kSpecialOperatorPrefix, 0) == 0;
    // The tenant name may be empty; accountsFrom then uses each entry's user name instead.
    const std::string account_name = tenant_named ? trim(text(&teams, "tenantname")) : provider_id;
    const Json* entries = present(&setup, "sipaccounts");
    AccountOptions options;
    options.hosted = out.hosted.has_value();
    // Without sipaccounts a null value is passed, which is no array and gives an empty list.
    out.accounts = take(accountsFrom(entries ? *entries : Json(), p.settings, account_name, p.misc, p.version, options));
    return out;
  });
}

// Ends in one of two ways: with automatic provisioning the accounts are built at once, otherwise
// pending_setup carries the brand data for a later step.
Parsed<ProvisioningWrapper> ProvisioningWrapper::parseCloudResult(const Json& reply, const std::string& provider_id,
                                                                  const LogoReader& logo) {
  return guarded<ProvisioningWrapper>([&] {
    const Project p = read_project(&reply);
    const Json* result = mapValue(present(&reply, "result"));
    ProvisioningWrapper out;
    out.operator_code = present(result, "operatorcode") ? text(result, "operatorcode") : provider_id;
    const Json* autoprov = present(&p.misc, "autoprov");
    // Only the text "enabled", in any case, turns this on. A JSON true becomes "true" and does
    // not.
    const bool automatic = lower(autoprov ? to_text(*autoprov) : "Disabled") == "enabled";
    if (automatic) {
      out.hosted = take(hostedFrom(mapValue(present(&p.settings, "messaging"))));
      const Json* entries = present(&p.settings, "externalsip");
      const std::string account_name = text(&p.settings, "providername", provider_id);
      AccountOptions options;
      options.hosted = out.hosted.has_value();
      options.brand_domain = text(&p.settings, "domain");
      options.brand_proxy = text(&p.settings, "proxy");
      options.brand_transport = text(&p.settings, "transport");
      out.accounts = take(accountsFrom(entries ? *entries : Json(), p.settings, account_name, p.misc, p.version, options));
      // The server's own message is reported only when neither an account nor hosted messaging
      // came out; alongside a usable result it is ignored.
      if (out.accounts.empty() && !out.hosted) {
        const Json* message = present(&p.settings, "provisioning_errmsg");
        if (message && message->is_string() && !trim(message->get<std::string>()).empty()) {
          fail(PayloadError::Kind::kProvisioning, trim(message->get<std::string>()));
        }
      }
      return out;
    }
    // Empty settings mean that no usable project arrived, so there is nothing to set up.
    if (p.settings.empty()) fail(PayloadError::Kind::kProvisioning, kProvisioningConnectionMessage);
    // The brand data keeps the general settings but neither the account lists nor the messaging
    // object and credentials.
    Json brand = without(p.settings, {"externalsip", "externalxmpp", "messaging", "sipusername", "sippassword",
                                      "authusername", "sipauthusername", "password", "username", "apppassword",
                                      "certificate", "privatekey"});
    strip_secret_keys(brand);
    Json setup = Json::object();
    // The reader is optional; without it the logo URL is empty. It receives an empty object when
    // the reply has no result.
    setup["logoUrl"] = logo ? logo(result ? *result : Json::object()) : std::string();
    setup["operatorCode"] = out.operator_code;
    setup["brand"] = std::move(brand);
    setup["misc"] = misc_without_credentials(p.misc);
    setup["version"] = p.version;
    out.pending_setup = std::move(setup);
    return out;
  });
}

}  // namespace quillon::ui
