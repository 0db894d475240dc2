#pragma once

// The update page's and the update notice's states over the shared updater.

#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/settings/update/windows_updater.h"

namespace quillon::ui {

class WindowsUpdateScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(quillon::ui::WindowsUpdater* updater READ updater_object CONSTANT)
  // The pill's label and tone (neutral, pending, success, danger) and the
  // phase's message, all English.
  Q_PROPERTY(QString statusLabel READ status_label NOTIFY changed)
  Q_PROPERTY(QString statusTone READ status_tone NOTIFY changed)
  Q_PROPERTY(QString statusMessage READ status_message NOTIFY changed)
  // Which action the phase offers: "download", "install", "check" or none.
  Q_PROPERTY(QString action READ action NOTIFY changed)
  Q_PROPERTY(bool showProgress READ show_progress NOTIFY changed)

 public:
  explicit WindowsUpdateScreenState(WindowsUpdater& updater, QObject* parent = nullptr);

  WindowsUpdater* updater_object() const { return updater_; }
  QString status_label() const;
  QString status_tone() const;
  QString status_message() const;
  QString action() const;
  bool show_progress() const;

  // On opening: a manual check unless an update is offered or ready.
  Q_INVOKABLE void open();
  Q_INVOKABLE void check();

 signals:
  void changed();

 private:
  QPointer<WindowsUpdater> updater_;
};

class WindowsUpdateNoticeState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)

 public:
  // Starts the updater's automatic checks.
  explicit WindowsUpdateNoticeState(WindowsUpdater& updater, QObject* parent = nullptr);

  bool shown() const;
  // Hides the strip for the offered version only.
  Q_INVOKABLE void remindLater();

 signals:
  void changed();

 private:
  QPointer<WindowsUpdater> updater_;
  QString dismissed_;
};

}  // namespace quillon::ui
