/*
 * Turns a contact's numbers into the single number a favorite calls. A contact with no number or
 * one number is answered at once through done. With several, a state object is pushed to a QML
 * page as its picker property, and the page closes with a row index that the state maps back to
 * one of its numbers.
 */
#include "ui/contacts/favorite_number_picker.h"

#include <QJSEngine>

#include <memory>

#include "ui/contacts/contact_favorite_links.h"
#include "ui/l10n/app_localizations.h"

namespace quillon::ui {

QString contact_page_url(const char* name) {
  return QStringLiteral("qrc:/qt/qml/Quillon/Shell/") + QString::fromLatin1(name) + QStringLiteral(".qml");
}

FavoriteNumberPickerState::FavoriteNumberPickerState(const ContactSummary& contact, const std::string& title,
                                                     QObject* parent)
    : QObject(parent),
      title_(QString::fromStdString(ui::tr(title))),
      name_(QString::fromStdString(contact.name())),
      numbers_(favoriteContactNumbers(contact)) {
  // Rows are built from numbers_, so that list must be filled first. Both stay fixed afterwards,
  // which is what lets a row index stand for an entry of numbers_.
  row_model_.setRows(rows());
}

QVariantList FavoriteNumberPickerState::rows() const {
  QVariantList out;
  for (const auto& n : numbers_) {
    out.push_back(QVariantMap{{"number", QString::fromStdString(n.value)},
                              {"label", QString::fromStdString(ui::tr(contact_detail_label(n.label).text))}});
  }
  return out;
}

std::optional<ContactDetail> FavoriteNumberPickerState::chosen(const QVariant& result) const {
  // Only the rows close the page with a number; the back button closes it with nothing.
  if (result.typeId() != QMetaType::Int && result.typeId() != QMetaType::Double) return std::nullopt;
  // With three numbers, 2.0 gives the third, while 3, -1 and 0.5 give none.
  const double index = result.toDouble();
  if (index < 0 || index >= static_cast<double>(numbers_.size()) || index != static_cast<int>(index)) {
    return std::nullopt;
  }
  return numbers_[static_cast<size_t>(index)];
}

void openFavoriteNumberPicker(const ContactPageHost& host, const ContactSummary& contact, const std::string& title,
                              std::function<void(std::optional<ContactDetail>)> done) {
  // The page's view holds it until it closes; dropped with the page's callback.
  std::shared_ptr<FavoriteNumberPickerState> state(new FavoriteNumberPickerState(contact, title),
                                                   [](QObject* o) { o->deleteLater(); });
  // The object has no parent, so ownership is pinned to C++ to keep the JavaScript engine from
  // collecting it while the shared pointer still counts on it.
  QJSEngine::setObjectOwnership(state.get(), QJSEngine::CppOwnership);
  host.push(QString::fromLatin1(kFavoriteNumberPickerRoute),
            {{"qml", contact_page_url("FavoriteNumberPicker")},
             {"picker", QVariant::fromValue<QObject*>(state.get())},
             {"required", QStringList{QStringLiteral("picker")}}},
            [state, done = std::move(done)](QVariant result) { done(state->chosen(result)); });
}

void chooseContactFavoriteNumber(const ContactPageHost& host, const ContactSummary& contact,
                                 std::function<void(std::optional<ContactDetail>)> done) {
  const auto numbers = favoriteContactNumbers(contact);
  // With no number or just one, done runs before this function returns, so callers must be ready
  // for an immediate answer.
  if (numbers.empty()) {
    if (host.show_message) host.show_message(QString::fromStdString(ui::tr("Add a phone number before enabling Favorite")));
    return done(std::nullopt);
  }
  if (numbers.size() == 1) return done(numbers.front());
  openFavoriteNumberPicker(host, contact, "Choose favorite number", std::move(done));
}

}  // namespace quillon::ui
