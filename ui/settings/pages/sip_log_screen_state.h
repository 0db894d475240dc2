#pragma once

// The SIP log page's state: the native log text, read every 2 s while the
// page is open, cut into chunks for a lazily built list; copy, export and
// clear.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "uikit/channel.h"

namespace quillon::ui {

// Chunks of at most 2048 UTF-16 units, each ending after its window's last
// line feed where it has one and never between the halves of a surrogate
// pair; joined they give the text back.
QStringList split_sip_log(const QString& text);

struct SipLogTimings {
  std::chrono::milliseconds poll{2000};
  std::chrono::milliseconds limit{5000};
};

class SipLogScreenState : public QObject {
  Q_OBJECT
  // Newest first: {key, text} per chunk, keyed by where the chunk starts in
  // the log, so that the lines already shown keep their delegates while the
  // log grows.
  Q_PROPERTY(quillon::ui::KeyedListModel* chunks READ chunk_model CONSTANT)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool enabled READ enabled NOTIFY flagsChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY flagsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(bool hasText READ has_text NOTIFY flagsChanged)
  Q_PROPERTY(QString status READ status NOTIFY textsChanged)
  Q_PROPERTY(QString emptyText READ empty_text NOTIFY textsChanged)

 public:
  // copy puts a text on the clipboard.
  SipLogScreenState(uikit::UiChannel& channel, std::function<void(const QString&)> copy, SipLogTimings timings = {},
                    QObject* parent = nullptr);

  const QString& text() const { return text_; }
  QStringList chunks() const { return chunks_; }
  KeyedListModel* chunk_model() { return &chunk_model_; }
  QString error() const { return error_; }
  bool enabled() const { return enabled_; }
  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  bool has_text() const { return !text_.isEmpty(); }
  QString status() const;
  QString empty_text() const;
  // Rebuilds so far; an unchanged reply makes none.
  int rebuilds() const { return rebuilds_; }

  // Reads now and then every 2 s.
  Q_INVOKABLE void start();
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void copy();
  Q_INVOKABLE void share() { action("shareSipLog"); }
  Q_INVOKABLE void clear() { action("clearSipLog"); }
  Q_INVOKABLE void dispose();

 signals:
  // Anything shown changed (after the groups below have told the view).
  void changed();
  void flagsChanged();
  void textsChanged();

 private:
  void action(const char* method);
  void rebuild();

  uikit::UiChannel& channel_;
  std::function<void(const QString&)> copy_;
  SipLogTimings timings_;
  QTimer timer_;
  QString text_;
  QStringList chunks_;
  KeyedListModel chunk_model_{QStringLiteral("key"), {"key", "text"}};
  ChangeNotice flags_, texts_;
  QString error_;
  bool enabled_ = false;
  bool loading_ = true;
  bool refreshing_ = false;
  bool busy_ = false;
  bool disposed_ = false;
  int clear_generation_ = 0;
  int request_ = 0;
  int rebuilds_ = 0;
};

}  // namespace quillon::ui
