#pragma once

// The one form that creates, edits and deletes a local contact, and that
// makes, edits and removes a favorite (the quick-favorite form: one name,
// one number).

#include <QObject>
#include <QString>
#include <QVariantList>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include <QVariantMap>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/contacts/favorite_contact_picker_state.h"
#include "ui/contacts/favorite_number_picker.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

class NativeUiSnapshotRepository;

inline constexpr char kEditContactRoute[] = "/contact-edit";
inline constexpr char kContactPhotoCropRoute[] = "/contact-photo-crop";

// The edit form's initials: the upper-cased first letter of the name's first
// word, or "?". (List and detail avatars take two plain letters.)
std::string edit_form_initials(const std::string& name);

struct IvrInsertion {
  std::string text;
  int cursor = 0;
  friend bool operator==(const IvrInsertion&, const IvrInsertion&) = default;
};
// Puts the tone character in place of the selection [start, end) (in
// characters), at the end of the text when that is no valid selection.
IvrInsertion insert_ivr_tone(const std::string& text, int start, int end, char tone);

struct EditContactInputs {
  ContactSummary contact;  // an id below 1: a new contact
  NativeUiSnapshotRepository* repository = nullptr;
  std::vector<GroupSummary> groups;
  bool quick_favorite = false;
  // The source key stored with the favorite; none: the contact's own.
  std::optional<std::string> favorite_source;
  // Fills a new favorite from another contact; none: no "Choose contact".
  std::function<void(std::function<void(Result<std::optional<FavoriteContactSelection>>)>)> choose_contact;
  // The number picker and the crop page open over this; messages go here.
  ContactPageHost page_host;
  std::function<void(const nlohmann::ordered_json&, std::function<void(Result<nlohmann::json>)>)> sip_command;
  std::function<void(std::function<void(Result<nlohmann::json>)>)> sip_snapshot;
  // The deletion question: true, false, or none when dismissed.
  std::function<void(std::function<void(std::optional<bool>)>)> confirm_deletion;
  // The photo file picker: the chosen path, or none. None here: the view's,
  // through photoDialogRequested.
  std::function<void(std::function<void(std::optional<std::string>)>)> pick_photo;
  // Closes the page with true after a change, false when cancelled; none:
  // the view's, through closeRequested.
  std::function<void(bool)> close;
};

// A new contact with the given groups, as the add button opens the form.
ContactSummary new_contact(const std::vector<std::string>& groups);

