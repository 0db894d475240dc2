#pragma once

// The page that adds, edits or deletes one SIP or XMPP buddy; it closes with
// true after a save or delete went through, so that its opener reloads.

#include <QByteArray>
#include <QObject>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/xmpp/buddies/byo_buddy_data.h"
#include "uikit/channel.h"

namespace quillon::ui {

struct ByoBuddyEditorInputs {
  uikit::UiChannel* channel = nullptr;
  std::optional<QByteArray> image;
  ByoBuddyData data;
  std::optional<nlohmann::json> buddy;
  // "Delete buddy?": answers true only for "Delete".
  std::function<void(std::function<void(bool)>)> confirm_delete;
  // The XMPP account page for the first account row (or none) and the
  // domain; closed runs when it has gone, whatever it answered.
  std::function<void(const std::optional<nlohmann::json>& account, const std::string& domain, std::function<void()>)>
      open_account;
  // Reads the buddy data again.
  std::function<void(std::function<void(ByoBuddyData)>)> load_data;
  // Republishes the SIP snapshot; done when it has finished.
  std::function<void(std::function<void()>)> refresh_sip;
  // The crop page for the picked file's bytes; done gets the photo, or none.
  std::function<void(const QByteArray& bytes, std::function<void(std::optional<QByteArray>)>)> crop;
};

class ByoBuddyEditorState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool editing READ editing CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  // {key, name} of every account, keyed by `key`; names are shown as they are.
  Q_PROPERTY(quillon::ui::KeyedListModel* accounts READ account_model CONSTANT)
  Q_PROPERTY(QString account READ account NOTIFY flagsChanged)
  // The chosen account's place among the accounts (-1: none) and its name,
  // which follow the list as it changes around the choice.
  Q_PROPERTY(int accountIndex READ account_index NOTIFY flagsChanged)
  Q_PROPERTY(QString accountName READ account_name NOTIFY flagsChanged)
  Q_PROPERTY(bool sip READ sip NOTIFY flagsChanged)
  Q_PROPERTY(bool needsXmppAccount READ needs_xmpp_account NOTIFY flagsChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY fieldsChanged)
  Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY fieldsChanged)
  Q_PROPERTY(bool addressReadOnly READ address_read_only NOTIFY flagsChanged)
  Q_PROPERTY(bool canSave READ can_save NOTIFY flagsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(QString imageUrl READ image_url NOTIFY textsChanged)

 public:
  explicit ByoBuddyEditorState(ByoBuddyEditorInputs inputs, QObject* parent = nullptr);

  bool editing() const { return in_.buddy.has_value(); }
  QString title() const { return editing() ? QStringLiteral("Edit buddy") : QStringLiteral("New buddy"); }
  QVariantList accounts() const;
  KeyedListModel* account_model() { return &account_model_; }
  QString account() const { return account_ ? QString::fromStdString(*account_) : QString(); }
  int account_index() const { return account_ ? account_model_.indexOfKey(account()) : -1; }
  QString account_name() const;
  bool sip() const;
  bool needs_xmpp_account() const { return account_ && *account_ == "xmpp:setup"; }
  QString name() const { return name_; }
  QString address() const { return address_; }
  bool address_read_only() const { return editing() && !sip(); }
  bool can_save() const;
  bool busy() const { return busy_; }
  QString error() const { return error_; }
  QString image_url() const;
  const ByoBuddyData& data() const { return data_; }
  const std::optional<QByteArray>& image() const { return image_; }

  void setName(const QString& text);
  void setAddress(const QString& text);
  Q_INVOKABLE void save() { run(false); }
  Q_INVOKABLE void remove() { run(true); }
  Q_INVOKABLE void chooseAccount(const QString& key);
  Q_INVOKABLE void setupXmpp();
  Q_INVOKABLE void removePhoto();
  // Asks the view for a file (photoDialogRequested); photoChosen answers.
  Q_INVOKABLE void pickPhoto();
  // The picked file (a URL or a path), or empty when none was chosen.
  Q_INVOKABLE void photoChosen(const QString& file);
  // The view has gone: late answers change nothing.
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  // Anything the view shows changed (after the groups below have told it).
  void changed();
  void fieldsChanged();
  void flagsChanged();
  void textsChanged();
  void photoDialogRequested(const QString& title);
  // Close the page with this result (true after a save or delete).
  void closeRequested(const QVariant& result);

 private:
  void run(bool deleting);
  void send(bool deleting);
  void done_busy();
  // Tells the view what changed since the last time.
  void publish();

  ByoBuddyEditorInputs in_;
  ByoBuddyData data_;
  QString name_, address_;
  std::optional<std::string> account_;
  std::optional<QByteArray> image_;
  bool photo_changed_ = false;
  bool busy_ = false;
  bool disposed_ = false;
  bool picking_ = false;
  QString error_;
  KeyedListModel account_model_{QStringLiteral("key"), {"key", "name"}};
  ChangeNotice fields_, flags_, texts_;
};

}  // namespace quillon::ui
