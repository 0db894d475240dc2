/*
 * Merges the device snapshot, portal contacts, buddies and phone book into one filtered, sorted
 * list for the Contacts page and runs the actions on its rows. load() gathers the data in a chain
 * of callbacks and stores it in data_; rebuild() derives pills, groups, rows and errors from data_
 * and the current query; publish() hands them to the view. A new pill or search text only
 * rebuilds, while actions that change stored data end in reload(). Answers may come back after the
 * page is gone, so callbacks test a guard pointer and alive() before touching the state.
 */
#include "ui/contacts/contacts_screen_state.h"

#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>
#include <set>

#include <QJSEngine>

#include "ui/calls/dial_link.h"
#include "ui/platform/ui_error_text.h"
#include "ui/contacts/cloud_contact_favorites.h"
#include "ui/controls/contact_avatar_state.h"
#include "ui/domain/contact_identity.h"
#include "ui/l10n/app_localizations.h"
#include "ui/platform/user_facing_error.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

// Pill ids carry these prefixes. sizeof counts the closing null, so the code cuts an id at sizeof
// - 1: for "source:google" that is 8 - 1 = 7, leaving "google".
constexpr char kGroupPrefix[] = "localgroup:";
constexpr char kSourcePrefix[] = "source:";

std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// Lowers only the haystack, so the needle must already be in lower case; an empty needle is found
// in any text.
bool contains(const std::string& haystack, const std::string& needle) {
  return lower(haystack).find(needle) != std::string::npos;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Gives an empty text for a missing key, a value that is not a string or an o that is not an
// object, so callers can read loose JSON without checks of their own.
std::string text_of(const json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

// Whole-program tests read each new list of rows from standard output.
bool trace_rows() {
  static const bool on = qEnvironmentVariableIsSet("QV_CONTACTS_TRACE");
  return on;
}

bool sip_entry(const json& entry) { return starts_with(text_of(entry, "account"), "sip"); }

ContactRow hosted_row(const HostedContact& contact) {
  ContactRow row;
  row.title = contact.name();
  row.subtitle = contact.primary_number();
  row.hosted = contact;
  return row;
}

int64_t int_of(const json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_number_integer() ? o[key].get<int64_t>() : 0;
}

// The favorites store of a row: none for a phone book entry; every member
// of a merged portal contact; else the server contacts themselves.
ServerContactDetailInputs::SetFavorite server_favorites(HostedServerContactsRepository* server, const ContactRow& row) {
  // An empty function means that the row has no favorites store; contact_actions() tests it before
  // offering the menu entry. The cloud contact is copied into the closure, which may run after the
  // row has been replaced, while the server repository is held by plain pointer and must outlive
  // it.
  if (row.remote_phone_book || !server || !row.hosted) return {};
  return [server, cloud = row.cloud](const std::string& id, bool favorite, std::function<void(Status)> done) {
    if (cloud) CloudContactFavorites(*server, *cloud).setFavorite(id, favorite, std::move(done));
    else server->setFavorite(id, favorite, std::move(done));
  };
}

}  // namespace

// Names a row for the view, which sends the key back with a tap, call or menu. The order matters
// because a row can hold several parts: a contact with a SIP buddy uses the contact's key, and a
// portal row, which also has hosted set, uses its first merged id. A server contact with source
// google and id 7 gives "hosted:google:7"; the same from the phone book gives "book:google:7".
std::string contact_row_key(const ContactRow& row) {
  if (row.contact) return contactListKey(*row.contact);
  if (row.buddy) return "buddy:" + text_of(*row.buddy, "account") + ":" + text_of(*row.buddy, "address");
  if (row.cloud && !row.cloud->ids.empty()) return "portal:" + row.cloud->ids.front();
  if (row.hosted) {
    return std::string(row.remote_phone_book ? "book:" : "hosted:") + row.source + ":" + row.hosted->contact_id;
  }
  return "title:" + row.title;
}

// Pairs a menu text with the number to dial. Details of a type other than 0 and blank values are
// left out; the subtitle stands in when nothing else was found. A buddy row without a contact has
// neither, so its list is empty and its menu gets no call entry.
std::vector<std::pair<std::string, std::string>> contact_number_entries(const ContactRow& row) {
  std::vector<std::pair<std::string, std::string>> out;
  if (row.contact) {
    for (const ContactDetail& d : row.contact->editable_details()) {
      if (d.type != 0 || trimmed(d.value).empty()) continue;
      out.push_back({ui::tr(contact_detail_label(d.label).text) + ": " + d.value, d.value});
    }
  } else if (row.hosted) {
    for (const HostedContactNumber& n : row.hosted->numbers)
      out.push_back({(n.label.empty() ? n.type : n.label) + ": " + n.number, n.number});
  }
  if (out.empty() && !row.subtitle.empty()) out.push_back({row.subtitle, row.subtitle});
  return out;
}

// An explicit source wins over the kind of row: a phone book entry marked "microsoft" counts as
// that source and not as webService. buddy is tested before the fallback, so a contact joined with
// its SIP buddy counts under buddies when the layout decides what is visible.
std::string ContactRow::source_id() const {
  if (!source.empty()) return source;
  if (remote_phone_book) return "webService";
  if (buddy) return "buddies";
  return "phone";
}

ContactsData::ContactsData(UiSnapshot snapshot, HostedContacts hosted, bool hosted_failed, ByoBuddyData buddies)
    : snapshot_(std::move(snapshot)), hosted_(std::move(hosted)), hosted_failed_(hosted_failed),
      buddies_(std::move(buddies)) {}

// Built at the first call and kept, as are the two portal lists below. The reference leads into
// this object, so it is valid only while the ContactsData lives; the page holds that by shared
// pointer.
const ContactFavoriteLinks& ContactsData::favorite_links() const {
  if (!links_) links_.emplace(snapshot_.contacts, std::vector<ContactSummary>{});
  return *links_;
}

const std::vector<CloudContact>& ContactsData::cloud_contacts() const {
  if (!cloud_) cloud_ = mergeCloudContacts(hosted_.contacts);
  return *cloud_;
}

const std::vector<std::pair<std::string, std::vector<CloudContact>>>& ContactsData::cloud_by_group() const {
  if (!by_group_) by_group_ = groupCloudContacts(hosted_.contacts);
  return *by_group_;
}

// Maps a pill to the source name that the layout arranges by. Groups and All count as the phone,
// "source:portal" gives "portal", and ids without a prefix, such as favorites and buddies, are
// returned as they are.
std::string contact_pill_source(const std::string& pill) {
  if (pill == "all" || starts_with(pill, kGroupPrefix)) return "phone";
  if (pill == "remote-phonebook") return "webService";
  if (starts_with(pill, kSourcePrefix)) return pill.substr(sizeof(kSourcePrefix) - 1);
  return pill;
}

// The third value of a pill asks for its label to be translated. It is left off for given names,
// such as those of groups and the portal's tab.
std::vector<ContactPill> contact_pills(const ContactsData& data, const RemotePhoneBookState& phone_book,
                                       const std::optional<ContactTabLayout>& layout) {
  std::vector<ContactPill> pills = {{"all", "All", true}, {"favorites", "Favorites", true}};
  if (data.buddies().enabled() && !data.hosted_profile()) pills.push_back({"buddies", "Buddies", true});
  for (const auto& group : data.snapshot().groups) pills.push_back({kGroupPrefix + group.identifier, group.name});
  const auto& hosted = data.hosted().contacts;
  // One contact without a source is enough for the portal pill. Its label is the server's tab
  // name, else the layout's label, else the word Cloud.
  if (std::any_of(hosted.begin(), hosted.end(), [](const HostedContact& c) { return c.contact_source.empty(); })) {
    const std::string& tab = data.hosted().tab_name.value_or("");
    if (!tab.empty()) pills.push_back({"source:portal", tab});
    else if (layout && !layout->label().empty()) pills.push_back({"source:portal", layout->label()});
    else pills.push_back({"source:portal", "Cloud", true});
  }
  auto has_source = [&](const std::string& source) {
    auto of = [&](const HostedContact& c) { return c.contact_source == source; };
    return std::any_of(hosted.begin(), hosted.end(), of) ||
           std::any_of(phone_book.contacts.begin(), phone_book.contacts.end(), of);
  };
  // A layout that shows the source brings the pill even before a contact of it has arrived;
  // otherwise one contact from the server or the phone book is enough.
  for (const auto& [source, label] : {std::pair<std::string, std::string>{"microsoft", "Microsoft 365"}, {"google", "Google"}}) {
    if ((layout && layout->visible(source)) || has_source(source)) pills.push_back({kSourcePrefix + source, label, true});
  }
  // An empty but available phone book still gets its pill. When each entry names a source, such as
  // microsoft, this pill would list nothing and is left out.
  if (!data.hosted_profile() && phone_book.available &&
      (phone_book.contacts.empty() ||
       std::any_of(phone_book.contacts.begin(), phone_book.contacts.end(),
                   [](const HostedContact& c) { return c.contact_source.empty(); }))) {
    if (phone_book.display_name.empty()) pills.push_back({"remote-phonebook", "Phonebook", true});
    else pills.push_back({"remote-phonebook", phone_book.display_name});
  }
  return pills;
}

std::vector<ContactPill> ordered_contact_pills(const ContactsData& data, const RemotePhoneBookState& phone_book,
                                               const std::optional<ContactTabLayout>& layout) {
  std::vector<ContactPill> pills = contact_pills(data, phone_book, layout);
  if (!layout) {
    // Google contacts show only under a layout that shows them.
    std::erase_if(pills, [](const ContactPill& p) { return p.id == "source:google"; });
    return pills;
  }
  return layout->arrange(pills, [](const ContactPill& p) { return contact_pill_source(p.id); });
}

std::vector<std::string> portal_group_keys(const ContactsData& data) {
  std::vector<std::string> keys;
  for (const auto& [name, contacts] : data.cloud_by_group()) keys.push_back(name);
  std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    // Puts the nameless group last whatever the alphabet says, so "", "sales", "Admin" comes out
    // as "Admin", "sales", "".
    if (a.empty() != b.empty()) return !a.empty();
    return lower(a) < lower(b);
  });
  return keys;
}