class EditContactState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY textsChanged)
  Q_PROPERTY(bool quickFavorite READ quick_favorite CONSTANT)
  Q_PROPERTY(bool isNew READ is_new CONSTANT)
  Q_PROPERTY(bool buddy READ buddy CONSTANT)
  Q_PROPERTY(QString firstName READ first_name NOTIFY textsChanged)
  Q_PROPERTY(QString lastName READ last_name NOTIFY textsChanged)
  Q_PROPERTY(QString favoriteNumber READ favorite_number NOTIFY textsChanged)
  Q_PROPERTY(QString newDetailValue READ new_detail_value NOTIFY textsChanged)
  Q_PROPERTY(int newDetailLabel READ new_detail_label NOTIFY flagsChanged)
  // "Email", "Website", "Address" or "Phone number", translated.
  Q_PROPERTY(QString newDetailCaption READ new_detail_caption NOTIFY textsChanged)
  Q_PROPERTY(bool newDetailPhone READ new_detail_phone NOTIFY flagsChanged)
  // The nine labels' texts, translated, by position.
  Q_PROPERTY(QStringList labels READ labels CONSTANT)
  // {key, caption, value, phone, keyboard ("email", "url", "address",
  // "phone"), deleteTooltip}, keyed by key: each detail's own for as long
  // as the form is open, so a field keeps its delegate while others go.
  Q_PROPERTY(quillon::ui::KeyedListModel* details READ detail_model CONSTANT)
  // Changes only when a detail comes or goes, so the fields stay while typing.
  Q_PROPERTY(int detailCount READ detail_count NOTIFY detailCountChanged)
  // {key (the detail's), text} of the phone-like details, keyed by key.
  Q_PROPERTY(quillon::ui::KeyedListModel* mainNumbers READ main_number_model CONSTANT)
  // The position in mainNumbers of the primary one; -1: none.
  Q_PROPERTY(int mainNumber READ main_number NOTIFY flagsChanged)
  // The text of that row of mainNumbers, or empty.
  Q_PROPERTY(QString mainNumberText READ main_number_text NOTIFY textsChanged)
  Q_PROPERTY(bool favorite READ favorite NOTIFY flagsChanged)
  Q_PROPERTY(bool blf READ blf NOTIFY flagsChanged)
  Q_PROPERTY(bool blfShown READ blf_shown NOTIFY flagsChanged)
  // The value shown in the "Favorite number" row; the row shows while rowShown.
  Q_PROPERTY(QString favoriteNumberRow READ favorite_number_row NOTIFY textsChanged)
  Q_PROPERTY(bool favoriteNumberRowShown READ favorite_number_row_shown NOTIFY flagsChanged)
  Q_PROPERTY(bool chooseFavoriteNumberShown READ choose_favorite_number_shown NOTIFY flagsChanged)
  Q_PROPERTY(bool chooseContactShown READ choose_contact_shown CONSTANT)
  // {identifier, name, selected}, keyed by identifier.
  Q_PROPERTY(quillon::ui::KeyedListModel* groups READ group_model CONSTANT)
  Q_PROPERTY(QString photo READ photo NOTIFY textsChanged)
  Q_PROPERTY(QString initials READ initials NOTIFY textsChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY flagsChanged)
  Q_PROPERTY(bool favoriteBusy READ favorite_busy NOTIFY flagsChanged)
  Q_PROPERTY(bool canSave READ can_save NOTIFY flagsChanged)

 public:
  explicit EditContactState(EditContactInputs inputs, QObject* parent = nullptr);
  ~EditContactState() override;

  QString title() const;
  bool quick_favorite() const { return inputs_.quick_favorite; }
  bool is_new() const { return inputs_.contact.id < 1; }
  bool buddy() const { return inputs_.contact.is_buddy(); }
  QString first_name() const { return QString::fromStdString(first_name_); }
  QString last_name() const { return QString::fromStdString(last_name_); }
  QString favorite_number() const { return QString::fromStdString(favorite_number_); }
  QString new_detail_value() const { return QString::fromStdString(new_value_); }
  int new_detail_label() const { return new_label_; }
  QString new_detail_caption() const;
  bool new_detail_phone() const;
  QStringList labels() const;
  QVariantList details() const;
  KeyedListModel* detail_model() { return &detail_model_; }
  KeyedListModel* main_number_model() { return &main_number_model_; }
  KeyedListModel* group_model() { return &group_model_; }
  int detail_count() const { return static_cast<int>(details_.size()); }
  QVariantList main_numbers() const;
  int main_number() const;
  QString main_number_text() const;
  bool favorite() const { return favorite_; }
  bool blf() const { return blf_; }
  bool blf_shown() const;
  QString favorite_number_row() const;
  bool favorite_number_row_shown() const;
  bool choose_favorite_number_shown() const;
  bool choose_contact_shown() const;
  QVariantList groups() const;
  QString photo() const;
  QString initials() const;
  bool saving() const { return saving_; }
  bool favorite_busy() const { return favorite_busy_; }
  bool can_save() const;
  const std::vector<ContactDetail>& detail_list() const { return details_; }
  const std::optional<Bytes>& image() const { return image_; }

  Q_INVOKABLE void setFirstName(const QString& text);
  Q_INVOKABLE void setLastName(const QString& text);
  Q_INVOKABLE void setFavoriteNumber(const QString& text);
  Q_INVOKABLE void setNewDetailValue(const QString& text);
  Q_INVOKABLE void setNewDetailLabel(int label);
  // The detail of that key; a detail that is gone is left alone.
  Q_INVOKABLE void setDetailValue(const QString& key, const QString& text);
  Q_INVOKABLE void removeDetail(const QString& key);
  // Marks the phone-like detail of that key primary.
  Q_INVOKABLE void selectMainNumber(const QString& key);
  // The key of the detail at that position of details.
  QString detail_key(int index) const;
  Q_INVOKABLE void addDetail();
  Q_INVOKABLE void setFavorite(bool enabled);
  Q_INVOKABLE void setBlf(bool enabled);
  Q_INVOKABLE void toggleGroup(const QString& identifier, bool selected);
  Q_INVOKABLE void chooseFavoriteContact();
  Q_INVOKABLE void pickPhoto();
  // The view's photo dialog answered: a local file URL or path, or empty.
  Q_INVOKABLE void photoChosen(const QString& path);
  Q_INVOKABLE void removePhoto();
  Q_INVOKABLE void save();
  Q_INVOKABLE void deleteContact();
  Q_INVOKABLE void removeFavorite();
  Q_INVOKABLE void cancel();
  // {text, cursor} after putting "," or ";" into the text.
  Q_INVOKABLE QVariantMap insertTone(const QString& text, int start, int end, const QString& tone) const;
  // The page is gone: no continuation touches it.
  Q_INVOKABLE void dispose();

  // Requests the capabilities behind the BLF switch (the view does on first show).
  Q_INVOKABLE void loadCapabilities();

 signals:
  void textsChanged();
  void flagsChanged();
  void photoDialogRequested(const QString& title);
  void closeRequested(bool result);
  void detailCountChanged();

 private:
  bool alive() const { return !disposed_; }
  void normalize_primary();
  void notice(const std::string& english, bool translate = true);
  void open_crop(const std::string& path);
  void finish_photo();
  void close(bool result);
  void notify();
  // The position in details_ of the detail with that key, or -1.
  int detail_index(const QString& key) const;
  // Fresh keys for details_ replaced whole.
  void renumber_details();

  EditContactInputs inputs_;
  ContactSummary target_;
  std::string favorite_source_;
  std::string first_name_, last_name_, favorite_number_, new_value_;
  std::string traced_;
  int new_label_ = 1;
  std::vector<ContactDetail> details_;
  std::vector<int> detail_keys_;  // beside details_
  int next_key_ = 0;
  KeyedListModel detail_model_{QStringLiteral("key"),
                               {"key", "caption", "value", "phone", "keyboard", "deleteTooltip"}};
  KeyedListModel main_number_model_{QStringLiteral("key"), {"key", "text"}};
  KeyedListModel group_model_{QStringLiteral("identifier"), {"identifier", "name", "selected"}};
  ChangeNotice texts_, flags_;
  std::set<std::string> selected_groups_;
  std::optional<Bytes> image_;
  bool saving_ = false;
  bool favorite_busy_ = false;
  bool favorite_ = false;
  bool blf_ = false;
  bool capabilities_requested_ = false;
  std::optional<bool> blf_enabled_;  // none while the snapshot is pending
  bool disposed_ = false;
  int shown_count_ = 0;
  std::function<void(std::optional<std::string>)> pending_photo_;
};

}  // namespace quillon::ui
