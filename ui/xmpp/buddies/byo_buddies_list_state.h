#pragma once

// The Contacts tab's "Buddies" list: SIP presence buddies and XMPP roster
// entries with their presence, pending presence requests with Accept and
// Decline, and the way into the buddy editor.

#include <QByteArray>
#include <QObject>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/messaging/hosted/realtime_timers.h"
#include "ui/xmpp/buddies/byo_buddy_data.h"
#include "uikit/channel.h"

namespace quillon::ui {

struct ByoBuddiesListInputs {
  uikit::UiChannel* channel = nullptr;
  ByoBuddyData data;
  QString search;
  // The contacts screen's reload, after the editor changed something.
  std::function<void()> reload;
  // The photo of the local contact with that id, when it has one.
  std::function<std::optional<QByteArray>(int64_t id)> contact_photo;
  // Whether the list's page is the topmost one (none: always).
  std::function<bool()> route_current;
  // Opens the buddy editor over the app; done gets whether it changed anything.
  std::function<void(std::optional<QByteArray> image, const ByoBuddyData& data, const nlohmann::json& buddy,
                     std::function<void(bool)> done)>
      open_editor;
  // A transient message, shown as it is.
  std::function<void(const QString&)> show_message;
  std::shared_ptr<RealtimeTimers> timers;  // Qt timers when unset
  std::chrono::milliseconds poll{3000};
  int load_limit_ms = 2000;
};

class ByoBuddiesListState : public QObject {
  Q_OBJECT
  // {key, title, subtitle, translateSubtitle, presence (English word),
  // imageUrl, initialsName, request}, keyed by the buddy's account and address.
  Q_PROPERTY(quillon::ui::KeyedListModel* rows READ row_model CONSTANT)
  Q_PROPERTY(bool responding READ responding NOTIFY flagsChanged)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY flagsChanged)

 public:
  explicit ByoBuddiesListState(ByoBuddiesListInputs inputs, QObject* parent = nullptr);
  ~ByoBuddiesListState() override;

  QVariantList rows() const;
  KeyedListModel* row_model() { return &row_model_; }
  bool responding() const { return responding_; }
  bool refreshing() const { return refreshing_; }
  const ByoBuddyData& data() const { return data_; }
  // The buddies shown for the search, sorted by name.
  std::vector<nlohmann::json> shown() const;

  // A different buddy data object from the contacts screen.
  void setData(const ByoBuddyData& data);
  Q_INVOKABLE void setSearch(const QString& text);
  Q_INVOKABLE void refresh();
  // By the row's `key`; a buddy no longer listed is left alone.
  Q_INVOKABLE void respond(const QString& key, bool accept);
  Q_INVOKABLE void openBuddy(const QString& key);
  Q_INVOKABLE void dispose();

 signals:
  // Anything the view shows changed (after the groups below have told it).
  void changed();
  void flagsChanged();

 private:
  // The shown buddy of that key.
  std::optional<nlohmann::json> find(const QString& key) const;
  // Tells the view what changed since the last time.
  void publish();
  std::optional<QByteArray> photo(const nlohmann::json& row) const;
  void refresh_then(std::function<void()> done);
  void trace() const;

  ByoBuddiesListInputs in_;
  ByoBuddyData data_;
  QString search_;
  std::shared_ptr<RealtimeTimers> timers_;
  std::unique_ptr<RealtimeTimers::Handle> poll_;
  bool refreshing_ = false;
  bool responding_ = false;
  bool disposed_ = false;
  KeyedListModel row_model_{
      QStringLiteral("key"),
      {"key", "title", "initialsName", "subtitle", "translateSubtitle", "presence", "imageUrl", "request"}};
  ChangeNotice flags_;
};

}  // namespace quillon::ui
