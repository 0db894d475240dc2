/*
 * Builds the PIDF document that announces a state, and turns a received PIDF or dialog-info
 * document into one status word for a watch. Reading starts in read_watch_document, which checks
 * the root element, then whom the document speaks for, and then hands over to presence_word or
 * read_dialog_document. Refusals travel as std::runtime_error whose text is the reason. Dialog
 * documents may be incremental, so their dialogs and version stay in the SimpleWatch between
 * calls, while a presence document is read by itself and changes nothing in the watch.
 */
#include "sip/simple/presence_document.h"

#include <stdexcept>

#include "sip/core/address.h"
#include "sip/core/headers.h"
#include "sip/core/ip_literal.h"
#include "sip/core/text.h"
#include "sip/simple/message_peer.h"

namespace quillon::sip {
namespace {

constexpr char kPidfNs[] = "urn:ietf:params:xml:ns:pidf";
constexpr char kDataModelNs[] = "urn:ietf:params:xml:ns:pidf:data-model";
constexpr char kRpidNs[] = "urn:ietf:params:xml:ns:pidf:rpid";
constexpr char kDialogNs[] = "urn:ietf:params:xml:ns:dialog-info";

struct StateText {
  const char* note;
  const char* basic;
  const char* activity;  // null: no person element
};

// Indexed by state number, so the order of the rows matters and the bound 6 in make_pidf_document
// must follow their count. State 5 shares the activity "busy" with state 3; the note tells the two
// apart.
constexpr StateText kStates[] = {
    {"Offline", "closed", nullptr}, {"Available", "open", nullptr},   {"Away", "open", "away"},
    {"Busy", "open", "busy"},       {"On The Phone", "open", "on-the-phone"}, {"Do Not Disturb", "open", "busy"},
    {"Idle", "open", "idle"},
};

[[noreturn]] void refuse(const char* reason) { throw std::runtime_error(reason); }

bool parse_sip_uri(const std::string& text, Uri& uri) {
  std::string error;
  return parse_uri(text, uri, error);
}

// A missing port equals only another missing port: an explicit 5060 does not match a URI without
// one.
bool same_port(const Uri& a, const Uri& b) { return a.has_port == b.has_port && (!a.has_port || a.port == b.port); }

// The From URI of the NOTIFY; false when From is not one SIP address.
bool from_uri(const Message& notify, std::string& out) {
  Address from;
  std::string error;
  if (!parse_address(header_value(notify, "From"), from, error)) return false;
  try {
    // to_string may throw std::invalid_argument for a URI that parsed; that counts as no usable
    // From, and out keeps its old value.
    out = from.uri.to_string();
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

// Null unless both the tuple id and the nested element are there. A tuple with this id but no
// digium_presence in its status is therefore handled as an ordinary tuple by both callers.
const XmlElement* digium_presence_element(const XmlElement& tuple) {
  if (tuple.name != "tuple" || tuple.namespace_uri != kPidfNs || tuple.attribute("id") != "digium-presence") {
    return nullptr;
  }
  const XmlElement* status = tuple.child("status", kPidfNs);
  return status != nullptr ? status->child("digium_presence", kPidfNs) : nullptr;
}

// An unknown type gives an empty string, which lets presence_word fall back to the ordinary tuples
// and notes.
std::string digium_presence_status(const XmlElement& element) {
  const std::string type = element.attribute("type");
  if (type == "available" || type == "chat") return "Available";
  if (type == "away" || type == "xa") return "Away";
  if (type == "dnd") return "Do Not Disturb";
  if (type == "unavailable") return "Busy";
  return "";
}

bool is_tuple(const XmlElement& e) { return e.name == "tuple" && e.namespace_uri == kPidfNs; }

// The presence fallback: the entity is the subscriber itself, or the
// notifier's own address for the watched user; every ordinary tuple must
// then vouch for the watched user.
void check_presence_fallback(const SimpleWatch& watch, const Message& notify, const XmlElement& root,
                             const std::string& entity, const storage::SipAccount& account, const std::string& own) {
  std::string from;
  // From has to name the watched user here too; the fallback relaxes what the entity may be, not
  // who sends the document.
  if (!from_uri(notify, from) || !same_uri(from, watch.target_uri)) refuse("Wrong event identity");
  // An entity that cannot be normalized ends the check here, with the normalizer's own message as
  // the reason.
  const bool self = same_uri(require_message_target(entity, account), own);
  bool notifier = false;
  Uri entity_uri;
  Uri target;
  if (!self && parse_sip_uri(entity, entity_uri) && parse_sip_uri(watch.target_uri, target)) {
    Address contact;
    std::string error;
    notifier = entity_uri.user == target.user && entity_uri.secure == target.secure &&
               ip_literal_family(entity_uri.host) != 0 &&
               parse_address(header_value(notify, "Contact"), contact, error) &&
               equals_ignore_ascii_case(contact.uri.host, entity_uri.host) && same_port(entity_uri, contact.uri);
  }
  if (!self && !notifier) refuse("Wrong event identity");
  bool any = false;
  for (const XmlElement& tuple : root.children) {
    // Digium tuples carry no vouching contact, so they are passed over and do not set any; a
    // document holding nothing else ends in "Missing tuple identity".
    if (!is_tuple(tuple) || digium_presence_element(tuple) != nullptr) continue;
    any = true;
    const XmlElement* contact = tuple.child("contact", kPidfNs);
    if (contact == nullptr) refuse("Wrong tuple identity");
    const std::string named = require_message_target(contact->text, account);
    // In the subscriber's own document the contact names the watched user. In the notifier's form
    // it is the reverse: the tuple id is the watched user and the contact is the subscriber.
    // target was parsed in that second case, because notifier cannot be true otherwise.
    const bool ok = self ? same_uri(named, watch.target_uri)
                         : tuple.attribute("id") == target.user && same_uri(named, own);
    if (!ok) refuse("Wrong tuple identity");
  }
  if (!any) refuse("Missing tuple identity");
}

// Picks the word in order of precedence: a known Digium type, then "Offline" if no tuple is open,
// then the note, then "Available". The note itself comes from the tuples, else from the root, else
// from the RPID activities.
std::string presence_word(const XmlElement& root) {
  std::string personal;
  bool have_personal = false;
  bool open = false;
  std::string note;
  for (const XmlElement& tuple : root.children) {
    if (!is_tuple(tuple)) continue;
    if (const XmlElement* digium = digium_presence_element(tuple)) {
      if (have_personal) refuse("Duplicate personal presence");
      // Set even when the type turns out to be unknown, so a second Digium tuple is refused
      // whatever the first one said.
      have_personal = true;
      personal = digium_presence_status(*digium);
      continue;
    }
    const XmlElement* status = tuple.child("status", kPidfNs);
    const XmlElement* basic = status != nullptr ? status->child("basic", kPidfNs) : nullptr;
    // One open tuple is enough, and a later closed one does not undo it. Among several tuple notes
    // the last non-empty one wins.
    if (basic != nullptr && basic->text == "open") open = true;
    const XmlElement* tuple_note = tuple.child("note", kPidfNs);
    if (tuple_note != nullptr && !tuple_note->text.empty()) note = tuple_note->text;
  }
  if (note.empty()) {
    if (const XmlElement* n = root.child("note", kPidfNs)) note = n->text;
  }
  if (note.empty()) {
    for (const XmlElement& person : root.children) {
      if (person.name != "person" || person.namespace_uri != kDataModelNs) continue;
      for (const XmlElement& activities : person.children) {
        if (activities.name != "activities" || activities.namespace_uri != kRpidNs) continue;
        for (const XmlElement& a : activities.children) {
          if (a.namespace_uri != kRpidNs) continue;
          // on-the-phone replaces whatever was found before it, while the other activities count
          // only if nothing was found yet: vacation followed by busy gives "Away", busy followed
          // by on-the-phone gives "On The Phone".
          if (a.name == "on-the-phone") {
            note = "On The Phone";
          } else if (note.empty() && a.name == "busy") {
            note = "Busy";
          } else if (note.empty() && (a.name == "away" || a.name == "vacation")) {
            note = "Away";
          }
        }
      }
    }
  }
  // Free-text notes are folded into the fixed words regardless of case, so "iDLE" from an open
  // tuple reads as "Available".
  if (equals_ignore_ascii_case(note, "Ready") || equals_ignore_ascii_case(note, "Idle")) note = "Available";
  if (equals_ignore_ascii_case(note, "On the phone")) note = "On The Phone";
  if (!personal.empty()) return personal;
  // A note is shown only for an open user: a closed tuple with "At lunch" still gives "Offline".
  if (open) return note.empty() ? "Available" : note;
  return "Offline";
}

int32_t dialog_version_of(const XmlElement& root) {
  uint32_t value = 0;
  const std::string text(trim_blanks(root.attribute("version")));
  // The bound is the largest int32_t, so the cast keeps the value and -1 stays free to mark a
  // missing or unreadable version.
  return parse_bounded_uint(text, 2147483647u, value) ? static_cast<int32_t>(value) : -1;
}

std::optional<SimpleEvent> read_dialog_document(SimpleWatch& watch, const XmlElement& root) {
  const int32_t version = dialog_version_of(root);
  const std::string state = root.attribute("state");
  if (version < 0 || (state != "full" && state != "partial")) refuse("Invalid dialog version");
  const int32_t v = watch.dialog_version;
  // The new set is built aside and moved into the watch after the loop, so a refusal halfway
  // through leaves the stored dialogs and version untouched.
  std::map<std::string, std::string> dialogs;
  // A partial document lists changes only, so without a stored full one there is nothing to apply
  // it to; refresh_at is reset and no event results.
  if (v < 0 && state == "partial") {
    watch.refresh_at = {};
    return std::nullopt;
  }
  // Holds for full documents too: with version 7 stored, a full document numbered 7 or lower is
  // ignored.
  if (version <= v) return std::nullopt;
  if (state == "partial") {
    // A gap means a change was missed. With 4 stored, a partial 6 lacks the changes of 5, so the
    // version drops to -1 and later partials are passed over until a full document arrives.
    if (version != v + 1) {
      watch.refresh_at = {};
      watch.dialog_version = -1;
      return std::nullopt;
    }
    dialogs = watch.dialog_states;
  }
  for (const XmlElement& dialog : root.children) {
    if (dialog.name != "dialog" || dialog.namespace_uri != kDialogNs) continue;
    const XmlElement* dialog_state = dialog.child("state", kDialogNs);
    const auto id = dialog.attributes.find("id");
    if (dialog_state == nullptr || id == dialog.attributes.end() || id->second.empty()) refuse("Invalid dialog");
    // A terminated dialog is removed instead of stored, and erasing an id that was not known does
    // no harm.
    if (dialog_state->text == "terminated") {
      dialogs.erase(id->second);
    } else {
      dialogs[id->second] = dialog_state->text;
    }
  }
  watch.dialog_states = std::move(dialogs);
  watch.dialog_version = version;
  std::string word = "Idle";
  bool confirmed = false;
  bool ringing = false;
  for (const auto& [id, s] : watch.dialog_states) {
    confirmed = confirmed || s == "confirmed";
    ringing = ringing || s == "early" || s == "trying" || s == "proceeding";
  }
  // Ringing is tested last and so wins over an established call: one confirmed and one early
  // dialog give "Ringing".
  if (confirmed) word = "On The Phone";
  if (ringing) word = "Ringing";
  return SimpleEvent{"dialog", watch.target_uri, word, "", 200, "text/plain"};
}

}  // namespace

std::string require_message_target(const std::string& text, const storage::SipAccount& account) {
  std::string out;
  std::string error;
  if (!normalize_message_target(text, account, out, error)) throw std::runtime_error(error);
  return out;
}

std::string xml_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string make_pidf_document(const std::string& entity, uint32_t state) {
  // The fallback to row 1 also keeps the index inside the table for a state such as 7.
  const StateText& s = kStates[state <= 6 ? state : 1];
  // The entity goes into both an attribute and element text, so it is escaped once for both; the
  // words from kStates hold no special characters.
  const std::string e = xml_escape(entity);
  std::string doc =
      "<?xml version=\"1.0\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
      "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" "
      "entity=\"" + e + "\"><tuple id=\"quillon\"><status><basic>" + s.basic + "</basic></status><contact>" + e +
      "</contact><note>" + s.note + "</note></tuple>";
  if (s.activity != nullptr) {
    doc += std::string("<dm:person id=\"user\"><rpid:activities><rpid:") + s.activity +
           "/></rpid:activities><dm:note>" + s.note + "</dm:note></dm:person>";
  }
  return doc + "</presence>";
}

bool same_uri(const std::string& candidate, const std::string& reference) {
  Uri a;
  Uri b;
  if (!parse_sip_uri(candidate, a) || !parse_sip_uri(reference, b)) return false;
  // The relation is one-sided: candidate sip:a@h matches reference sip:a@h:5060, but not the other
  // way round. Any port of the reference is dropped, not just 5060, so the order of the arguments
  // matters.
  if (!a.has_port) {
    b.has_port = false;
    b.port = 0;
  }
  try {
    return a.to_string() == b.to_string();
  } catch (const std::invalid_argument&) {
    return false;
  }
}

std::optional<SimpleEvent> read_watch_document(SimpleWatch& watch, const Message& notify, const XmlElement& root,
                                               const storage::SipAccount& account) {
  const bool dialog = watch.event == "dialog";
  // The subscribed event decides which root is acceptable, so a presence document cannot answer a
  // dialog watch.
  if (root.namespace_uri != (dialog ? kDialogNs : kPidfNs) || root.name != (dialog ? "dialog-info" : "presence")) {
    refuse("Wrong event document");
  }
  const std::string entity = root.attribute("entity");
  std::string from;
  // The entity may match through same_uri, backed by From, or by being equal to the target once
  // normalized. The second test runs when the first fails, and an entity that cannot be normalized
  // throws there.
  const bool direct = (same_uri(entity, watch.target_uri) && from_uri(notify, from) &&
                       same_uri(from, watch.target_uri)) ||
                      require_message_target(entity, account) == watch.target_uri;
  if (!direct) {
    // Dialog documents have no fallback: their entity has to name the watched user directly.
    if (dialog) refuse("Wrong event identity");
    const std::string own = "sip:" + account.username + "@" + account.sip_domain();
    check_presence_fallback(watch, notify, root, entity, account, own);
  }
  // Comes after the identity checks because this call writes to the watch.
  if (dialog) return read_dialog_document(watch, root);
  return SimpleEvent{"presence", watch.target_uri, presence_word(root), "", 200, "text/plain"};
}

}  // namespace quillon::sip