// The order of the tests matters: phone book rows are refused only after the source and phone book
// pills have had their say, which keeps them out of favorites and groups. "source:microsoft"
// accepts server and phone book contacts alike. The buddies pill ends in false for each row, since
// rebuild() lists its entries separately.
bool contact_row_matches_pill(const ContactRow& row, const std::string& pill) {
  if (pill == "all") return true;
  if (starts_with(pill, kSourcePrefix)) return row.source == pill.substr(sizeof(kSourcePrefix) - 1);
  if (pill == "remote-phonebook") return row.remote_phone_book && row.source.empty();
  if (row.remote_phone_book) return false;
  if (pill == "favorites") {
    if (row.buddy || (row.contact && row.contact->is_buddy())) return false;
    if (row.hosted) return row.hosted->favorite;
    return row.contact && row.contact->favorite;
  }
  if (starts_with(pill, kGroupPrefix)) {
    const std::string id = pill.substr(sizeof(kGroupPrefix) - 1);
    return row.contact && std::find(row.contact->groups.begin(), row.contact->groups.end(), id) != row.contact->groups.end();
  }
  return false;
}

// A blank search matches each row. Otherwise the lowered text may appear anywhere in the title,
// subtitle, details or numbers. Numbers are compared as written, so spaces count, and a hosted
// contact's e-mail is searched only in phone book entries.
bool contact_row_matches_search(const ContactRow& row, const std::string& search) {
  const std::string text = lower(trimmed(search));
  if (text.empty() || contains(row.title, text) || contains(row.subtitle, text)) return true;
  if (row.remote_phone_book && row.hosted && contains(row.hosted->email, text)) return true;
  if (row.contact && std::any_of(row.contact->details.begin(), row.contact->details.end(),
                                 [&](const ContactDetail& d) { return contains(d.value, text); }))
    return true;
  return row.hosted && std::any_of(row.hosted->numbers.begin(), row.hosted->numbers.end(),
                                   [&](const HostedContactNumber& n) { return contains(n.number, text); });
}

// Collects rows from the sources one after the other, then filters and sorts the whole list, which
// keeps the pill, layout and search rules in one place. The linked contacts under All and the
// portal group are handled earlier, because they need another input list.
std::vector<ContactRow> contact_rows(const ContactsData& data, const RemotePhoneBookState& phone_book,
                                     const std::optional<ContactTabLayout>& layout, const ContactQuery& query) {
  const std::string& pill = query.pill;
  std::vector<ContactRow> rows;
  const std::vector<json> buddies = data.buddies().buddies();
  std::map<int64_t, json> sip_buddies;
  for (const json& entry : buddies) {
    if (sip_entry(entry) && entry.contains("id") && entry["id"].is_number_integer())
      sip_buddies.emplace(entry["id"].get<int64_t>(), entry);
  }
  const std::vector<int64_t> buddy_ids = data.buddies().buddy_contact_ids();
  const std::set<int64_t> buddy_id_set(buddy_ids.begin(), buddy_ids.end());
  const ContactFavoriteLinks& links = data.favorite_links();
  // Under All a favorite copy linked to its source contact is shown only through it.
  const std::vector<ContactSummary>& contacts = pill == "all" ? links.contacts() : data.snapshot().contacts;
  for (const auto& contact : contacts) {
    const auto sip = sip_buddies.find(contact.id);
    // A contact with an XMPP address, presence enabled or an id among the buddy ids is not plain.
    // It is skipped here unless a SIP entry belongs to it, since the next loop makes the rows of
    // the other buddies.
    const bool plain = trimmed(contact.xmpp_jid).empty() && !contact.presence_enabled && !buddy_id_set.count(contact.id);
    if (!plain && sip == sip_buddies.end()) continue;
    ContactRow row;
    row.title = contact.name();
    row.subtitle = contact.number;
    row.contact = contact;
    if (sip != sip_buddies.end()) row.buddy = sip->second;
    row.linked = links.linkedContactsFor(contact);
    rows.push_back(std::move(row));
  }
  for (const json& entry : buddies) {
    if (sip_entry(entry)) continue;
    ContactRow row;
    const std::string name = text_of(entry, "name");
    row.title = trimmed(name).empty() ? text_of(entry, "address") : name;
    row.buddy = entry;
    rows.push_back(std::move(row));
  }
  // Under the portal pill the rows come from the chosen group alone, or from nowhere when none is
  // chosen; elsewhere the merged contacts are used. The pointer leads into lists cached in data,
  // and kNone is static, so it stays valid through the loop.
  const std::vector<CloudContact>* portal = &data.cloud_contacts();
  static const std::vector<CloudContact> kNone;
  if (pill == "source:portal") {
    portal = &kNone;
    for (const auto& [name, members] : data.cloud_by_group())
      if (query.portal_group && name == *query.portal_group) portal = &members;
  }
  for (const CloudContact& cloud : *portal) {
    ContactRow row = hosted_row(cloud.contact);
    row.cloud = cloud;
    row.source = "portal";
    rows.push_back(std::move(row));
  }
  for (const HostedContact& hosted : data.hosted().contacts) {
    if (hosted.contact_source.empty()) continue;
    ContactRow row = hosted_row(hosted);
    row.source = hosted.contact_source;
    rows.push_back(std::move(row));
  }
  if (!data.hosted_profile() && phone_book.available) {
    for (const HostedContact& entry : phone_book.contacts) {
      ContactRow row = hosted_row(entry);
      row.remote_phone_book = true;
      row.source = entry.contact_source;
      rows.push_back(std::move(row));
    }
  }

  // A source that the layout hides disappears from All and from searches too. The phone is the
  // exception: with "phone" hidden, a local contact still shows under Favorites or its group pill,
  // though not under All. Without a layout Google rows are dropped, as ordered_contact_pills()
  // does with their pill.
  std::erase_if(rows, [&](const ContactRow& row) {
    const std::string source = row.source_id();
    if (layout && !layout->visible(source) &&
        !(source == "phone" && (pill == "favorites" || starts_with(pill, kGroupPrefix))))
      return true;
    if (!layout && source == "google") return true;
    return !contact_row_matches_pill(row, pill) || !contact_row_matches_search(row, query.search);
  });
  // The stable sort keeps the order of collection for equal titles: local contacts, buddies,
  // portal, other server contacts, phone book.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ContactRow& a, const ContactRow& b) { return lower(a.title) < lower(b.title); });
  return rows;
}

