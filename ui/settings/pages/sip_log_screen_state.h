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
  Q_PROPERTY(QStringList chunks READ chunks NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool hasText READ has_text NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString emptyText READ empty_text NOTIFY changed)

 public:
  // copy puts a text on the clipboard.
  SipLogScreenState(uikit::UiChannel& channel, std::function<void(const QString&)> copy, SipLogTimings timings = {},
                    QObject* parent = nullptr);

  const QString& text() const { return text_; }
  QStringList chunks() const { return chunks_; }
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
  void changed();

 private:
  void action(const char* method);
  void rebuild();

  uikit::UiChannel& channel_;
  std::function<void(const QString&)> copy_;
  SipLogTimings timings_;
  QTimer timer_;
  QString text_;
  QStringList chunks_;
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
