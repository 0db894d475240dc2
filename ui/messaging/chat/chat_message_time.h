#pragma once

// The day and time texts of chat messages: "Today", "Yesterday" or the
// locale's medium date above a day's first message, and the time of day
// under each message.

#include <QDateTime>
#include <QObject>
#include <QString>

namespace quillon::ui {

// Calendar days in local time, against `now`.
QString message_day(const QDateTime& when, const QDateTime& now);
QString message_time(const QDateTime& when);

// The QML face: `ChatTexts.day(date)` and `ChatTexts.time(date)` in
// "Quillon.Chat".
class ChatTexts : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString day(const QDateTime& when) const { return message_day(when, QDateTime::currentDateTime()); }
  Q_INVOKABLE QString time(const QDateTime& when) const { return message_time(when); }
};

}  // namespace quillon::ui
