#pragma once

// The hosted voicemail inbox, newest first, with one voicemail playing inline
// at a time. A voicemail counts as listened once its playback has started.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/domain/voicemail.h"
#include "ui/platform/contacts_services.h"
#include "ui/platform/media_recording_playback.h"

namespace quillon::ui {

struct VoiceMessagesInputs {
  std::function<void(ResultCallback<VoicemailInbox>)> inbox;
  std::function<void(const std::string& id, ResultCallback<Ok>)> markListened;
  std::function<void(const std::string& id, ResultCallback<std::string>)> audioUrl;
  // A complete local copy of the audio; the address is asked only when it
  // must be downloaded.
  std::function<void(const std::string& id, std::function<void(ResultCallback<std::string>)> address,
                     ResultCallback<std::string>)>
      localFile;
  MediaRecordingPlayback::Options playback;
  SnackBarMessenger* messenger = nullptr;
  std::function<DateTime()> now;  // the system clock when unset
  std::optional<bool> twenty_four_hour;  // the platform's choice when unset
};

// "14:05" today, else the date, ", " and the time; empty without a date.
std::string voicemail_when(const std::optional<DateTime>& when, const DateTime& now, bool twenty_four_hour);

class VoiceMessagesScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY flagsChanged)
  // A pull-to-refresh runs: its indicator shows until the reload ends.
  Q_PROPERTY(bool pulling READ pulling NOTIFY flagsChanged)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY textsChanged)
  Q_PROPERTY(quillon::ui::KeyedListModel* rows READ row_model CONSTANT)
  Q_PROPERTY(QString expandedId READ expanded_id NOTIFY textsChanged)
  Q_PROPERTY(bool loadingAudio READ loading_audio NOTIFY flagsChanged)
  Q_PROPERTY(bool hasPlayer READ has_player NOTIFY flagsChanged)
  Q_PROPERTY(bool playing READ playing NOTIFY flagsChanged)
  Q_PROPERTY(QString elapsedText READ elapsed_text NOTIFY positionChanged)
  Q_PROPERTY(QString totalText READ total_text NOTIFY positionChanged)
  Q_PROPERTY(double positionMax READ position_max NOTIFY positionChanged)
  Q_PROPERTY(double positionValue READ position_value NOTIFY positionChanged)

 public:
  explicit VoiceMessagesScreenState(VoiceMessagesInputs inputs, QObject* parent = nullptr);
  ~VoiceMessagesScreenState() override;

  bool loading() const { return loading_; }
  bool pulling() const { return pulling_; }
  QString subtitle() const;
  QVariantList rows() const;
  KeyedListModel* row_model() { return &row_model_; }
  QString expanded_id() const { return QString::fromStdString(expanded_id_); }
  bool loading_audio() const { return loading_audio_; }
  bool has_player() const { return playback_ != nullptr; }
  bool playing() const { return playback_ && playback_->playing(); }
  QString elapsed_text() const;
  QString total_text() const;
  double position_max() const;
  double position_value() const;
  const std::optional<VoicemailInbox>& inbox() const { return inbox_; }
  MediaRecordingPlayback* playback() { return playback_.get(); }

  Q_INVOKABLE void reload();
  // The list pulled down: a reload with its indicator.
  Q_INVOKABLE void pull();
  Q_INVOKABLE void expand(const QString& id);
  Q_INVOKABLE void togglePlay();
  Q_INVOKABLE void closePlayer();
  // A change named by the realtime feed.
  Q_INVOKABLE void realtimeChange(const QString& name);
  // The page is gone: playback stops; a download still completes.
  Q_INVOKABLE void dispose() { dispose_playback(); }

 signals:
  // Anything shown changed (after the groups below have told the view).
  void changed();
  void flagsChanged();
  void textsChanged();
  // The playback position: a tick repaints the player and nothing else.
  void positionChanged();

 private:
  void collapse();
  // Tells the view what changed since the last time.
  void publish();
  void dispose_playback();
  void on_playback();
  void mark_read_locally(const std::string& id);
  void fail_expand(const std::string& id, const AppError& error);
  int64_t total_ms() const;
  int64_t elapsed_ms() const;
  const Voicemail* expanded() const;

  VoiceMessagesInputs inputs_;
  std::optional<VoicemailInbox> inbox_;
  bool loading_ = true;
  bool pulling_ = false;
  std::string expanded_id_;
  std::unique_ptr<MediaRecordingPlayback> playback_;
  bool loading_audio_ = false;
  bool reload_pending_ = false;
  bool completion_handled_ = false;
  KeyedListModel row_model_{QStringLiteral("id"),
                            {"id", "name", "avatarName", "number", "caller", "detail", "unread", "expanded"}};
  ChangeNotice flags_, texts_, position_;
};

}  // namespace quillon::ui
