/*
 * Declares the object behind the two switches. It holds its own contact and host callbacks, the
 * latest snapshot and the contact's row in it, and reports updates through the one changed signal.
 */
#pragma once

// A local contact's SIP switches, Favorite and BLF, following the shared
// SIP snapshot and changed by the `contact` command.

#include <QObject>

#include <memory>

#include "ui/contacts/favorite_number_picker.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/messaging/sip_simple_service.h"

namespace quillon::ui {

class SipContactOptionsState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool favoriteVisible READ favoriteVisible NOTIFY changed)
  Q_PROPERTY(bool favoriteOn READ favoriteOn NOTIFY changed)
  Q_PROPERTY(bool blfVisible READ blfVisible NOTIFY changed)
  Q_PROPERTY(bool blfOn READ blfOn NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  SipContactOptionsState(uikit::UiChannel& channel, ContactPageHost host, bool offer_favorite, ContactSummary contact,
                         QObject* parent = nullptr);

  bool favoriteVisible() const;
  bool favoriteOn() const;
  bool blfVisible() const;
  bool blfOn() const;
  bool busy() const { return busy_; }

  // "favorite" or "dialog".
  Q_INVOKABLE void set(const QString& feature, bool enabled);

 signals:
  void changed();

 private:
  // Null when SIP is disabled or the snapshot has no such contact. The pointer refers to entry_,
  // which the next snapshot overwrites.
  const nlohmann::json* entry() const;
  void send(const std::string& feature, bool enabled, std::optional<std::string> number);
  void finish(std::optional<std::string> error);

  SipSimpleService service_;
  ContactPageHost host_;
  bool offer_favorite_;
  ContactSummary contact_;
  nlohmann::json snapshot_ = nlohmann::json::object();
  nlohmann::json entry_;
  bool busy_ = false;
  // Declared last and so destroyed first, before the service and the fields its callback writes
  // to.
  std::unique_ptr<SipSimpleService::Subscription> subscription_;
};

}  // namespace quillon::ui
