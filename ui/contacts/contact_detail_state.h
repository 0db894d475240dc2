#pragma once

// The page of a local contact (or one merged in from another source): its
// calls, its details, the edit and delete buttons, and a favorite made of
// one number of a merged contact.

#include <QObject>
#include <QString>
#include <QVariantList>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/contacts/edit_contact_state.h"
#include "ui/dialer/dialer_screen_state.h"
#include "ui/domain/ui_snapshot.h"

namespace quillon::ui {

class NativeUiSnapshotRepository;

inline constexpr char kContactDetailRoute[] = "/contact";

struct ContactDetailInputs {
  ContactSummary contact;
  NativeUiSnapshotRepository* repository = nullptr;
  // Calls the main number; calls one number (both hand it to a waiting call).
  std::function<void(bool video)> call;
  std::function<void(const std::string& number, bool video)> call_number;
  ObservableCall* call_destination = nullptr;
  // The groups that may be assigned (not "CSV").
  std::vector<GroupSummary> groups;
  // The local favorites whose source is this contact.
  std::vector<ContactSummary> linked_favorites;
  // Opens the edit page above this one with these inputs (the opener fills
  // in its services); done(true) when it saved.
  std::function<void(EditContactInputs, std::function<void(bool)>)> push_edit;
  std::function<void(std::function<void(std::optional<bool>)>)> confirm_deletion;
  std::function<void(const QString&)> show_message;
  // Closes this page with true, also when another page stands above it;
  // none: the view's, through closeRequested.
  std::function<void()> close;
  // The contact's SIP switches (Favorite offered or not), owned by the
  // parent given; none: the page shows no switches.
  std::function<QObject*(const ContactSummary&, bool offer_favorite, QObject* parent)> make_sip_options;
};

class ContactDetailState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString number READ number CONSTANT)
  Q_PROPERTY(QString photo READ photo CONSTANT)
  Q_PROPERTY(QString groups READ groups CONSTANT)
  Q_PROPERTY(bool canEdit READ can_edit CONSTANT)
  Q_PROPERTY(bool canDelete READ can_delete CONSTANT)
  Q_PROPERTY(bool deleting READ deleting NOTIFY flagsChanged)
  Q_PROPERTY(bool picking READ picking NOTIFY flagsChanged)
  // The transfer or forward action while picking, and its icon.
  Q_PROPERTY(QString destinationAction READ destination_action NOTIFY textsChanged)
  Q_PROPERTY(QString destinationIcon READ destination_icon NOTIFY textsChanged)
  // {key, caption, value, phone, star ("", "add" or "edit")}, keyed by key.
  Q_PROPERTY(quillon::ui::KeyedListModel* rows READ row_model CONSTANT)
  // The SIP switches' state, and whether they show now (not while picking).
  Q_PROPERTY(QObject* sipOptions READ sip_options CONSTANT)
  Q_PROPERTY(bool showSipOptions READ show_sip_options NOTIFY flagsChanged)
  // The presence and busy-lamp badges are drawn for own contacts only.
  Q_PROPERTY(qlonglong badgeContactId READ badge_contact_id CONSTANT)

 public:
  explicit ContactDetailState(ContactDetailInputs inputs, QObject* parent = nullptr);
  ~ContactDetailState() override;

  QString name() const;
  QString number() const { return QString::fromStdString(inputs_.contact.number); }
  QString photo() const;
  QString groups() const;
  bool can_edit() const { return inputs_.contact.identifier.empty(); }
  bool can_delete() const { return inputs_.contact.id > 0 && inputs_.contact.identifier.empty(); }
  bool deleting() const { return deleting_; }
  bool picking() const;
  QString destination_action() const;
  QString destination_icon() const;
  QVariantList rows() const;
  KeyedListModel* row_model() { return &row_model_; }
  QObject* sip_options() const { return sip_options_; }
  bool show_sip_options() const { return sip_options_ && !picking(); }
  qlonglong badge_contact_id() const { return inputs_.contact.identifier.empty() ? inputs_.contact.id : 0; }
  std::optional<ContactSummary> linked_favorite(const ContactDetail& detail) const;

  Q_INVOKABLE void voiceCall();
  Q_INVOKABLE void videoCall();
  // The row of that key; a key no row has does nothing.
  Q_INVOKABLE void callDetail(const QString& key);
  // The star of a row: the quick-favorite form for that number.
  Q_INVOKABLE void favoriteNumber(const QString& key);
  Q_INVOKABLE void edit();
  Q_INVOKABLE void deleteContact();
  Q_INVOKABLE void dispose();

 signals:
  void flagsChanged();
  void textsChanged();
  void closeRequested();

 private slots:
  // The switches shown as a QV_CONTACT_OPTIONS line.
  void trace_sip_options();

 private:
  bool alive() const { return !disposed_; }
  void message(const std::string& english);
  void close();
  // Tells the view what changed since the last time.
  void publish();
  const ContactDetail* detail_with_key(const QString& key) const;

  ContactDetailInputs inputs_;
  std::vector<ContactDetail> details_;
  QObject* sip_options_ = nullptr;
  std::string traced_;
  bool deleting_ = false;
  bool editing_ = false;
  bool disposed_ = false;
  KeyedListModel row_model_{QStringLiteral("key"), {"key", "caption", "value", "phone", "star"}};
  ChangeNotice flags_, texts_;
};

}  // namespace quillon::ui
