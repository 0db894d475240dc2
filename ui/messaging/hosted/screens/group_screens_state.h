/*
 * Declares the state objects behind three chat pages, for use from QML through properties and
 * invokable methods. A page calls start() once, forwards user actions, and calls dispose() when it
 * goes away; from then on replies from the repository are ignored. Each class keeps its rows in a
 * keyed model it owns and signals its other values in groups. A value exposed as a property must
 * also be in the list that publish() compares for its NOTIFY signal, or bindings won't follow it.
 * Results leave through callbacks and, for the picker and the group page, closeRequested.
 */
#pragma once

// The new-chat list, the group member picker (a new group, or members to
// add) and the group information page.

#include <QObject>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/messaging/hosted/hosted_message_repository.h"

namespace quillon::ui {

using MemberSource = std::function<void(ResultCallback<std::vector<TeamMember>>)>;
using Notify = std::function<void(const std::string&)>;  // translated text

// Members matching a query (trimmed, lower-cased) by name or extension.
std::vector<TeamMember> matchingMembers(const std::vector<TeamMember>& members, const QString& query, bool sorted);

// Loads the team list once, filters it locally as the query changes, and turns a chosen member
// into a direct conversation. list_state_ covers only the loading of the list; busy_ covers only
// the request that choose() sends.
class NewMessageScreenState : public QObject {
  Q_OBJECT
  // "loading", "error" or "list".
  Q_PROPERTY(QString listState READ list_state NOTIFY flagsChanged)
  // By extension id.
  Q_PROPERTY(quillon::ui::KeyedListModel* members READ member_model CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)

 public:
  // open: replaces this page by the conversation's (with the member's extension).
  NewMessageScreenState(HostedMessageRepository* hosted, Notify notify,
                        std::function<void(const Conversation&, const std::string& peer)> open,
                        QObject* parent = nullptr);

  Q_INVOKABLE void start();
  // Final: no method clears disposed_ again.
  Q_INVOKABLE void dispose() { disposed_ = true; }
  Q_INVOKABLE void setQuery(const QString& query);
  Q_INVOKABLE void choose(const QString& extension_id);
  // May be called while choose() is waiting, as the reply uses the handler in place when it
  // arrives.
  void setOpen(std::function<void(const Conversation&, const std::string& peer)> open) { open_ = std::move(open); }

  QString list_state() const { return QString::fromStdString(list_state_); }
  QVariantList member_rows() const;
  KeyedListModel* member_model() { return &member_model_; }
  bool busy() const { return busy_; }

 signals:
  void flagsChanged();

 private:
  void publish();

  // A plain pointer, not owned; the repository must outlive this object's use of it.
  HostedMessageRepository* hosted_;
  Notify notify_;
  std::function<void(const Conversation&, const std::string&)> open_;
  std::vector<TeamMember> members_;
  QString query_;
  std::string list_state_ = "loading";
  bool busy_ = false, started_ = false, disposed_ = false;
  KeyedListModel member_model_{QStringLiteral("extensionId")};
  ChangeNotice flags_;
};

// Selects members, up to a maximum, in one or two steps. With a repository it is a new group:
// pick, then name, then create. Without one, the main button returns the chosen members at once.
// naming_ marks the second step, and the selection is kept when moving between the two.
class GroupMemberPickerState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool newGroup READ new_group CONSTANT)
  Q_PROPERTY(QString listState READ list_state NOTIFY flagsChanged)
  // By extension id.
  Q_PROPERTY(quillon::ui::KeyedListModel* members READ member_model CONSTANT)
  Q_PROPERTY(int selectedCount READ selected_count NOTIFY flagsChanged)
  Q_PROPERTY(bool naming READ naming NOTIFY flagsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(QString name READ name NOTIFY textsChanged)
  Q_PROPERTY(QString title READ title NOTIFY textsChanged)
  Q_PROPERTY(QString mainLabel READ main_label NOTIFY textsChanged)
  Q_PROPERTY(bool mainEnabled READ main_enabled NOTIFY flagsChanged)

 public:
  // hosted: present for a new group, none to pick members to add.
  GroupMemberPickerState(MemberSource source, HostedMessageRepository* hosted, int maximum, Notify notify,
                         QObject* parent = nullptr);

  Q_INVOKABLE void start();
  Q_INVOKABLE void dispose() { disposed_ = true; }
  // Starts a new request even if one is still running; the older reply is then ignored.
  Q_INVOKABLE void retry();
  Q_INVOKABLE void setQuery(const QString& query);
  Q_INVOKABLE void toggle(const QString& extension_id);
  Q_INVOKABLE void setName(const QString& name);
  // The main button: "Next", "Add selected members" or "Create group".
  Q_INVOKABLE void main();
  Q_INVOKABLE void backToMembers();
  // A back request: true when the page may close.
  Q_INVOKABLE bool mayClose();

  // Fit for a CONSTANT property because hosted_ is set only in the constructor.
  bool new_group() const { return hosted_ != nullptr; }
  QString list_state() const { return QString::fromStdString(list_state_); }
  QVariantList member_rows() const;
  KeyedListModel* member_model() { return &member_model_; }
  // Counts order_, which holds each id once because toggle() removes an id that is already chosen.
  int selected_count() const { return static_cast<int>(order_.size()); }
  bool naming() const { return naming_; }
  bool busy() const { return busy_; }
  QString name() const { return name_; }
  QString title() const;
  QString main_label() const;
  bool main_enabled() const;
  std::vector<std::string> selection() const { return order_; }
  void createGroup();
  // What the page closes with: the created group, or the chosen members.
  void onCreated(std::function<void(const Conversation&)> created) { created_ = std::move(created); }
  // Set before the main button can be used: the handler runs just before closeRequested, and
  // without one the choice is dropped.
  void onChosen(std::function<void(std::vector<TeamMember>)> chosen) { chosen_ = std::move(chosen); }

 signals:
  void changed();
  void flagsChanged();
  void textsChanged();
  // Emitted with true, after the created or chosen handler has run.
  void closeRequested(QVariant result);

 private:
  void publish();

  MemberSource source_;
  HostedMessageRepository* hosted_;
  int maximum_;
  Notify notify_;
  std::function<void(const Conversation&)> created_;
  std::function<void(std::vector<TeamMember>)> chosen_;
  std::vector<TeamMember> members_;
  // Chosen ids in the order they were tapped. Holds the same ids as selected_, whose map order is
  // by id and would lose that sequence.
  std::vector<std::string> order_;
  // Copies of the chosen members, so a choice doesn't depend on members_, which a retry replaces.
  std::map<std::string, TeamMember> selected_;
  QString query_, name_;
  std::string list_state_ = "loading";
  bool naming_ = false, busy_ = false, started_ = false, disposed_ = false;
  // Number of the latest list request; a reply carrying another number is stale.
  int generation_ = 0;
  KeyedListModel member_model_{QStringLiteral("extensionId")};
  ChangeNotice flags_, texts_;
};