// A failed phone book matters only for a pill that shows it and is reported before the portal's
// failure, which counts for any pill. The flag in the result tells retry() what to load again:
// true for the phone book, false for the page's data.
std::optional<ContactsError> contacts_error(const ContactsData& data, const RemotePhoneBookState& phone_book,
                                            const std::string& pill) {
  bool failed = false;
  if (pill == "remote-phonebook") failed = phone_book.failedFor("webService");
  else if (starts_with(pill, kSourcePrefix) && !data.hosted_profile())
    failed = phone_book.failedFor(pill.substr(sizeof(kSourcePrefix) - 1));
  if (failed) return ContactsError{"Unable to load phone book contacts.", true};
  if (data.hosted_failed()) return ContactsError{"Unable to load portal contacts.", false};
  return std::nullopt;
}

// Gathers the texts of the detail page. Group names are looked up by identifier, so an identifier
// without a group in the list is dropped. The main phone number gets " · Main" after its caption,
// and a contact without a name goes by its number.
QVariantMap contact_detail_texts(const ContactSummary& contact, const std::vector<GroupSummary>& groups) {
  QStringList in_groups;
  for (const auto& g : groups) {
    if (std::find(contact.groups.begin(), contact.groups.end(), g.identifier) != contact.groups.end())
      in_groups.push_back(QString::fromStdString(g.name));
  }
  QVariantList rows;
  for (const auto& d : contact.editable_details()) {
    const bool phone = d.type == 0;
    std::string caption = ui::tr(contact_detail_label(d.label).text);
    if (phone && d.primary) caption += " \u00b7 " + ui::tr("Main");
    rows.push_back(QVariantMap{{"caption", QString::fromStdString(caption)},
                               {"value", QString::fromStdString(d.value)},
                               {"phone", phone}});
  }
  const std::string name = contact.name();
  return {{"name", QString::fromStdString(name.empty() ? contact.number : name)},
          {"number", QString::fromStdString(contact.number)},
          {"groups", in_groups.join(QStringLiteral(", "))},
          {"rows", rows}};
}

// Keeps contacts with a positive id and an empty identifier; export_contacts() tells the user when
// none is left.
std::vector<ContactSummary> exportable_contacts(const std::vector<ContactSummary>& contacts) {
  std::vector<ContactSummary> out;
  for (const auto& c : contacts)
    if (c.id >= 1 && c.identifier.empty()) out.push_back(c);
  return out;
}

// Many inputs are optional hooks, tested before use. Listeners are set up before the first load();
// a source that changes before the data has arrived does no harm, as rebuild() returns at once
// while data_ is empty.
ContactsScreenState::ContactsScreenState(ContactsInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
  if (inputs_.lifecycle) {
    connect(inputs_.lifecycle, &AppLifecycleSource::changed, this, [this](AppLifecycle state) {
      if (state == AppLifecycle::kResumed && shown()) reload();
    });
  }
  if (inputs_.sources.listen) {
    unlisten_ = inputs_.sources.listen([this, guard = QPointer(this)] {
      if (guard) sources_changed();
    });
  }
  if (inputs_.call_destination) {
    // The call buttons show the transfer or forward form.
    connect(inputs_.call_destination, &ObservableCall::changed, this, [this] {
      if (alive()) publish();
    });
  }
  if (inputs_.sources.start_tabs) inputs_.sources.start_tabs();
  if (inputs_.sources.refresh_phone_book) inputs_.sources.refresh_phone_book(false);
  load();
}

// The page's own dispose() lets go of the app's objects. A state it never
// disposed goes with the QML engine at exit, after them: it only ends its own
// listeners and tab refresh, which hold the app's objects weakly.
ContactsScreenState::~ContactsScreenState() {
  disposed_ = true;
  // The exchange empties the member before the call, so the listener is ended once even when
  // dispose() came first. stop_tabs has no such mark and may run from both places, so it must bear
  // a second call.
  if (auto unlisten = std::exchange(unlisten_, nullptr)) unlisten();
  if (inputs_.sources.stop_tabs) inputs_.sources.stop_tabs();
}

void ContactsScreenState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (inputs_.lifecycle) disconnect(inputs_.lifecycle, nullptr, this, nullptr);
  if (auto unlisten = std::exchange(unlisten_, nullptr)) unlisten();
  if (inputs_.sources.stop_tabs) inputs_.sources.stop_tabs();
  // A dialog still open answers nobody.
  pending_save_ = nullptr;
  pending_name_ = nullptr;
  pending_delete_ = nullptr;
  if (favorites_) favorites_->dispose();
}

RemotePhoneBookState ContactsScreenState::phone_book() const {
  return inputs_.sources.phone_book ? inputs_.sources.phone_book() : RemotePhoneBookState{};
}

std::optional<ContactTabLayout> ContactsScreenState::layout() const {
  return inputs_.sources.layout ? inputs_.sources.layout() : std::nullopt;
}

// New tabs or phone book entries need no new snapshot: rebuild() reads both hooks again and
// combines them with data_.
void ContactsScreenState::sources_changed() {
  if (shown()) rebuild();
}

// Invalidates the snapshot before load() asks for it, so that the read brings current data. What
// the page shows stays until the new load has finished.
void ContactsScreenState::reload() {
  if (!alive() || !inputs_.snapshots) return;
  if (inputs_.sources.refresh_tabs) inputs_.sources.refresh_tabs();
  inputs_.snapshots->invalidate();
  load();
}

void ContactsScreenState::retry() {
  if (!alive()) return;
  // Here only the phone book failed, so only it is fetched again, with true where the constructor
  // passes false. The rows follow when the sources listener fires.
  if (error_ && error_->phone_book) {
    if (inputs_.sources.refresh_phone_book) inputs_.sources.refresh_phone_book(true);
    return;
  }
  reload();
}

