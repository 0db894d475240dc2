/*
 * Turns each conference action into one POST and remembers its outcome under the call id and the
 * target. All actions go through send, and mutes_ and removed_ change only after a successful
 * reply, so a failed action leaves no trace in the roster. conferenceRoster merges that memory
 * with the participants it is given and the names from the team directory. Both sides get their
 * key from extension, so an action on "sip:201@pbx" and a participant listed as "201" meet in the
 * same entry.
 */
#include "ui/calls/hosted_conference_repository.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

#include "ui/domain/provisioning_qr.h"

namespace quillon::ui {

namespace {

using nlohmann::json;

// Serves as the target sent for the user's own mute and as the key in both maps. It cannot collide
// with an extension, because dialable admits no letters.
constexpr char kSelf[] = "self";

AppError state_error(const char* message) { return AppError::of(AppError::Kind::kOther, message); }

std::string trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  // Blank text has no first character to keep, and substr would throw if it were given npos.
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// The user part of the first "sip:" or "sips:" in the text. Scanned by hand:
// std::regex recurses per character and a long remote text overflows the stack.
std::optional<std::string> sip_user_part(const std::string& text) {
  const auto lower_at = [&](size_t i) { return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))); };
  // The shortest match, "sip:", takes four characters, so this bound also keeps the read at i + 3
  // inside the text.
  for (size_t i = 0; i + 4 <= text.size(); ++i) {
    if (lower_at(i) != 's' || lower_at(i + 1) != 'i' || lower_at(i + 2) != 'p') continue;
    size_t j = i + 3;
    if (lower_at(j) == 's') ++j;
    // For the bare text "sips" j is now 4, the size of the text, so the bound has to be tested
    // before the colon is read.
    if (j >= text.size() || text[j] != ':') continue;
    const size_t begin = ++j;
    while (j < text.size() && std::string_view("@;> \t\n\v\f\r").find(text[j]) == std::string_view::npos) ++j;
    // An empty user part does not end the search: in "sip:;x sip:205@pbx" the first match is empty
    // and the second gives 205.
    if (j > begin) return text.substr(begin, j - begin);
  }
  return std::nullopt;
}

bool dialable(const std::string& text) {
  // all_of is true for an empty range, so empty text needs its own refusal. The unsigned char
  // parameter keeps bytes above 127 from reaching isdigit as negative values.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isdigit(c) || c == '+' || c == '*' || c == '#';
         });
}

}  // namespace

HostedConferenceRepository::HostedConferenceRepository(HostedApiClient& client,
                                                       NativeHostedDirectoryRepository& directory)
    : client_(client), directory_(directory) {}

Result<std::string> HostedConferenceRepository::extension(const std::string& address) {
  // The user part is cut out before decoding, so an encoded "@" cannot end it early, and the check
  // runs on the decoded text. "sip:%2B44%2A1@pbx" gives "%2B44%2A1", which becomes "+44*1" and
  // passes.
  const auto decoded = percent_decode(sip_user_part(address).value_or(trimmed(address)));
  if (!decoded || !dialable(*decoded)) {
    return AppError::of(AppError::Kind::kFormat, "Participant extension is unavailable.");
  }
  return *decoded;
}

void HostedConferenceRepository::send(const std::string& action, const std::string* target,
                                      std::function<void(Status)> done) {
  // The target's text is copied into the body here, so callers can pass the address of a local
  // string.
  json body{{"action", action}, {"target", target ? json(*target) : json(nullptr)}, {"anchor", nullptr}};
  client_.post("/call-conference", std::move(body), [done = std::move(done)](JsonResult reply) {
    if (!reply.ok()) return done(reply.error());
    const json& r = reply.value();
    const auto ok = r.is_object() ? r.find("ok") : r.end();
    // Only an object whose ok is the boolean true passes; {}, [] and {"ok": "true"} are
    // rejections. The type is checked before get<bool>, which throws on a string.
    if (!r.is_object() || ok == r.end() || !ok->is_boolean() || !ok->get<bool>()) {
      return done(state_error("The conference server rejected the action."));
    }
    done(Ok{});
  });
}

void HostedConferenceRepository::muteConferenceParticipant(const std::string& call_id, const CallParty& party,
                                                           bool muted, Done<Ok> done) {
  std::string target = kSelf;
  if (!party.isSelf) {
    auto ext = extension(party.number);
    if (!ext.ok()) return done(ext.error());
    target = ext.value();
  }
  send(muted ? "mute" : "unmute", &target, [this, call_id, target, muted, done = std::move(done)](Status s) {
    if (s.ok()) mutes_[call_id][target] = muted;
    done(std::move(s));
  });
}

