#pragma once

// The one form that creates, edits and deletes a local contact, and that
// makes, edits and removes a favorite (the quick-favorite form: one name,
// one number).

#include <QObject>
#include <QString>
#include <QVariantList>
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

// The upper-cased first letter of the name's first word, or "?".
std::string contact_initials(const std::string& name);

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
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool quickFavorite READ quick_favorite CONSTANT)
  Q_PROPERTY(bool isNew READ is_new CONSTANT)
  Q_PROPERTY(bool buddy READ buddy CONSTANT)
  Q_PROPERTY(QString firstName READ first_name NOTIFY changed)
  Q_PROPERTY(QString lastName READ last_name NOTIFY changed)
  Q_PROPERTY(QString favoriteNumber READ favorite_number NOTIFY changed)
  Q_PROPERTY(QString newDetailValue READ new_detail_value NOTIFY changed)
  Q_PROPERTY(int newDetailLabel READ new_detail_label NOTIFY changed)
  // "Email", "Website", "Address" or "Phone number", translated.
  Q_PROPERTY(QString newDetailCaption READ new_detail_caption NOTIFY changed)
  Q_PROPERTY(bool newDetailPhone READ new_detail_phone NOTIFY changed)
  // The nine labels' texts, translated, by position.
  Q_PROPERTY(QStringList labels READ labels CONSTANT)
  // {caption, value, phone, keyboard ("email", "url", "address", "phone"), deleteTooltip}.
  Q_PROPERTY(QVariantList details READ details NOTIFY changed)
  // Changes only when a detail comes or goes, so the fields stay while typing.
  Q_PROPERTY(int detailCount READ detail_count NOTIFY detailCountChanged)
  // {index (into details), text} of the phone-like details.
  Q_PROPERTY(QVariantList mainNumbers READ main_numbers NOTIFY changed)
  // The position in mainNumbers of the primary one; -1: none.
  Q_PROPERTY(int mainNumber READ main_number NOTIFY changed)
  Q_PROPERTY(bool favorite READ favorite NOTIFY changed)
  Q_PROPERTY(bool blf READ blf NOTIFY changed)
  Q_PROPERTY(bool blfShown READ blf_shown NOTIFY changed)
  // The value shown in the "Favorite number" row; the row shows while rowShown.
  Q_PROPERTY(QString favoriteNumberRow READ favorite_number_row NOTIFY changed)
  Q_PROPERTY(bool favoriteNumberRowShown READ favorite_number_row_shown NOTIFY changed)
  Q_PROPERTY(bool chooseFavoriteNumberShown READ choose_favorite_number_shown NOTIFY changed)
  Q_PROPERTY(bool chooseContactShown READ choose_contact_shown CONSTANT)
  // {identifier, name, selected}.
  Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
  Q_PROPERTY(QString photo READ photo NOTIFY changed)
  Q_PROPERTY(QString initials READ initials NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  Q_PROPERTY(bool favoriteBusy READ favorite_busy NOTIFY changed)
  Q_PROPERTY(bool canSave READ can_save NOTIFY changed)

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
  int detail_count() const { return static_cast<int>(details_.size()); }
  QVariantList main_numbers() const;
  int main_number() const;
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
  Q_INVOKABLE void setDetailValue(int index, const QString& text);
  Q_INVOKABLE void removeDetail(int index);
  // Marks the phone-like detail at that position of mainNumbers primary.
  Q_INVOKABLE void selectMainNumber(int position);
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
  void changed();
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

  EditContactInputs inputs_;
  ContactSummary target_;
  std::string favorite_source_;
  std::string first_name_, last_name_, favorite_number_, new_value_;
  std::string traced_;
  int new_label_ = 1;
  std::vector<ContactDetail> details_;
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