// Each load takes the next number, and its callbacks go on only while that number is the latest.
// If load 4 still waits for the server when load 5 starts, the late answer of 4 is dropped and
// can't overwrite newer rows. loaded runs only for a load that reaches its end, after rebuild().
void ContactsScreenState::load(std::function<void()> loaded) {
  if (!inputs_.snapshots) return;
  const int generation = ++generation_;
  auto guard = QPointer(this);
  auto current = [this, guard, generation] { return guard && alive() && generation == generation_; };
  inputs_.snapshots->directory_snapshot([this, current, loaded](const Outcome<UiSnapshot>& r) {
    // A failed read keeps what is shown (or the progress) until a later load
    // succeeds: rows read a moment ago are truer than a spinner over them, and
    // the next change of the snapshot reloads.
    if (!current() || !r.ok()) return;
    auto snapshot = std::make_shared<UiSnapshot>(r.value());
    auto finish = [this, current, snapshot, loaded](HostedContacts hosted, bool failed) {
      if (!current()) return;
      auto with_buddies = [this, current, snapshot, loaded, hosted = std::move(hosted), failed](ByoBuddyData buddies) {
        if (!current()) return;
        auto data = std::make_shared<const ContactsData>(*snapshot, hosted, failed, std::move(buddies));
        retainFavoriteSourceLinks(*inputs_.snapshots, data->snapshot().contacts, data->favorite_links(),
                                  [this, current, data, loaded] {
                                    if (!current()) return;
                                    // Set last, after the favorite links have been dealt with, so
                                    // until then the page shows the previous data.
                                    data_ = data;
                                    rebuild();
                                    if (loaded) loaded();
                                  });
      };
      // With a hosted profile the tab shows no buddies.
      if (snapshot->hosted_profiles.empty() && inputs_.load_buddies) inputs_.load_buddies(std::move(with_buddies));
      else with_buddies(ByoBuddyData{});
    };
    // Without a server repository there is nothing to fail, so the page shows no portal error.
    if (!inputs_.server_contacts) return finish(HostedContacts{}, false);
    // A failed portal load doesn't stop the chain: the local contacts still show, and the failure
    // is kept for contacts_error().
    inputs_.server_contacts->load(true, [finish](Result<HostedContacts> hosted) {
      if (hosted.ok()) finish(std::move(hosted.value()), false);
      else finish(HostedContacts{}, true);
    });
  });
}

// Derives what is shown from data_, the sources and the query. The order is needed: the pill is
// checked against the new pills and the group against the new keys before contact_rows() uses
// them, and the board and the error follow the final pill. Phone book and layout are read once, so
// the steps work on the same values.
void ContactsScreenState::rebuild() {
  if (!data_) return;
  const RemotePhoneBookState book = phone_book();
  const std::optional<ContactTabLayout> tabs = layout();
  if (data_->hosted_profile() != hosted_menu_) {
    // The menu's copy follows one frame later.
    QTimer::singleShot(0, this, [this, value = data_->hosted_profile()] {
      // Several rebuilds may queue the same change before a timer runs; the first one applies it
      // and the rest stop here.
      if (!alive() || hosted_menu_ == value) return;
      hosted_menu_ = value;
      publish();
    });
  }
  pills_ = ordered_contact_pills(*data_, book, tabs);
  // A group deleted elsewhere: back to the first pill.
  if (std::none_of(pills_.begin(), pills_.end(), [&](const ContactPill& p) { return p.id == query_.pill; }))
    query_.pill = pills_.empty() ? "none" : pills_.front().id;
  group_keys_ = portal_group_keys(*data_);
  // Keeps the chosen group while it still exists, else takes the first key. With no keys the
  // choice is cleared and the portal pill lists nothing.
  if (!query_.portal_group ||
      std::find(group_keys_.begin(), group_keys_.end(), *query_.portal_group) == group_keys_.end()) {
    query_.portal_group = group_keys_.empty() ? std::nullopt : std::optional<std::string>(group_keys_.front());
  }
  query_.search = search_.toStdString();
  shown_ = contact_rows(*data_, book, tabs, query_);
  make_board();
  buddy_entries_.clear();
  if (query_.pill == "buddies") {
    const std::string text = lower(trimmed(query_.search));
    // The call returns a fresh vector, so moving entries out of it leaves data_ untouched.
    for (json& entry : data_->buddies().buddies()) {
      const std::string name = text_of(entry, "name");
      if (text.empty() || contains(name, text) || contains(text_of(entry, "address"), text))
        buddy_entries_.push_back(std::move(entry));
    }
  }
  error_ = contacts_error(*data_, book, query_.pill);
  if (trace_rows()) trace();
  publish();
}

// Each notice compares its values with the last ones, so a property signal goes out only on a real
// change, while changed() is sent each time. The models are filled first, so a handler of these
// signals finds the new rows.
void ContactsScreenState::publish() {
  pill_model_.setRows(pills());
  row_model_.setRows(rows());
  group_model_.setRows(portal_groups());
  if (told_board_ != favorites_.get()) {
    told_board_ = favorites_.get();
    emit favoritesChanged();
  }
  if (texts_.update({search_text(), pill(), portal_group(), row_count(), error(), add_tooltip()})) emit textsChanged();
  if (flags_.update({list_state(), hosted_menu(), exporting(), group_selected()})) emit flagsChanged();
  if (buddies_.update(buddy_rows())) emit buddyRowsChanged();
  emit changed();
}