void HostedConferenceRepository::endConferenceParticipant(const std::string& call_id, const CallParty& party,
                                                          Done<Ok> done) {
  if (party.isSelf) {
    return send("leave", nullptr, [this, call_id, done = std::move(done)](Status s) {
      // "leave" goes out without a target, but the departure is recorded under kSelf, which is
      // where conferenceRoster looks before it adds the user's own entry.
      if (s.ok()) removed_[call_id].insert(kSelf);
      done(std::move(s));
    });
  }
  auto ext = extension(party.number);
  if (!ext.ok()) return done(ext.error());
  const std::string target = ext.value();
  send("drop", &target, [this, call_id, target, done = std::move(done)](Status s) {
    if (s.ok()) removed_[call_id].insert(target);
    done(std::move(s));
  });
}

void HostedConferenceRepository::restoreConferenceParticipant(const std::string& call_id, const CallParty& party,
                                                              Done<Ok> done) {
  if (party.isSelf) return done(state_error("The local participant cannot be added remotely."));
  auto ext = extension(party.number);
  if (!ext.ok()) return done(ext.error());
  const std::string target = ext.value();
  send("add", &target, [this, call_id, target, done = std::move(done)](Status s) {
    if (s.ok()) {
      // Dropping keeps a recorded mute, while adding back clears both records, so the roster falls
      // back to the muted flag in the participant list.
      removed_[call_id].erase(target);
      mutes_[call_id].erase(target);
    }
    done(std::move(s));
  });
}

void HostedConferenceRepository::endConference(const std::string& call_id, Done<Ok> done) {
  send("end", nullptr, [this, call_id, done = std::move(done)](Status s) {
    if (s.ok()) {
      mutes_.erase(call_id);
      removed_.erase(call_id);
    }
    done(std::move(s));
  });
}

void HostedConferenceRepository::conferenceRoster(const std::string& call_id,
                                                  const std::vector<CallParty>& participants,
                                                  Done<std::vector<CallParty>> done) {
  // A failed directory read is not passed on as an error: the user becomes "You" with an empty
  // number, and participants keep their own names. The participants are copied because the answers
  // may come after the caller's vector is gone.
  directory_.self([this, call_id, participants, done = std::move(done)](Result<std::optional<TeamMember>> own) {
    const std::optional<TeamMember> me = own.ok() ? own.value() : std::nullopt;
    directory_.directory(false, [this, call_id, participants, me, done](Result<std::vector<TeamMember>> members) {
      std::map<std::string, std::string> names;
      if (members.ok()) {
        for (const auto& m : members.value()) {
          // emplace keeps the first name when an extension is listed twice. Blank names are left
          // out so that the participant's own name can be used instead.
          if (!trimmed(m.display_name).empty()) names.emplace(m.extension, m.display_name);
        }
      }
      // operator[] creates an empty entry for a call without recorded actions, so the lookups
      // below need no separate case.
      const auto& gone = removed_[call_id];
      const auto& muted = mutes_[call_id];
      // A remembered false counts as well: after a successful unmute the entry is unmuted even if
      // the participant list still says muted.
      auto recorded = [&](const std::string& target, bool otherwise) {
        const auto it = muted.find(target);
        return it != muted.end() ? it->second : otherwise;
      };
      std::vector<CallParty> roster;
      if (!gone.count(kSelf)) {
        CallParty self;
        self.identity = "conference-self";
        self.displayName = me && !trimmed(me->display_name).empty() ? me->display_name : "You";
        self.number = me ? me->extension : "";
        self.muted = recorded(kSelf, false);
        self.isSelf = true;
        roster.push_back(std::move(self));
      }
      for (const auto& p : participants) {
        auto ext = extension(p.number);
        const std::string number = ext.ok() ? ext.value() : p.number;
        // The user already has an entry above, or has left. With own extension 100, a participant
        // "sip:100@pbx" is skipped. An empty own extension is not compared, since it would match
        // participants without a number.
        if (p.isSelf || (me && !me->extension.empty() && number == me->extension)) continue;
        CallParty entry;
        entry.identity = p.identity;
        const auto name = names.find(number);
        entry.displayName = name != names.end() ? name->second : !p.displayName.empty() ? p.displayName : number;
        entry.number = number;
        entry.muted = recorded(number, p.muted);
        entry.held = p.held;
        // A dropped participant who is still listed stays in the roster with this flag, whereas
        // the user's own entry disappears after leaving.
        entry.removed = gone.count(number) > 0;
        roster.push_back(std::move(entry));
      }
      done(std::move(roster));
    });
  });
}

}  // namespace quillon::ui
