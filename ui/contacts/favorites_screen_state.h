#pragma once

// The favorites board under the Contacts tab's Favorites pill: the local
// favorites as tiles or a list with their busy-lamp states, calls, directed
// call pickup, adding, editing, removing and reordering.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/contacts/edit_contact_state.h"
#include "ui/contacts/favorites_preferences.h"
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/platform/app_lifecycle.h"

namespace quillon::ui {

class NativeUiSnapshotRepository;
class PreferenceStore;

inline constexpr char kReorderFavoritesRoute[] = "/favorites-reorder";

struct FavoritesGrid {
  int columns = 1;
  double tile_height = 0;
  double avatar = 36;
  friend bool operator==(const FavoritesGrid&, const FavoritesGrid&) = default;
};
// The columns, tile height and avatar diameter for the width and height the
// grid has, at that text scale (1 and above).
FavoritesGrid favorites_grid(double width, double height, double scale);

// One move of the reorder page: the row at `from` taken out and put at `to`.
std::vector<int64_t> move_favorite(std::vector<int64_t> ids, int from, int to);

struct FavoritesInputs {
  NativeUiSnapshotRepository* snapshots = nullptr;
  PreferenceStore* preferences = nullptr;
  AppLifecycleSource* lifecycle = nullptr;
  // Calls the number (or hands it to the waiting call); done when placed.
  std::function<void(const std::string& number, const std::string& name, std::function<void(Status)>)> call;
  // Whether a transfer or forward target is being picked.
  std::function<bool()> picking;
  // After a favorite was added, edited or removed.
  std::function<void()> changed;
  std::function<void(const nlohmann::ordered_json&, std::function<void(Result<nlohmann::json>)>)> sip_command;
  std::function<void(std::function<void(Result<nlohmann::json>)>)> sip_snapshot;
  // The edit page (filled in by the opener); done(true) when it saved.
  std::function<void(EditContactInputs, std::function<void(bool)>)> push_edit;
  // The favorite contact picker for a new favorite.
  std::function<void(std::function<void(Result<std::optional<FavoriteContactSelection>>)>)> choose_contact;
  // The reorder page with these favorites: the new order, or none.
  std::function<void(const std::vector<ContactSummary>&, std::function<void(std::optional<std::vector<int64_t>>)>)>
      reorder;
  // The pickup prefix dialog with the current prefix: the new one, or none.
  // None here: the view's, through pickupDialogRequested.
  std::function<void(const std::string&, std::function<void(std::optional<std::string>)>)> pickup_dialog;
  std::function<void(const QString&)> show_message;
  // How often the busy lamps are read again while shown; 0: never.
  int refresh_ms = 2000;
};

class FavoritesScreenState : public QObject {
  Q_OBJECT
  // "loading", "hosted", "failed" or "shown".
  Q_PROPERTY(QString status READ status NOTIFY flagsChanged)
  Q_PROPERTY(bool listView READ list_view NOTIFY flagsChanged)
  Q_PROPERTY(bool editMode READ edit_mode NOTIFY flagsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(bool canReorder READ can_reorder NOTIFY flagsChanged)
  // {id, name, number, photo, blf, state (translated), lamp (raw), ringing},
  // keyed by the favorite's contact id.
  Q_PROPERTY(quillon::ui::KeyedListModel* tiles READ tile_model CONSTANT)
  // Without tiles: why.
  Q_PROPERTY(QString emptyText READ empty_text NOTIFY textsChanged)

 public:
  explicit FavoritesScreenState(FavoritesInputs inputs, QObject* parent = nullptr);
  ~FavoritesScreenState() override;

  QString status() const;
  bool list_view() const { return preferences_.list_view(); }
  bool edit_mode() const { return edit_mode_; }
  bool busy() const { return busy_; }
  bool can_reorder() const { return favorites_.size() >= 2; }
  QVariantList tiles() const;
  KeyedListModel* tile_model() { return &tile_model_; }
  QString empty_text() const;
  const std::vector<ContactSummary>& favorites() const { return favorites_; }
  std::vector<ContactSummary> shown() const;
  // The favorite's busy-lamp row of the messaging snapshot, or none.
  std::optional<nlohmann::json> lamp(const ContactSummary& favorite) const;
  bool ringing(const ContactSummary& favorite) const;
  const FavoritesPreferences& preferences() const { return preferences_; }

  Q_INVOKABLE void setQuery(const QString& text);
  Q_INVOKABLE void load();
  // The actions on the tile of that contact id; one no longer shown does nothing.
  Q_INVOKABLE void tap(qlonglong id);
  Q_INVOKABLE void pickUp(qlonglong id);
  Q_INVOKABLE void edit(qlonglong id);
  Q_INVOKABLE void remove(qlonglong id);
  Q_INVOKABLE void add();
  Q_INVOKABLE void toggleEditMode();
  Q_INVOKABLE void toggleView();
  Q_INVOKABLE void reorder();
  Q_INVOKABLE void pickupSettings();
  // {columns, tileHeight, avatar} for the grid's width and height.
  Q_INVOKABLE QVariantMap grid(double width, double height, double scale = 1) const;
  // The view's pickup dialog answered: the text, or undefined when cancelled.
  Q_INVOKABLE void pickupAnswered(const QVariant& prefix);
  Q_INVOKABLE bool validPrefix(const QString& prefix) const { return validPickupPrefix(prefix.toStdString()); }
  Q_INVOKABLE void dispose();
  // Reads the busy lamps again.
  void refresh_lamps();
  // Tells the view what changed since the last time.
  void publish();

 signals:
  void flagsChanged();
  void textsChanged();
  void pickupDialogRequested(const QString& prefix);

 private:
  bool alive() const { return !disposed_; }
  void message(const std::string& english);
  void dial(const ContactSummary& favorite, bool pickup);
  void open_edit(const std::optional<ContactSummary>& favorite);
  void lifecycle_changed(AppLifecycle state);
  // The tiles as QV_FAVORITES lines, when they differ from the last ones.
  void trace();
  // The favorite of that id among those shown.
  std::optional<ContactSummary> at(qlonglong id) const;

  FavoritesInputs inputs_;
  FavoritesPreferences preferences_;
  std::vector<ContactSummary> favorites_;
  std::vector<GroupSummary> groups_;
  nlohmann::json sip_ = nlohmann::json::object();
  std::string query_;
  bool loading_ = true;
  bool failed_ = false;
  bool busy_ = false;
  bool hosted_ = false;
  bool edit_mode_ = false;
  bool disposed_ = false;
  int generation_ = 0;
  QTimer refresh_;
  std::function<void(std::optional<std::string>)> pending_prefix_;
  std::string last_trace_;
  KeyedListModel tile_model_{QStringLiteral("id"),
                             {"id", "name", "number", "photo", "blf", "state", "lamp", "ringing"}};
  ChangeNotice flags_, texts_;
};

}  // namespace quillon::ui