// Writes a block such as "QV_CONTACTS pill=all state=rows rows=2 pills=All|Favorites" and then a
// line per row. Pill labels are written untranslated, so they don't vary with the language. Tests
// read this text, so a change of its form has to reach them too.
void ContactsScreenState::trace() {
  std::string text = "QV_CONTACTS pill=" + query_.pill + " state=" + list_state().toStdString() +
                     " rows=" + std::to_string(shown_.size()) + " pills=";
  for (size_t i = 0; i < pills_.size(); ++i) text += (i ? "|" : "") + pills_[i].label;
  const QVariantList groups = portal_groups();
  if (!groups.isEmpty()) {
    text += " groups=";
    for (qsizetype i = 0; i < groups.size(); ++i)
      text += (i ? "|" : "") + groups[i].toMap().value("label").toString().toStdString();
    text += " group=" + portal_group().toStdString() + " count=" + row_count().toStdString();
  }
  if (error_) text += " error=" + error_->message;
  text += "\n";
  for (const auto& row : shown_) {
    text += "QV_CONTACTS row id=" + std::to_string(row.contact ? row.contact->id : 0);
    if (row.contact) {
      text += " favorite=" + std::to_string(row.contact->favorite ? 1 : 0) +
              " blf=" + std::to_string(row.contact->blf ? 1 : 0);
    } else if (row.hosted) {
      text += " favorite=" + std::to_string(row.hosted->favorite ? 1 : 0);
    }
    text += " title=" + row.title + " subtitle=" + row.subtitle + "\n";
  }
  // An equal text is dropped, so a rebuild that changes nothing prints nothing. The flush lets a
  // reader on a pipe see the block at once.
  if (text == traced_) return;
  traced_ = text;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

QVariantList ContactsScreenState::pills() const {
  QVariantList out;
  for (const auto& p : pills_) {
    const std::string label = p.translate ? ui::tr(p.label) : p.label;
    out.push_back(QVariantMap{{"id", QString::fromStdString(p.id)}, {"label", QString::fromStdString(label)}});
  }
  return out;
}

bool ContactsScreenState::board_shown() const {
  // With a hosted profile the Favorites pill lists the rows.
  return data_ && query_.pill == "favorites" && !data_->hosted_profile() && inputs_.favorites_services;
}

// Keeps the board in step with the pill: made when Favorites comes up, thrown away when it goes.
// rebuild() calls it before publish(), as list_state() looks at favorites_.
void ContactsScreenState::make_board() {
  if (!board_shown()) {
    // A board out of sight stops refreshing its lamps; its pill makes a new
    // one, which loads afresh.
    if (favorites_) {
      // Stops the board, then leaves its deletion to the event loop, because the view still holds
      // it until publish() emits favoritesChanged. release() empties favorites_ now, so
      // list_state() already sees no board.
      favorites_->dispose();
      favorites_.release()->deleteLater();
    }
    return;
  }
  if (favorites_) return;
  auto guard = QPointer(this);
  FavoritesInputs in;
  in.snapshots = inputs_.snapshots;
  in.lifecycle = inputs_.lifecycle;
  // call() shows its own errors, so the board gets Ok in any case and only learns that the attempt
  // is over.
  in.call = [this, guard](const std::string& number, const std::string& name, std::function<void(Status)> done) {
    if (!guard || !alive()) return done(Ok{});
    call(name, number, false, [done] { done(Ok{}); });
  };
  in.picking = [this, guard] { return guard && picking(); };
  in.changed = [this, guard] {
    if (guard && alive()) reload();
  };
  in.sip_command = inputs_.sip_command;
  in.sip_snapshot = inputs_.sip_snapshot;
  in.show_message = [this, guard](const QString& text) {
    if (guard && alive() && inputs_.messenger) inputs_.messenger->show(text);
  };
  // The hook fills in the remaining services. If it gives no preferences, no board is made and the
  // pill falls back to the plain rows.
  inputs_.favorites_services(in);
  if (!in.preferences) return;
  favorites_ = std::make_unique<FavoritesScreenState>(std::move(in));
  // The unique_ptr owns the board; without this the QML engine could take a parentless object for
  // its own and collect it.
  QJSEngine::setObjectOwnership(favorites_.get(), QJSEngine::CppOwnership);
  favorites_->setQuery(search_);
  if (inputs_.call_destination)
    connect(inputs_.call_destination, &ObservableCall::changed, favorites_.get(), &FavoritesScreenState::publish);
}

// The first match wins. An error takes the place of the list only when there are no rows;
// otherwise the list stays and the message goes out with the other texts.
QString ContactsScreenState::list_state() const {
  if (!data_) return QStringLiteral("loading");
  if (query_.pill == "buddies") return QStringLiteral("buddies");
  if (board_shown() && favorites_) return QStringLiteral("favorites");
  if (error_ && shown_.empty()) return QStringLiteral("error");
  return shown_.empty() ? QStringLiteral("empty") : QStringLiteral("rows");
}

QVariantList ContactsScreenState::rows() const {
  QVariantList out;
  // A waiting call turns the call buttons into pickers: icon and tooltip then speak of forwarding
  // or transferring. Both are chosen once, since the choice is the same for all rows.
  const std::optional<CallSession> waiting = inputs_.call_destination ? inputs_.call_destination->value() : std::nullopt;
  const char* tooltip = !waiting ? "Call {arg0}"
                        : callDestinationAction(waiting) == "Forward call" ? "Forward to {arg0}"
                                                                           : "Transfer to {arg0}";
  const QString icon = QString::fromStdString(callDestinationIcon(waiting));
  for (size_t i = 0; i < shown_.size(); ++i) {
    const auto& row = shown_[i];
    // The buddy's own photo, else the local contact's picture; an empty one
    // is none.
    QByteArray image;
    if (row.buddy) {
      if (const auto bytes = XmppService::buddyImage(*row.buddy)) image = QByteArray::fromStdString(*bytes);
    }
    if (image.isEmpty() && row.contact && row.contact->image_bytes) {
      const Bytes& bytes = *row.contact->image_bytes;
      image = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
    const QString photo = image.isEmpty() ? QString() : register_avatar_image(image).toString();
    // An XMPP buddy shows its presence word; a local contact otherwise its
    // SIP presence and busy-lamp badges.
    const bool xmpp_buddy = row.buddy && text_of(*row.buddy, "account").rfind("sip", 0) != 0;
    // An id of 0 stands for no local contact. badgeContactId is also 0 for an XMPP buddy, so such
    // a row shows its presence word and no badges. A row without a title shows its subtitle
    // instead.
    out.push_back(QVariantMap{{"key", QString::fromStdString(contact_row_key(row))},
                              {"photo", photo},
                              {"badgeContactId", static_cast<qlonglong>(row.contact && !xmpp_buddy ? row.contact->id : 0)},
                              {"xmppBuddy", xmpp_buddy},
                              {"xmppPresence", QString::fromStdString(xmpp_buddy ? xmppBuddyPresence(*row.buddy) : "")},
                              {"id", static_cast<qlonglong>(row.contact ? row.contact->id : 0)},
                              {"title", QString::fromStdString(row.title.empty() ? row.subtitle : row.title)},
                              {"subtitle", QString::fromStdString(row.subtitle)},
                              {"source", QString::fromStdString(row.source_id())},
                              {"avatarUrl", QString::fromStdString(row.hosted ? row.hosted->avatar_url : "")},
                              {"favorite", row.hosted ? row.hosted->favorite : row.contact && row.contact->favorite},
                              {"callIcon", icon},
                              {"callTooltip", QString::fromStdString(ui::tr(tooltip, {{"arg0", row.title}}))}});
  }
  return out;
}

QVariantList ContactsScreenState::buddy_rows() const {
  QVariantList out;
  for (const json& entry : buddy_entries_) {
    const std::string name = text_of(entry, "name");
    const std::string title = trimmed(name).empty() ? text_of(entry, "address") : name;
    out.push_back(QVariantMap{{"key", QString::fromStdString(byo_buddy_key(entry))},
                              {"title", QString::fromStdString(title)}});
  }
  return out;
}

// Empty under other pills, so groups are offered only for the portal. A group without a name keeps
// its empty key, which selectPortalGroup() gets back; only its label reads Ungrouped.
QVariantList ContactsScreenState::portal_groups() const {
  QVariantList out;
  if (query_.pill != "source:portal") return out;
  for (const auto& key : group_keys_) {
    out.push_back(QVariantMap{{"key", QString::fromStdString(key)},
                              {"label", QString::fromStdString(key.empty() ? ui::tr("Ungrouped") : key)}});
  }
  return out;
}

QString ContactsScreenState::row_count() const {
  if (!data_ || query_.pill != "source:portal") return {};
  if (shown_.size() == 1) return QString::fromStdString(ui::tr("1 contact"));
  return QString::fromStdString(ui::tr("{arg0} contacts", {{"arg0", std::to_string(shown_.size())}}));
}

// An empty text means that nothing can be added under this pill; addPressed() uses it as its test.
// Without a hosted profile Favorites gives none, so "Add favorite" is reached only with one.
QString ContactsScreenState::add_tooltip() const {
  const std::string& pill = query_.pill;
  if (!data_ || pill == "remote-phonebook" || starts_with(pill, kSourcePrefix)) return {};
  if (pill == "favorites" && !data_->hosted_profile()) return {};
  if (pill == "buddies") return QString::fromStdString(ui::tr("Add buddy"));
  if (pill == "favorites") return QString::fromStdString(ui::tr("Add favorite"));
  return QString::fromStdString(ui::tr("Add contact"));
}

bool ContactsScreenState::group_selected() const { return starts_with(query_.pill, kGroupPrefix); }

// The board filters its own list, so it gets the text as well; rebuild() applies it to the rows.
void ContactsScreenState::setSearchText(const QString& text) {
  if (text == search_) return;
  search_ = text;
  if (favorites_) favorites_->setQuery(text);
  rebuild();
}

// The id needs no check here: rebuild() replaces one that no pill has by the first pill.
void ContactsScreenState::selectPill(const QString& id) {
  if (id.toStdString() == query_.pill) return;
  query_.pill = id.toStdString();
  rebuild();
}

void ContactsScreenState::selectPortalGroup(const QString& key) {
  if (query_.portal_group && key.toStdString() == *query_.portal_group) return;
  query_.portal_group = key.toStdString();
  rebuild();
}

std::vector<GroupSummary> ContactsScreenState::assignable_groups() const {
  // Not the group the CSV import fills.
  std::vector<GroupSummary> groups;
  if (!data_) return groups;
  for (const auto& g : data_->snapshot().groups)
    if (g.name != "CSV") groups.push_back(g);
  return groups;
}

// The pill holds the group's text identifier, while saving and deleting need its numeric id, so
// the group itself is looked up in the snapshot.
std::optional<GroupSummary> ContactsScreenState::selected_group() const {
  if (!data_ || !starts_with(query_.pill, kGroupPrefix)) return std::nullopt;
  const std::string id = query_.pill.substr(sizeof(kGroupPrefix) - 1);
  for (const auto& g : data_->snapshot().groups)
    if (g.identifier == id) return g;
  return std::nullopt;
}

// Searches only the rows now shown, so a key from an older list finds nothing and the tap is
// ignored. It returns a copy, because a reload may replace shown_ while an action still works with
// the row.
std::optional<ContactRow> ContactsScreenState::row_with_key(const std::string& key) const {
  for (const ContactRow& row : shown_)
    if (contact_row_key(row) == key) return row;
  return std::nullopt;
}

void ContactsScreenState::tapKey(const QString& key) {
  if (!alive() || !data_) return;
  if (const std::optional<ContactRow> row = row_with_key(key.toStdString())) open_detail(*row);
}

void ContactsScreenState::callRow(const QString& key) {
  if (!alive()) return;
  if (const std::optional<ContactRow> row = row_with_key(key.toStdString())) call(row->title, row->subtitle);
}

// Decides what a tap does, in order: while a number is being picked, the tap hands over the row's
// number; a buddy opens the buddy page, even when joined to a contact; then comes a local contact,
// last a server contact. The callbacks hold copies of title and number, since the row may be gone
// when the user presses a button.
void ContactsScreenState::open_detail(const ContactRow& row) {
  auto guard = QPointer(this);
  auto reload_after = [this, guard](bool) {
    if (guard && alive()) reload();
  };
  if (picking()) return call(row.title, row.subtitle);
  if (row.buddy) {
    if (!inputs_.push_buddy) return;
    return inputs_.push_buddy(row.buddy, [this, guard](bool changed) {
      if (guard && alive() && changed) reload();
    });
  }
  if (!row.hosted) {
    if (!row.contact || !inputs_.push_detail) return;
    ContactDetailInputs detail;
    detail.contact = *row.contact;
    detail.repository = inputs_.snapshots;
    detail.call = [this, guard, title = row.title, number = row.contact->number](bool video) {
      if (guard && alive()) call(title, number, video);
    };
    detail.call_number = [this, guard, title = row.title](const std::string& number, bool video) {
      if (guard && alive()) call(title, number, video);
    };
    detail.call_destination = inputs_.call_destination;
    detail.groups = assignable_groups();
    detail.linked_favorites = row.linked;
    return inputs_.push_detail(std::move(detail), reload_after);
  }
  if (!inputs_.push_server_detail || !data_) return;
  ServerContactDetailInputs detail;
  detail.contact = *row.hosted;
  // One local contact that matches one of the numbers settles it, so the search stops there.
  for (const ContactSummary& c : data_->snapshot().contacts) {
    detail.in_contacts = std::any_of(row.hosted->numbers.begin(), row.hosted->numbers.end(),
                                     [&](const HostedContactNumber& n) { return contact_matches_address(c, n.number); });
    if (detail.in_contacts) break;
  }
  detail.set_favorite = server_favorites(inputs_.server_contacts, row);
  detail.call_number = [this, guard, title = row.title](const std::string& number) {
    if (guard && alive()) call(title, number);
  };
  detail.changed = [this, guard] {
    if (guard && alive()) reload();
  };
  detail.call_destination = inputs_.call_destination;
  inputs_.push_server_detail(std::move(detail));
}

// Dials a number, or gives it to the waiting call when one is being picked for. done runs at the
// end of each path, also for an empty number or a failure, because menus and the favorites board
// wait for it. Failures are shown from here and aren't passed to done.
void ContactsScreenState::call(const std::string& name, const std::string& raw, bool video, std::function<void()> done) {
  if (!done) done = [] {};
  const std::string number = trimmed(raw);
  if (number.empty() || !alive()) return done();
  auto guard = QPointer(this);
  if (picking()) {
    // Copied, so an error text can still name the right action after the destination has been
    // cleared.
    const CallSession waiting = *inputs_.call_destination->value();
    if (!inputs_.on_call_destination) return done();
    return inputs_.on_call_destination(number, [this, guard, waiting, done](Status s) {
      if (!s.ok() && guard && alive() && inputs_.messenger) {
        inputs_.messenger->show(QString::fromStdString(
            ui::tr(callDestinationError(waiting), {{"arg0", ui::tr(userFacingError(s.error()))}})));
      }
      done();
    });
  }
  if (!inputs_.dial) return done();
  const std::string title = ui::tr("Unable to call {arg0}", {{"arg0", name}});
  auto fail = [this, guard, title, done](const AppError& error) {
    if (guard && alive() && inputs_.show_call_error) inputs_.show_call_error(error, title);
    done();
  };
  inputs_.dial(number, video, [this, guard, number, name, fail, done](Result<std::string> id) {
    if (!guard || !alive()) return done();
    if (!id.ok()) return fail(id.error());
    // The call page opens with this session, filled from what is known so far: the id from dial,
    // the number, and the name from the row. It starts as an outgoing call in the calling phase.
    CallSession call;
    call.callId = id.value();
    call.direction = CallDirection::kOutgoing;
    call.phase = CallPhase::kCalling;
    call.remote.identity = number;
    call.remote.number = number;
    call.remote.displayName = name;
    call.recordingKnown = true;
    call.canChangeRecording = true;
    if (!inputs_.present_call) return done();
    inputs_.present_call(call, [fail, done](Status s) {
      if (!s.ok()) return fail(s.error());
      done();
    });
  });
}

// The menu keeps the key and looks the row up when its entries are asked for, so they match the
// list at that moment; a row that is gone gives an empty menu. An empty key gives no menu object.
DesktopListContextMenuState* ContactsScreenState::makeRowMenu(const QString& key) {
  if (key.isEmpty()) return nullptr;
  auto* menu = new DesktopListContextMenuState(
      [guard = QPointer(this), key = key.toStdString()](std::function<void(Result<DesktopListActions>)> done) {
        if (!guard || !guard->alive()) return done(DesktopListActions{});
        const std::optional<ContactRow> row = guard->row_with_key(key);
        if (!row) return done(DesktopListActions{});
        guard->contact_actions(*row, std::move(done));
      },
      inputs_.messenger, false);
  // Nothing here keeps the pointer, so the QML engine is made the owner and frees the menu when
  // the view lets go of it.
  QJSEngine::setObjectOwnership(menu, QJSEngine::JavaScriptOwnership);
  return menu;
}

// Two questions come before the entries: whether video is on and what the SIP snapshot says.
// Either may be answered later, so each step holds a copy of the row. build() then puts the
// entries together from the parts that the row has.
void ContactsScreenState::contact_actions(const ContactRow& row, std::function<void(Result<DesktopListActions>)> done) {
  auto guard = QPointer(this);
  auto with_video = [this, guard, row, done](bool video) {
    if (!guard || !alive()) return done(DesktopListActions{});
    auto build = [this, guard, row, video, done](json sip) {
      if (!guard || !alive()) return done(DesktopListActions{});
      const auto entries = contact_number_entries(row);
      auto call_entry = [&](const char* label, bool with) {
        DesktopListAction a;
        a.label = label;
        auto run = [guard, title = row.title, with](const std::string& number) {
          return [guard, title, number, with](std::function<void(Status)> finished) {
            if (!guard) return finished(Ok{});
            guard->call(title, number, with, [finished] { finished(Ok{}); });
          };
        };
        // One number dials straight from the entry; two or more become children, each with its own
        // label and number.
        if (entries.size() == 1) {
          a.onSelected = run(entries.front().second);
        } else {
          for (const auto& [text, number] : entries) a.children.push_back({text, run(number), {}, false});
        }
        return a;
      };
      DesktopListActions actions;
      if (!entries.empty()) actions.push_back(call_entry("Call", false));
      // Left out while picking, since call() then hands over the number and takes no notice of the
      // video flag.
      if (!entries.empty() && video && !picking()) actions.push_back(call_entry("Video call", true));
      auto open = [guard, row](std::function<void(Status)> finished) {
        if (guard) guard->open_detail(row);
        finished(Ok{});
      };
      if (row.hosted) actions.push_back({"View contact", open, {}, false});
      if (row.buddy) {
        actions.push_back({"Edit buddy", open, {}, false});
      } else if (row.contact) {
        DesktopListAction edit{"Edit contact", {}, {}, false};
        if (inputs_.push_edit) {
          edit.onSelected = [guard, contact = *row.contact](std::function<void(Status)> finished) {
            if (!guard) return finished(Ok{});
            EditContactInputs in;
            in.contact = contact;
            in.repository = guard->inputs_.snapshots;
            in.groups = guard->assignable_groups();
            guard->inputs_.push_edit(std::move(in), [guard](bool changed) {
              if (guard && guard->alive() && changed) guard->reload();
            });
            finished(Ok{});
          };
        }
        actions.push_back(edit);
        actions.push_back({"Delete contact",
                           [guard, id = row.contact->id](std::function<void(Status)> finished) {
                             if (!guard || !guard->inputs_.confirm_deletion) return finished(Ok{});
                             guard->inputs_.confirm_deletion(
                                 "Delete contact?", "Are you sure you want to delete this contact?",
                                 [guard, id, finished](bool yes) {
                                   // A refusal is not an error, so the menu gets Ok and nothing is
                                   // deleted. A failed deletion goes back to the menu as the
                                   // entry's status.
                                   if (!yes || !guard || !guard->alive()) return finished(Ok{});
                                   guard->inputs_.snapshots->delete_contact(id, [guard, finished](const Outcome<Done>& r) {
                                     if (!r.ok()) return finished(app_error(r.error()));
                                     if (guard && guard->alive()) guard->reload();
                                     finished(Ok{});
                                   });
                                 });
                           },
                           {},
                           true});
      }
      // server_favorites() gives a function only for rows with hosted set, so row.hosted can be
      // read below. Local contacts get their own favorite entry further down, which goes through a
      // SIP command.
      if (auto set_favorite = server_favorites(inputs_.server_contacts, row)) {
        const bool favorite = row.hosted->favorite;
        actions.push_back({favorite ? "Remove from favorites" : "Add to favorites",
                           [guard, id = row.hosted->contact_id, favorite, set_favorite](std::function<void(Status)> finished) {
                             if (!guard || !guard->alive()) return finished(Ok{});
                             set_favorite(id, !favorite, [guard, finished](Status s) {
                               if (!s.ok()) return finished(s);
                               if (guard && guard->alive()) guard->reload();
                               finished(Ok{});
                             });
                           },
                           {},
                           false});
      }
      if (row.contact && !row.contact->is_buddy() && !row.buddy) {
        const bool favorite = row.contact->favorite;
        actions.push_back({favorite ? "Remove from favorites" : "Add to favorites",
                           [guard, contact = *row.contact, favorite](std::function<void(Status)> finished) {
                             if (!guard) return finished(Ok{});
                             guard->feature_switch(contact, "favorite", !favorite, std::move(finished));
                           },
                           {},
                           false});
      }
      if (row.contact && !row.buddy) {
        const json* sip_row = nullptr;
        if (sip.is_object() && sip.contains("contacts") && sip["contacts"].is_array()) {
          for (const json& c : sip["contacts"])
            if (int_of(c, "id") == row.contact->id) {
              sip_row = &c;
              break;
            }
        }
        // The null default makes a missing key fail the boolean test, so the second read happens
        // only when the key is there.
        const bool blf_enabled = sip.is_object() && sip.value("blfEnabled", json()).is_boolean() && sip["blfEnabled"].get<bool>();
        // The lamp entry needs the contact's row in the SIP snapshot with favorite = 1, presence
        // other than 1, and blfEnabled true. int_of() gives 0 for a missing field, so a row
        // without favorite gets no entry, and one without blf is offered "Add to BLF".
        if (sip_row && int_of(*sip_row, "favorite") == 1 && int_of(*sip_row, "presence") != 1 && blf_enabled) {
          const bool blf = int_of(*sip_row, "blf") == 1;
          actions.push_back({blf ? "Disable BLF" : "Add to BLF",
                             [guard, contact = *row.contact, blf](std::function<void(Status)> finished) {
                               if (!guard) return finished(Ok{});
                               guard->feature_switch(contact, "dialog", !blf, std::move(finished));
                             },
                             {},
                             false});
        }
      }
      done(std::move(actions));
    };
    // Without a way to ask for a fresh SIP snapshot, the one read with the buddies serves, or an
    // empty object before the first load.
    if (!inputs_.sip_snapshot) return build(data_ ? data_->buddies().sip : json::object());
    inputs_.sip_snapshot([this, guard, build](Result<json> r) {
      if (!guard || !alive()) return;
      // Unreadable now: the one the buddy data holds.
      build(r.ok() ? r.value() : (data_ ? data_->buddies().sip : json::object()));
    });
  };
  if (!inputs_.video_enabled) return with_video(false);
  inputs_.video_enabled(with_video);
}

// Switches one feature of a contact by a SIP command and reloads the page when it succeeded.
// Turning favorite on first asks for the number to use; the other switches, and turning favorite
// off, are sent at once. For contact 7 the command holds op "contact", contactId 7, feature
// "favorite", enabled true and the chosen favoriteNumber. A failed command goes to done without a
// reload.
void ContactsScreenState::feature_switch(const ContactSummary& contact, const std::string& feature, bool enabled,
                                         std::function<void(Status)> done) {
  auto guard = QPointer(this);
  auto send = [this, guard, id = contact.id, feature, enabled, done](std::optional<ContactDetail> number) {
    if (!guard || !alive() || !inputs_.sip_command) return done(Ok{});
    nlohmann::ordered_json command;
    command["op"] = "contact";
    command["contactId"] = id;
    command["feature"] = feature;
    command["enabled"] = enabled;
    if (number) command["favoriteNumber"] = number->value;
    inputs_.sip_command(command, [this, guard, done](Result<json> r) {
      if (!r.ok()) return done(r.error());
      // Runs after the SIP refresh or snapshot read, where there is one, so the reload comes when
      // the new state has been fetched.
      auto after = [this, guard, done] {
        if (guard && alive()) reload();
        done(Ok{});
      };
      // Every screen showing presence and lamps sees the switch, not only this one.
      if (guard && inputs_.sip_refresh) return inputs_.sip_refresh(after);
      if (!guard || !inputs_.sip_snapshot) return after();
      inputs_.sip_snapshot([after](Result<json>) { after(); });
    });
  };
  if (feature != "favorite" || !enabled) return send(std::nullopt);
  chooseContactFavoriteNumber(inputs_.page_host, contact, [send, done](std::optional<ContactDetail> number) {
    // Nothing chosen: nothing sent.
    if (!number) return done(Ok{});
    send(number);
  });
}

void ContactsScreenState::tapBuddy(const QString& key) {
  const std::string wanted = key.toStdString();
  // open_buddy() takes its argument by value, so the entry survives a rebuild that clears
  // buddy_entries_.
  for (const json& entry : buddy_entries_)
    if (byo_buddy_key(entry) == wanted) return open_buddy(entry);
}

void ContactsScreenState::open_buddy(std::optional<json> entry) {
  if (!alive() || !inputs_.push_buddy) return;
  inputs_.push_buddy(entry, [this, guard = QPointer(this)](bool changed) {
    if (guard && alive() && changed) reload();
  });
}

void ContactsScreenState::addPressed() {
  if (!alive() || add_tooltip().isEmpty()) return;
  if (query_.pill == "buddies") return open_buddy(std::nullopt);
  if (!inputs_.push_edit) return;
  std::vector<std::string> groups;
  // The chosen group is preset for the new contact, except CSV, which assignable_groups() also
  // leaves out of the choices.
  if (const auto group = selected_group(); group && group->name != "CSV") groups.push_back(group->identifier);
  EditContactInputs in;
  in.contact = new_contact(groups);
  in.repository = inputs_.snapshots;
  in.groups = assignable_groups();
  // True only with a hosted profile, because otherwise the empty tooltip has already ended the
  // call above.
  in.quick_favorite = query_.pill == "favorites";
  inputs_.push_edit(std::move(in), [this, guard = QPointer(this)](bool changed) {
    if (guard && alive() && changed) reload();
  });
}

// Handles the entries that concern the whole page; other values go to group_action(), which
// ignores the ones it doesn't know.
void ContactsScreenState::overflowAction(const QString& value) {
  if (!alive()) return;
  if (value == QLatin1String("export")) return export_contacts();
  if (value == QLatin1String("portal")) {
    if (!inputs_.snapshots) return;
    if (inputs_.sources.refresh_tabs) inputs_.sources.refresh_tabs();
    inputs_.snapshots->invalidate();
    // A failed portal load shows only the tab's error display.
    return load([this] {
      // Runs after rebuild(), so data_ is the set just loaded.
      if (data_ && !data_->hosted_failed()) show_snack("Portal contacts refreshed");
    });
  }
  if (value == QLatin1String("file")) {
    if (!inputs_.open_import) return;
    return inputs_.open_import([this, guard = QPointer(this)](bool) {
      if (guard && alive()) reload();
    });
  }
  group_action(value.toStdString());
}

// Makes, renames or deletes a local group. Rename and delete need a group pill to be chosen and
// are ignored otherwise. Each asks the user first, by a hook when one is set, else by a signal
// whose answer arrives in groupNameAnswered() or deleteGroupAnswered().
void ContactsScreenState::group_action(const std::string& value) {
  if (!inputs_.snapshots) return;
  auto guard = QPointer(this);
  const std::optional<GroupSummary> group = selected_group();
  auto failed = [this, guard](const UiError& error) {
    if (guard && alive() && inputs_.messenger)
      inputs_.messenger->show(QString::fromStdString(ui::tr("Group action failed: {arg0}", {{"arg0", error.message}})));
  };
  auto saved = [this, guard, failed](const Outcome<int64_t>& r) {
    if (!guard || !alive()) return;
    if (!r.ok()) return failed(r.error());
    reload();
  };
  auto ask_name = [this, guard](const std::string& initial, std::function<void(std::optional<std::string>)> answer) {
    if (inputs_.prompt_group_name) return inputs_.prompt_group_name(initial, std::move(answer));
    // Stored before the signal, as the view may answer while the signal is still being sent.
    pending_name_ = std::move(answer);
    emit groupNameRequested(QString::fromStdString(ui::tr(initial.empty() ? "New group" : "Rename group")),
                            QString::fromStdString(initial));
  };
  if (value == "new" || (value == "rename" && group)) {
    const int64_t id = value == "new" ? 0 : group->id;
    return ask_name(value == "new" ? "" : group->name, [this, guard, id, saved](std::optional<std::string> name) {
      // The id was taken when the dialog opened, so choosing another pill meanwhile doesn't change
      // which group is renamed. A cancelled or blank name saves nothing.
      if (!guard || !alive() || !name || trimmed(*name).empty()) return;
      inputs_.snapshots->save_group(trimmed(*name), id, saved);
    });
  }
  if (value != "delete" || !group) return;
  auto answered = [this, guard, id = group->id, failed](bool yes) {
    if (!guard || !alive() || !yes) return;
    inputs_.snapshots->delete_group(id, [this, guard, failed](const Outcome<Done>& r) {
      if (!guard || !alive()) return;
      if (!r.ok()) return failed(r.error());
      // The deleted group's pill is about to go, so the page moves to All before the reload.
      query_.pill = "all";
      reload();
    });
  };
  if (inputs_.confirm_delete_group) return inputs_.confirm_delete_group(group->name, answered);
  pending_delete_ = answered;
  emit deleteGroupRequested(QString::fromStdString(ui::tr("Delete \"{arg0}\"?", {{"arg0", group->name}})),
                            QString::fromStdString(ui::tr("The group is removed. Contacts in it are not deleted.")));
}

void ContactsScreenState::groupNameAnswered(const QVariant& name) {
  // Taking the callback out first makes an answer count once: a second one, or one after
  // dispose(), finds nothing and is ignored. A null or invalid value is passed on as no name,
  // which saves nothing.
  auto answer = std::exchange(pending_name_, nullptr);
  if (!answer) return;
  if (name.isNull() || !name.isValid()) return answer(std::nullopt);
  answer(name.toString().trimmed().toStdString());
}

void ContactsScreenState::deleteGroupAnswered(bool yes) {
  if (auto answer = std::exchange(pending_delete_, nullptr)) answer(yes);
}

void ContactsScreenState::show_snack(const std::string& english) {
  if (alive() && inputs_.messenger) inputs_.messenger->show(QString::fromStdString(ui::tr(english)));
}

// exporting_ blocks a second export until finish_export(). Contacts come from the repository and
// not from shown_, so the pill and the search don't limit the file.
void ContactsScreenState::export_contacts() {
  if (!alive() || exporting_ || !inputs_.snapshots) return;
  exporting_ = true;
  publish();
  inputs_.snapshots->directory_snapshot([this, guard = QPointer(this)](const Outcome<UiSnapshot>& r) {
    if (!guard || !alive()) return;
    if (!r.ok()) {
      show_snack("Unable to export contacts");
      return finish_export();
    }
    const std::vector<ContactSummary> contacts = exportable_contacts(r.value().contacts);
    if (contacts.empty()) {
      show_snack("No local contacts to export");
      return finish_export();
    }
    // Without a dialog hook the view is asked by a signal; the callback waits in pending_save_
    // until saveDialogAnswered() takes it.
    SaveFileDialog dialog = inputs_.save_dialog;
    if (!dialog) {
      dialog = [this, guard](const FileDialogRequest& request, std::function<void(std::optional<std::string>)> done) {
        if (!guard || !alive()) return done(std::nullopt);
        pending_save_ = std::move(done);
        emit saveDialogRequested(QString::fromStdString(request.title), QString::fromStdString(request.suggested_name));
      };
    }
    saveContactCsv(contacts, r.value().groups, ui::tr("Export local contacts to CSV"), dialog,
                   [this, guard](const Outcome<bool>& saved) {
                     if (!guard || !alive()) return;
                     if (!saved.ok()) show_snack("Unable to export contacts");
                     else if (saved.value()) show_snack("Contacts exported");
                     finish_export();
                   });
  });
}

void ContactsScreenState::saveDialogAnswered(const QString& path) {
  // A moved-from function may still hold something, so the member is also set to null; the next
  // answer then finds no callback.
  auto done = std::move(pending_save_);
  pending_save_ = nullptr;
  if (!done) return;
  // The view gives a file URL.
  QString local = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
  done(local.isEmpty() ? std::nullopt : std::optional<std::string>(local.toStdString()));
}

// Each ending of the export on a live page comes through here; without it exporting_ would stay
// true and block the next export.
void ContactsScreenState::finish_export() {
  exporting_ = false;
  publish();
}

}  // namespace quillon::ui
