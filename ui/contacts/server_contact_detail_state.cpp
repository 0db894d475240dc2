/*
 * Presents one contact from a copy taken at construction, so its name, subline and numbers stay
 * fixed. Only the favorite flag and the call button's look change later, the latter following
 * call_destination.
 */
#include "ui/contacts/server_contact_detail_state.h"

#include <QPointer>

#include "ui/calls/dial_link.h"
#include "ui/l10n/app_localizations.h"

namespace quillon::ui {

// favorite_ reads the member inputs_, not the moved-from parameter; this works because inputs_ is
// declared first.
ServerContactDetailState::ServerContactDetailState(ServerContactDetailInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), favorite_(inputs_.contact.favorite) {
  if (inputs_.call_destination)
    connect(inputs_.call_destination, &ObservableCall::changed, this, &ServerContactDetailState::destinationChanged);
  number_model_.setRows(numbers());
}

QString ServerContactDetailState::name() const {
  const std::string name = inputs_.contact.name();
  return QString::fromStdString(name.empty() ? inputs_.contact.primary_number() : name);
}

QString ServerContactDetailState::subline() const {
  std::string out = inputs_.contact.company;
  // The separator is added only after a company: "Acme" and "a@x" give "Acme · a@x", an e-mail
  // alone stands bare.
  if (!inputs_.contact.email.empty()) out += (out.empty() ? "" : " \u00b7 ") + inputs_.contact.email;
  return QString::fromStdString(out);
}

QVariantList ServerContactDetailState::numbers() const {
  QVariantList out;
  for (const HostedContactNumber& n : inputs_.contact.numbers) {
    // Only the fallback caption is translated; a label from the contact is shown as it is.
    out.push_back(QVariantMap{{"caption", QString::fromStdString(n.label.empty() ? ui::tr("Phone") : n.label)},
                              {"number", QString::fromStdString(n.number)}});
  }
  return out;
}

QString ServerContactDetailState::call_tooltip() const {
  const auto waiting = inputs_.call_destination ? inputs_.call_destination->value() : std::nullopt;
  return QString::fromStdString(ui::tr(callDestinationAction(waiting)));
}

QString ServerContactDetailState::call_icon() const {
  const auto waiting = inputs_.call_destination ? inputs_.call_destination->value() : std::nullopt;
  return QString::fromStdString(callDestinationIcon(waiting));
}

void ServerContactDetailState::callNumber(const QString& number) {
  if (!inputs_.call_number) return;
  for (const HostedContactNumber& n : inputs_.contact.numbers) {
    // Passes on the stored number, not the view's text, and stops at the first match.
    if (QString::fromStdString(n.number) == number) return inputs_.call_number(n.number);
  }
}

void ServerContactDetailState::toggleFavorite() {
  if (!inputs_.set_favorite) return;
  const bool old = favorite_;
  // Flipped before the store answers, so the star reacts at once. The callback restores the
  // captured value on failure and asks for a reload only on success.
  favorite_ = !old;
  emit favoriteChanged();
  inputs_.set_favorite(inputs_.contact.contact_id, favorite_, [this, guard = QPointer(this), old](Status s) {
    if (!guard) return;
    if (!s.ok()) {
      favorite_ = old;
      emit favoriteChanged();
      return;
    }
    if (inputs_.changed) inputs_.changed();
  });
}

}  // namespace quillon::ui
