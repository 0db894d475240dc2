/*
 * Runs three chat screens: starting a direct conversation, picking members for a group, and
 * showing a group's details. User actions change plain fields, and publish() then rebuilds the
 * member rows and emits the change signals, so a field changed without it stays invisible to the
 * view. Repository work is asynchronous, and a reply checks that its object still exists before it
 * touches a field. The busy flag goes up before a request that creates or changes something and
 * blocks a second one until the reply is handled. The group page gets the picker's choice back
 * through a callback and sends it to the repository itself.
 */
#include "ui/messaging/hosted/screens/group_screens_state.h"

#include <QPointer>

#include <algorithm>

#include "ui/l10n/app_localizations.h"
#include "ui/messaging/hosted/hosted_chat_trace.h"
#include "ui/messaging/hosted/screens/hosted_screen_text.h"
#include "ui/platform/user_facing_error.h"

namespace quillon::ui {

namespace {

// Search and sorting both use this name, so a member with no display name and extension 102 is
// found and ordered as "102".
QString shown_name(const TeamMember& m) {
  return QString::fromStdString(m.display_name.empty() ? m.extension : m.display_name);
}

}  // namespace

// Returns copies, so the caller's list keeps its order. The query " Ann " becomes "ann" and
// matches "Joanna", since a hit may lie anywhere in the name; a query of spaces alone matches
// everyone.
std::vector<TeamMember> matchingMembers(const std::vector<TeamMember>& members, const QString& query, bool sorted) {
  const QString q = query.trimmed().toLower();
  std::vector<TeamMember> out;
  for (const auto& m : members) {
    // The extension is tested on its own because shown_name leaves it out once there is a display
    // name: "10" still finds Ann at extension 102.
    if (q.isEmpty() || shown_name(m).toLower().contains(q) || QString::fromStdString(m.extension).toLower().contains(q)) {
      out.push_back(m);
    }
  }
  // The lower-cased names compare by character code, not by locale. The stable sort keeps members
  // with equal names in their incoming order, so their rows don't swap from one publish to the
  // next.
  if (sorted) {
    std::stable_sort(out.begin(), out.end(), [](const TeamMember& a, const TeamMember& b) {
      return shown_name(a).toLower() < shown_name(b).toLower();
    });
  }
  return out;
}

// New chat.

NewMessageScreenState::NewMessageScreenState(HostedMessageRepository* hosted, Notify notify,
                                             std::function<void(const Conversation&, const std::string&)> open,
                                             QObject* parent)
    : QObject(parent), hosted_(hosted), notify_(std::move(notify)), open_(std::move(open)) {}

// The list is requested once per object; a later call returns at once, after a failed request too.
void NewMessageScreenState::start() {
  if (started_ || !hosted_) return;
  started_ = true;
  hosted_->teamMembers([this, guard = QPointer(this)](Result<std::vector<TeamMember>> members) {
    // guard has to be tested first: disposed_ is a field of this, which may be destroyed by the
    // time the reply comes.
    if (!guard || disposed_) return;
    if (members.ok()) {
      members_ = std::move(members.value());
      list_state_ = "list";
    } else {
      list_state_ = "error";
    }
    publish();
  });
}

void NewMessageScreenState::publish() {
  // Rows go to the model before the signal, so a handler that reacts to listState becoming "list"
  // finds them in place.
  member_model_.setRows(member_rows());
  if (flags_.update({list_state(), busy()})) emit flagsChanged();
}

void NewMessageScreenState::setQuery(const QString& query) {
  query_ = query;
  publish();
}

QVariantList NewMessageScreenState::member_rows() const {
  QVariantList out;
  // Unsorted, so the rows keep the order the repository delivered, unlike those of the picker.
  for (const auto& m : matchingMembers(members_, query_, false)) out.push_back(teamMemberMap(m));
  return out;
}

void NewMessageScreenState::choose(const QString& extension_id) {
  if (busy_ || disposed_ || !hosted_) return;
  const auto it = std::find_if(members_.begin(), members_.end(),
                               [&](const TeamMember& m) { return QString::fromStdString(m.extension_id) == extension_id; });
  if (it == members_.end()) return;
  // A copy, because the reply needs the member's name and extension later, when an iterator into
  // members_ may no longer be valid.
  const TeamMember member = *it;
  busy_ = true;
  publish();
  hosted_->ensureDirect(member.extension_id, [this, guard = QPointer(this), member](Result<Conversation> made) {
    if (!guard || disposed_) return;
    // Lowered before the result is examined, so that the page accepts another choice after a
    // failure.
    busy_ = false;
    publish();
    if (!made.ok()) {
      if (notify_) notify_(ui::tr("Unable to start conversation: {arg0}", {{"arg0", ui::tr(userFacingError(made.error()))}}));
      return;
    }
    Conversation c = made.value();
    // A conversation that comes back untitled takes the member's name, or the extension if there
    // is none, and starts with an empty text preview and no avatar.
    if (c.title.empty()) {
      c.title = member.display_name.empty() ? member.extension : member.display_name;
      c.last_message_preview.clear();
      c.last_message_kind = "text";
      c.avatar_url.clear();
    }
    // Last step, since the handler may replace this page; no field is used after it.
    if (open_) open_(c, member.extension);
  });
}

// Member picker.

GroupMemberPickerState::GroupMemberPickerState(MemberSource source, HostedMessageRepository* hosted, int maximum,
                                               Notify notify, QObject* parent)
    : QObject(parent), source_(std::move(source)), hosted_(hosted), maximum_(maximum), notify_(std::move(notify)) {
  // Hangs on changed, which each publish() emits, so steps that alter no flag or text are traced
  // too. Two chosen members on the naming step give "state=list selected=2 naming name=Sales".
  connect(this, &GroupMemberPickerState::changed, this, [this] {
    traceHostedChat("picker", "state=" + list_state_ + " selected=" + std::to_string(selected_count()) +
                                  (naming_ ? " naming" : "") + (busy_ ? " busy" : "") +
                                  " name=" + name_.trimmed().toStdString());
  });
}

void GroupMemberPickerState::start() {
  if (started_) return;
  started_ = true;
  retry();
}

// Fetches the list again without clearing members_ or the selection, so earlier choices survive a
// failed load.
void GroupMemberPickerState::retry() {
  if (!source_ || disposed_) return;
  list_state_ = "loading";
  // Numbers the request so that only the newest reply counts. If retry() runs twice, the requests
  // hold 1 and 2; a late answer to the first finds generation_ at 2 and is dropped.
  const int generation = ++generation_;
  publish();
  source_([this, guard = QPointer(this), generation](Result<std::vector<TeamMember>> members) {
    if (!guard || disposed_ || generation != generation_) return;
    if (members.ok()) {
      members_ = std::move(members.value());
      list_state_ = "list";
    } else {
      list_state_ = "error";
    }
    publish();
  });
}

void GroupMemberPickerState::publish() {
  member_model_.setRows(member_rows());
  // main_enabled() belongs here although it depends on the name too: typing the first letter of a
  // group name can flip this flag.
  if (flags_.update({list_state(), selected_count(), naming(), busy(), main_enabled()})) emit flagsChanged();
  if (texts_.update({name(), title(), main_label()})) emit textsChanged();
  emit changed();
}

void GroupMemberPickerState::setQuery(const QString& query) {
  query_ = query;
  publish();
}

QVariantList GroupMemberPickerState::member_rows() const {
  QVariantList out;
  for (const auto& m : matchingMembers(members_, query_, true)) {
    QVariantMap row = teamMemberMap(m);
    // The tick comes from selected_, not from the rows, so a query that hides a chosen member
    // doesn't undo the choice.
    row["selected"] = selected_.count(m.extension_id) > 0;
    out.push_back(row);
  }
  return out;
}

void GroupMemberPickerState::toggle(const QString& extension_id) {
  if (busy_) return;
  const std::string id = extension_id.toStdString();
  // Deselecting is tried before the limit is checked, so it works with a full selection. With a
  // maximum of 2 and two chosen, tapping a third member only notifies, while tapping a chosen one
  // frees a place.
  if (selected_.erase(id)) {
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
  } else if (static_cast<int>(order_.size()) < maximum_) {
    const auto it = std::find_if(members_.begin(), members_.end(), [&](const TeamMember& m) { return m.extension_id == id; });
    if (it == members_.end()) return;
    // selected_ and order_ change together; main() looks up each id of order_ in selected_ and
    // counts on finding it.
    selected_[id] = *it;
    order_.push_back(id);
  } else {
    if (notify_) notify_(ui::tr("Choose at most {arg0} members.", {{"arg0", std::to_string(maximum_)}}));
    return;
  }
  publish();
}

void GroupMemberPickerState::setName(const QString& name) {
  // The cut comes before any trimming, so leading spaces use up part of the limit.
  name_ = name.left(kGroupTitleLimit);
  publish();
}

QString GroupMemberPickerState::title() const {
  if (naming_) return QStringLiteral("Group name");
  return new_group() ? QStringLiteral("New group chat") : QStringLiteral("Add members");
}

QString GroupMemberPickerState::main_label() const {
  if (naming_) return QStringLiteral("Create group");
  return new_group() ? QStringLiteral("Next") : QStringLiteral("Add selected members");
}

bool GroupMemberPickerState::main_enabled() const {
  if (busy_ || order_.empty()) return false;
  // The name matters only on the naming step, and there "  " counts as empty.
  return !naming_ || !name_.trimmed().isEmpty();
}

// Takes one of three paths: on the naming step it creates the group, for a new group it moves on
// to naming, and otherwise it hands over the chosen members, in the order they were tapped, and
// asks to close.
void GroupMemberPickerState::main() {
  if (naming_) return createGroup();
  if (order_.empty() || busy_) return;
  if (!new_group()) {
    std::vector<TeamMember> chosen;
    for (const auto& id : order_) chosen.push_back(selected_[id]);
    if (chosen_) chosen_(std::move(chosen));
    emit closeRequested(true);
    return;
  }
  naming_ = true;
  publish();
}

void GroupMemberPickerState::backToMembers() {
  if (busy_ || !naming_) return;
  naming_ = false;
  publish();
}

// Has a side effect: on the naming step it goes back to the member list and refuses, so a second
// back request is needed to close the page. While a group is being created it refuses outright.
bool GroupMemberPickerState::mayClose() {
  if (busy_) return false;
  if (naming_) {
    backToMembers();
    return false;
  }
  return true;
}

void GroupMemberPickerState::createGroup() {
  // Repeats the button's conditions because this method is public and can be called without
  // main().
  if (busy_ || order_.empty() || name_.trimmed().isEmpty() || !hosted_) return;
  busy_ = true;
  publish();
  hosted_->createGroup(name_.trimmed().toStdString(), order_, [this, guard = QPointer(this)](Result<Conversation> made) {
    if (!guard || disposed_) return;
    busy_ = false;
    publish();
    if (!made.ok()) {
      // naming_, name_ and order_ are untouched here, so pressing the button again sends the same
      // group.
      if (notify_) notify_(ui::tr("Unable to create group. Your name and selections are kept."));
      return;
    }
    if (created_) created_(made.value());
    emit closeRequested(true);
  });
}

// Group information.

GroupInfoState::GroupInfoState(GroupInfoInputs inputs, QObject* parent) : QObject(parent), inputs_(std::move(inputs)) {
  connect(this, &GroupInfoState::changed, this, [this] {
    traceHostedChat("groupinfo", "members=" + std::to_string(member_count()) + (busy_ ? " busy" : ""));
  });
  // Only the interval is set here; the timer runs from start() to dispose().
  poll_.setInterval(static_cast<int>(inputs_.poll.count()));
  connect(&poll_, &QTimer::timeout, this, [this] { load(); });
}

void GroupInfoState::start() {
  if (started_ || !inputs_.hosted) return;
  started_ = true;
  // Membership signals and the timer may ask for a load at the same moment; load_then() ignores a
  // request while one is running.
  connect(inputs_.hosted, &HostedMessageRepository::membershipChanged, this, [this] { load(); });
  poll_.start();
  load();
}

void GroupInfoState::dispose() {
  if (disposed_) return;
  // Makes shown() false for good, as started_ stays set and start() won't run again. Replies still
  // under way then change no details and emit nothing.
  disposed_ = true;
  poll_.stop();
  if (inputs_.hosted) disconnect(inputs_.hosted, nullptr, this, nullptr);
}

void GroupInfoState::load() { load_then({}); }

void GroupInfoState::load_then(std::function<void()> done) {
  auto finish = [done] {
    if (done) done();
  };
  // When no load starts, done still runs, so that a caller waiting on it isn't left hanging.
  if (!shown() || loading_) return finish();
  // Nothing behind the picker or a dialog.
  if (inputs_.route_current && !inputs_.route_current()) return finish();
  loading_ = true;
  ++loads_;
  publish();
  inputs_.hosted->groupDetails(inputs_.conversation_id, [this, guard = QPointer(this), finish](Result<GroupChatDetails> d) {
    if (!guard) return;
    // Lowered before the shown() test and on success and failure alike; left set, it would block
    // each later load.
    loading_ = false;
    if (!shown()) return;
    if (d.ok()) {
      // Only a success replaces the details. After a failed refresh the last known members stay on
      // show beside the error.
      details_ = d.value();
      error_.reset();
    } else if (isGroupMembershipEnded(d.error())) {
      // An ended membership closes the page instead of setting error_.
      publish();
      emit closeRequested(true);
      return;
    } else {
      error_ = "Unable to refresh group";
    }
    // Runs after details_ or error_ is set, so done sees the outcome of this load.
    finish();
    publish();
  });
}

void GroupInfoState::publish() {
  member_model_.setRows(member_rows());
  if (flags_.update({has_details(), busy(), loading(), can_add()})) emit flagsChanged();
  if (texts_.update({title(), member_count(), own_id(), error()})) emit textsChanged();
  emit changed();
}

QVariantList GroupInfoState::member_rows() const {
  QVariantList out;
  if (!details_) return out;
  for (const auto& m : details_->members) {
    QVariantMap row = teamMemberMap(m);
    // The empty test keeps a member with an empty id from being marked as the user when the own id
    // is unknown.
    row["self"] = !details_->own_extension_id.empty() && m.extension_id == details_->own_extension_id;
    out.push_back(row);
  }
  return out;
}

// Shared frame for adding, removing and leaving: it raises busy_, lets run send the request, then
// reloads on success or notifies on failure. It calls run before returning, which is why the
// lambdas passed in can capture a plain this.
void GroupInfoState::change(std::function<void(ResultCallback<Ok>)> run) {
  if (busy_ || !shown()) return;
  busy_ = true;
  publish();
  run([this, guard = QPointer(this)](Result<Ok> r) {
    if (!guard || !shown()) return;
    if (r.ok()) {
      // Busy until the group as reloaded is shown.
      return load_then([this, guard] {
        if (!guard) return;
        busy_ = false;
        publish();
      });
    } else {
      if (inputs_.notify) inputs_.notify(ui::tr("Unable to update group. Please retry."));
      busy_ = false;
    }
    publish();
  });
}

void GroupInfoState::addMembers() {
  if (busy_ || !details_ || !inputs_.pick_members) return;
  // The picker's maximum is the number of free places: with two left, at most 2 members can be
  // chosen.
  const int room = kGroupParticipantLimit - member_count();
  if (room <= 0) return;
  auto* hosted = inputs_.hosted;
  const std::string id = inputs_.conversation_id;
  // The picker keeps this source and may call it after the page is gone; it then gets an empty
  // list instead of a request.
  MemberSource source = [hosted, id, guard = QPointer(this)](ResultCallback<std::vector<TeamMember>> done) {
    if (!guard) return done(std::vector<TeamMember>());
    hosted->eligibleGroupMembers(id, std::move(done));
  };
  inputs_.pick_members(room, std::move(source), [this, guard = QPointer(this)](std::vector<TeamMember> chosen) {
    // Checked again because the page may have been disposed while the picker was open; an empty
    // choice sends nothing.
    if (!guard || !shown() || chosen.empty()) return;
    std::vector<std::string> ids;
    for (const auto& m : chosen) ids.push_back(m.extension_id);
    change([this, ids](ResultCallback<Ok> done) {
      inputs_.hosted->addGroupMembers(inputs_.conversation_id, ids, std::move(done));
    });
  });
}

void GroupInfoState::removeMember(const QString& extension_id) {
  if (busy_ || !details_ || !inputs_.confirm) return;
  const auto& ms = details_->members;
  const auto it = std::find_if(ms.begin(), ms.end(), [&](const TeamMember& m) {
    return QString::fromStdString(m.extension_id) == extension_id;
  });
  if (it == ms.end()) return;
  // Name and id are copied because a load may replace details_ while the question is open, which
  // would invalidate the iterator.
  const std::string name = it->display_name.empty() ? it->extension : it->display_name;
  const std::string id = it->extension_id;
  inputs_.confirm(ui::tr("Remove {arg0}?", {{"arg0", name}}), "This member will stop receiving new messages from the group.",
                  "Remove", [this, guard = QPointer(this), id](bool yes) {
                    if (!yes || !guard) return;
                    change([this, id](ResultCallback<Ok> done) {
                      inputs_.hosted->removeGroupMember(inputs_.conversation_id, id, std::move(done));
                    });
                  });
}

// Doesn't close the page itself. After a successful leave, change() reloads, and an error there
// that means the membership has ended emits closeRequested.
void GroupInfoState::leave() {
  if (busy_ || !inputs_.confirm) return;
  inputs_.confirm("Leave group?", "You will stop receiving messages from this group.", "Leave group",
                  [this, guard = QPointer(this)](bool yes) {
                    if (!yes || !guard) return;
                    change([this](ResultCallback<Ok> done) {
                      inputs_.hosted->leaveGroup(inputs_.conversation_id, std::move(done));
                    });
                  });
}

}  // namespace quillon::ui