// What the group page needs from its surroundings. The callbacks for picking, confirming and
// notifying may be empty: adding is then skipped without a picker, removing and leaving without a
// confirmation, and failures pass without a message.
struct GroupInfoInputs {
  HostedMessageRepository* hosted = nullptr;
  Notify notify;
  std::function<bool()> route_current;  // none: always current
  // The add-members picker with this maximum and source: the chosen members, empty when left.
  std::function<void(int maximum, MemberSource source, std::function<void(std::vector<TeamMember>)> done)> pick_members;
  // A destructive yes/no question (title, text, confirming label).
  std::function<void(const std::string&, const std::string&, const std::string&, std::function<void(bool)>)> confirm;
  // Read once, in the constructor: 15000 ms means a refresh attempt each 15 seconds while the page
  // is active.
  std::chrono::milliseconds poll{15000};
  std::string conversation_id;
};

// Shows one group and keeps it fresh by timer and by membership signals, all going through
// load_then(). loading_ prevents overlapping loads, while busy_ prevents overlapping changes and
// stays up through the reload that follows a successful one. The two are separate, so a poll
// doesn't block the buttons.
class GroupInfoState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasDetails READ has_details NOTIFY flagsChanged)
  Q_PROPERTY(QString title READ title NOTIFY textsChanged)
  Q_PROPERTY(int memberCount READ member_count NOTIFY textsChanged)
  // By extension id.
  Q_PROPERTY(quillon::ui::KeyedListModel* members READ member_model CONSTANT)
  Q_PROPERTY(QString ownId READ own_id NOTIFY textsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY flagsChanged)
  Q_PROPERTY(bool canAdd READ can_add NOTIFY flagsChanged)

 public:
  explicit GroupInfoState(GroupInfoInputs inputs, QObject* parent = nullptr);

  Q_INVOKABLE void start();
  // May be called more than once, and before start().
  Q_INVOKABLE void dispose();
  Q_INVOKABLE void load();
  Q_INVOKABLE void addMembers();
  Q_INVOKABLE void removeMember(const QString& extension_id);
  Q_INVOKABLE void leave();
  // Replaces the test that keeps polls from loading while another page or a dialog is in front.
  void setRouteCurrent(std::function<bool()> current) { inputs_.route_current = std::move(current); }

  bool has_details() const { return details_.has_value(); }
  QString title() const { return details_ ? QString::fromStdString(details_->conversation.title) : QString(); }
  int member_count() const { return details_ ? static_cast<int>(details_->members.size()) : 0; }
  QVariantList member_rows() const;
  KeyedListModel* member_model() { return &member_model_; }
  QString own_id() const { return details_ ? QString::fromStdString(details_->own_extension_id) : QString(); }
  QString error() const { return error_ ? QString::fromStdString(*error_) : QString(); }
  bool busy() const { return busy_; }
  bool loading() const { return loading_; }
  // False until the first details arrive, during a change and at the participant limit;
  // addMembers() tests for room again itself.
  bool can_add() const { return !busy_ && details_ && member_count() < kGroupParticipantLimit; }
  // Counts loads that really started; those skipped by load_then() don't add to it.
  int loads() const { return loads_; }

 signals:
  void changed();
  void flagsChanged();
  void textsChanged();
  void closeRequested(QVariant result);

 private:
  void publish();
  // The gate for work and replies: true from start() until dispose().
  bool shown() const { return started_ && !disposed_; }
  void change(std::function<void(ResultCallback<Ok>)> run);
  // A load; `done` runs when it is over, or at once when none starts.
  void load_then(std::function<void()> done);

  GroupInfoInputs inputs_;
  // Empty until the first successful load, then replaced by each later one and not emptied by a
  // failure.
  std::optional<GroupChatDetails> details_;
  // Set by a failed refresh and cleared by the next good one, so it can be present together with
  // details_.
  std::optional<std::string> error_;
  bool busy_ = false, loading_ = false, started_ = false, disposed_ = false;
  int loads_ = 0;
  QTimer poll_;
  // Unlike the other two models, this one is given its field names up front; "self" is the one
  // that member_rows() adds itself.
  KeyedListModel member_model_{
      QStringLiteral("extensionId"),
      {"extensionId", "name", "image", "number", "availability", "connected", "extension", "self"}};
  // Two notices, so that a change of loading, which comes with each poll, doesn't re-evaluate the
  // bindings on title or member count.
  ChangeNotice flags_, texts_;
};

}  // namespace quillon::ui
