/*
 * Loads the hosted call history and shapes it into one row per peer, deletes history entries, and
 * finds the number to redial. Portal answers are first read into plain records; a field of the
 * wrong type fails the whole answer. For the recents view, the active profile's own identity, the
 * history and the team directory are fetched one after another and then joined by decode.
 * Identities from contact_identity are the common key between calls, members and the user's own
 * extension.
 */
#include "ui/platform/hosted_call_history_repository.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>
#include <map>
#include <memory>

#include "ui/domain/contact_identity.h"
#include "ui/domain/json_fields.h"

namespace quillon::ui {

namespace jf = json_fields;

namespace {

// Shared by the recents view and the redial lookup, so redial can only find a call within this
// same limited request.
constexpr char kHistoryPath[] = "/call-history?limit=300";

// duration is optional so that a call without one can be told from a call of 0 seconds.
struct Record {
  std::string peer, disposition, recording_id, cdr_id, outcome_label, note;
  bool outgoing = false;
  std::optional<DateTime> started, answered;
  std::optional<double> duration;
  bool answered_given = false;  // "answeredAt" present and not null, parsed or not
};

// The redial reads only the peer and the start, and "outgoing" only as true.
bool read_outbound(const jf::Json& o, Record& r, std::string& error) {
  r.outgoing = jf::exactly_true(o, "outgoing");
  // Other fields are not looked at, so a wrong type in "disposition", say, fails the recents view
  // but not the redial.
  return jf::read_string(o, "peer", r.peer, error) && jf::read_date(o, "startedAt", r.started, error);
}

// Stops at the first field that cannot be read and leaves its message in error. An absent "review"
// is accepted, but one that is given must be an object.
bool read_record(const jf::Json& o, Record& r, std::string& error) {
  if (!jf::read_string(o, "peer", r.peer, error) || !jf::read_bool(o, "outgoing", r.outgoing, error) ||
      !jf::read_string(o, "disposition", r.disposition, error) || !jf::read_date(o, "startedAt", r.started, error) ||
      !jf::read_date(o, "answeredAt", r.answered, error) || !jf::read_string(o, "recordingId", r.recording_id, error) ||
      !jf::read_string(o, "cdrId", r.cdr_id, error))
    return false;
  r.answered_given = jf::find(o, "answeredAt") != nullptr;
  if (const jf::Json* d = jf::find(o, "duration")) {
    // The type is checked first because get<double> throws on a value such as a string.
    if (!d->is_number()) return jf::type_error("duration", "a number", error);
    r.duration = d->get<double>();
  }
  if (const jf::Json* review = jf::find(o, "review")) {
    if (!review->is_object()) return jf::type_error("review", "an object", error);
    if (!jf::read_string(*review, "outcomeLabel", r.outcome_label, error) ||
        !jf::read_string(*review, "note", r.note, error))
      return false;
  }
  return true;
}

// Rounds to the nearest second, halves away from zero: 61.5 becomes 62. A missing duration counts
// as 0.
int64_t seconds_of(const Record& r) { return r.duration ? static_cast<int64_t>(std::llround(*r.duration)) : 0; }
bool answered(const Record& r) { return r.disposition == "answered"; }
// 0 is outgoing, 1 incoming and answered, 2 incoming and not answered. Outgoing is tested first,
// so an outgoing call that nobody answered is still 0.
int64_t type_of(const Record& r) { return r.outgoing ? 0 : answered(r) ? 1 : 2; }

CallLeg leg_of(const Record& r) {
  CallLeg leg;
  leg.date = r.started;
  // An answer time that cannot be read gives no end, not one from the start.
  const auto base = r.answered_given ? r.answered : r.started;
  // The length is added to the answer time if one was given, else to the start. An answer at 10000
  // ms with a duration of 61.4 ends at 10000 + 61 * 1000 = 71000 ms.
  if (base) leg.ended_at = DateTime{base->ms_since_epoch + seconds_of(r) * 1000, base->utc};
  leg.type = type_of(r);
  leg.duration = seconds_of(r);
  // An unanswered call can still carry a number in duration; this flag tells that it is not a talk
  // time. A negative length is marked unknown as well.
  leg.duration_known = answered(r) && r.duration && *r.duration >= 0;
  leg.has_recording = !r.recording_id.empty();
  leg.outcome_label = r.outcome_label;
  leg.note = r.note;
  return leg;
}

// A body without a "calls" list gives no records and still succeeds. The parameter read chooses
// how much of each entry is checked. On failure out keeps the entries read so far.
bool read_records(const nlohmann::json& body, std::vector<Record>& out, std::string& error,
                  bool (*read)(const jf::Json&, Record&, std::string&) = read_record) {
  for (const auto& element : HostedApiClient::unwrapList(body, {"calls"})) {
    Record r;
    if (!read(jf::Json::parse(element.dump()), r, error)) return false;
    out.push_back(std::move(r));
  }
  return true;
}

AppError history_format_error(const std::string& error) {
  return AppError::of(AppError::Kind::kFormat, "Hosted call history is invalid: " + error);
}

}  // namespace

// Works byte by byte on UTF-8, keeping letters, digits and the listed marks: "a/b é" becomes
// "a%2Fb%20%C3%A9".
std::string encode_uri_component(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // unsigned char matters: a negative value would be invalid for isalnum and would index outside
  // hex.
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

HostedCallHistoryRepository::HostedCallHistoryRepository(HostedApiClient& api,
                                                         NativeHostedDirectoryRepository* directory, QObject* parent)
    : QObject(parent), api_(api), directory_(directory) {}

// Rows follow the order in which peers first appear in the answer; nothing is sorted by date.
// Peers A, B, A give row 0 for A with two legs and row 1 for B with one.
bool HostedCallHistoryRepository::decode(const nlohmann::json& body, const std::string& own,
                                         const std::vector<TeamMember>& members, HostedCallHistory& out,
                                         std::string& error) {
  std::vector<Record> records;
  if (!read_records(body, records, error)) return false;
  std::map<std::string, std::string> names, avatars;
  for (const TeamMember& m : members) {
    const std::string key = contact_identity(m.extension);
    // A blank name is not stored, so it cannot replace one from an earlier member with the same
    // identity; otherwise the later member wins.
    if (!trimmed(m.display_name).empty()) names[key] = m.display_name;
    if (!m.avatar_url.empty()) avatars[key] = m.avatar_url;
  }
  std::vector<std::string> order;
  // The pointers refer into records, which is complete by now and must not grow while they are in
  // use.
  std::map<std::string, std::vector<const Record*>> groups;
  for (const Record& r : records) {
    const std::string identity = contact_identity(r.peer);
    // Calls without a usable peer and calls with the user's own extension get no row.
    if (identity.empty() || identity == own) continue;
    auto& group = groups[identity];
    // The map sorts by identity, so the first-seen order has to be kept separately.
    if (group.empty()) order.push_back(identity);
    group.push_back(&r);
  }
  // Cleared only after the records were read, so a failed decode leaves out unchanged.
  out = {};
  for (size_t j = 0; j < order.size(); ++j) {
    const auto& group = groups[order[j]];
    const Record& first = *group.front();
    RecentSummary row;
    // The id is just the row's position and also the key into hosted_ids_by_row, so it is
    // meaningful only together with this one result.
    row.id = static_cast<int64_t>(j);
    if (auto it = names.find(order[j]); it != names.end()) row.name = it->second;
    if (auto it = avatars.find(order[j]); it != avatars.end()) row.avatar_url = it->second;
    row.number = first.peer;
    row.date = first.started;
    row.type = type_of(first);
    row.count = static_cast<int64_t>(group.size());
    // Creates the entry even if no call has a cdr_id, so each row has a list, possibly an empty
    // one.
    auto& ids = out.hosted_ids_by_row[row.id];
    for (const Record* r : group) {
      row.legs.push_back(leg_of(*r));
      // One missed call anywhere in the group marks the row, even if the first call, which sets
      // the row's type, was answered.
      row.has_missed = row.has_missed || (!r->outgoing && !answered(*r));
      row.has_recording = row.has_recording || row.legs.back().has_recording;
      if (!r->cdr_id.empty()) ids.push_back(r->cdr_id);
    }
    out.rows.push_back(std::move(row));
  }
  return true;
}

void HostedCallHistoryRepository::recents(ResultCallback<HostedCallHistory> done) {
  api_.activeProfile([this, done = std::move(done)](Result<std::optional<HostedProfile>> profile) mutable {
    // A failed lookup is not reported here: own stays empty and filters nothing more, and the get
    // below does its own lookup and reports the error.
    const std::string own = profile.ok() && profile.value() ? contact_identity(profile.value()->extension) : "";
    api_.get(kHistoryPath, [this, own, done = std::move(done)](JsonResult body) mutable {
      if (!body.ok()) return done(body.error());
      auto finish = [own, body = body.value(), done = std::move(done)](std::vector<TeamMember> members) {
        HostedCallHistory history;
        std::string error;
        if (!decode(body, own, members, history, error)) return done(history_format_error(error));
        done(std::move(history));
      };
      // The directory only adds names and pictures. Without one, or when it fails, the history is
      // still delivered with an empty member list.
      if (!directory_) return finish({});
      directory_->directory(false, [finish = std::move(finish)](Result<std::vector<TeamMember>> members) mutable {
        finish(members.ok() ? members.value() : std::vector<TeamMember>{});
      });
    });
  });
}

// Deletes one at a time and stops at the first failure. With ids a, b, c and a failure on b, a
// stays deleted and c is not requested. The list is shared so that the steps need not copy it.
void HostedCallHistoryRepository::deleteCalls(std::vector<std::string> ids, ResultCallback<Ok> done) {
  delete_from(std::make_shared<std::vector<std::string>>(std::move(ids)), 0, std::move(done));
}

void HostedCallHistoryRepository::delete_from(std::shared_ptr<std::vector<std::string>> ids, size_t next,
                                              ResultCallback<Ok> done) {
  // Ends the chain, and also answers an empty list at once without a request.
  if (next >= ids->size()) return done(Ok{});
  // Encoded because a "/" or "?" inside an id would otherwise change the path.
  api_.del("/call-history/" + encode_uri_component((*ids)[next]),
           [this, guard = QPointer(this), ids, next, done = std::move(done)](JsonResult r) mutable {
             if (!r.ok()) return done(r.error());
             if (!guard) return done(Ok{});
             delete_from(ids, next + 1, std::move(done));
           });
}

void HostedCallHistoryRepository::deleteAll(ResultCallback<Ok> done) {
  api_.del("/call-history", [done = std::move(done)](JsonResult r) {
    if (!r.ok()) return done(r.error());
    done(Ok{});
  });
}

// Picks the latest start time rather than the first entry, so the portal's order decides only
// between equal times. Without a fitting call the result is empty, which is not an error.
void HostedCallHistoryRepository::lastOutboundNumber(ResultCallback<std::optional<std::string>> done) {
  api_.get(kHistoryPath, [done = std::move(done)](JsonResult body) {
    if (!body.ok()) return done(body.error());
    std::vector<Record> records;
    std::string error;
    if (!read_records(body.value(), records, error, read_outbound)) return done(history_format_error(error));
    const Record* best = nullptr;
    for (const Record& r : records) {
      if (!r.outgoing || trimmed(r.peer).empty()) continue;
      // The strict comparison keeps the earlier-listed record on a tie.
      if (!best || or_local_epoch(r.started) > or_local_epoch(best->started)) best = &r;
    }
    done(best ? std::optional<std::string>(best->peer) : std::nullopt);
  });
}

}  // namespace quillon::ui
