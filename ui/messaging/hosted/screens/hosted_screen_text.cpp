/*
 * Turns messages and team members into the texts and key-value rows that the chat views show.
 * These are free functions that keep no state between calls. chatThreadRows() builds on
 * messageAccessibleLabel(), and teamMemberMap() on availabilityText(), so a change of wording
 * there reaches the rows too. In a thread, a row depends on its own message and the one before it,
 * which makes the order of the input matter.
 */
#include "ui/messaging/hosted/screens/hosted_screen_text.h"

#include <QDateTime>

#include <cctype>
#include <optional>

#include "ui/l10n/app_localizations.h"
#include "ui/messaging/chat/chat_avatars.h"
#include "ui/messaging/chat/attachment_preview_loader.h"

namespace quillon::ui {

std::string hostedKindIcon(const std::string& kind) {
  if (kind == "image") return "image";
  if (kind == "video") return "videocam";
  if (kind == "audio") return "audiotrack";
  if (kind == "file") return "insert_drive_file";
  // Other kinds, "text" among them, give an empty name, meaning no icon.
  return {};
}

// A lost connection outranks the stored availability: a member marked "busy" but not connected
// reads "Offline". Connected, the same member reads "Busy".
std::string availabilityText(const TeamMember& member) {
  if (!member.connected) return "Offline";
  if (member.availability.empty()) return "Available";
  std::string text = member.availability;
  // The cast to unsigned char is required, as toupper is undefined for negative values, which
  // bytes of non-ASCII text can be. text isn't empty here, thanks to the test above.
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

QVariantMap teamMemberMap(const TeamMember& m) {
  // Starts from the shared look and writes its own keys afterwards, so on a clash the values set
  // here win.
  QVariantMap row = chat_member_look(m);
  row["extension"] = QString::fromStdString(m.extension);
  row["name"] = QString::fromStdString(m.display_name.empty() ? m.extension : m.display_name);
  row["availabilityText"] = QString::fromStdString(availabilityText(m));
  row["avatarUrl"] = QString::fromStdString(m.avatar_url);
  return row;
}

// Text is preferred, then the file name, then a generic word. An own message "Hi" from 09:05 that
// was read gives "You: Hi, 09:05, Read" in English; read is tested before delivered, so only the
// stronger status appears.
std::string messageAccessibleLabel(const MessageEntry& e, const std::string& time) {
  const std::string who = !e.incoming ? tr("You") : (e.sender.empty() ? tr("Incoming message") : e.sender);
  std::string what = e.text;
  if (what.empty()) what = e.file_name;
  if (what.empty()) what = tr(e.attachments.empty() ? "Image" : "Attachment");
  // Each status brings its own leading comma, so an empty one leaves nothing behind the time.
  std::string status;
  if (!e.incoming && e.read) status = tr(", Read");
  else if (!e.incoming && e.delivered) status = tr(", Delivered");
  return tr("{arg0}: {arg1}, {arg2}{arg3}", {{"arg0", who}, {"arg1", what}, {"arg2", time}, {"arg3", status}});
}

// These names must match keys that chatThreadRows() writes; its rows also carry id, time and
// media, which aren't listed.
QStringList chatThreadFields() {
  return {"text",       "sender",   "incoming", "day",         "hasDate", "date",
          "showSender", "fileName", "imageUrl", "attachments", "label"};
}

QVariantList chatThreadRows(const std::vector<MessageEntry>& messages, bool group) {
  QVariantList out;
  auto day_of = [](const MessageEntry& e) -> std::optional<QDate> {
    if (!e.date) return std::nullopt;
    // The day is taken in local time, so the day breaks follow the device's time zone.
    return QDateTime::fromMSecsSinceEpoch(e.date->ms_since_epoch).date();
  };
  for (size_t i = 0; i < messages.size(); ++i) {
    const MessageEntry& e = messages[i];
    const auto day = day_of(e);
    const std::optional<QDate> previous_day = i == 0 ? std::nullopt : day_of(messages[i - 1]);
    const bool same_day = i > 0 && day && previous_day && *day == *previous_day;
    // True for the first dated message and whenever the local date differs from that of the
    // message before: after 23:50, one at 00:10 starts a new day. A message without a date doesn't
    // start one.
    const bool new_day = day && !same_day;
    // Hides a repeated sender name. If Ann writes twice, the user answers and Ann writes again,
    // all on one day, her name shows on her first and third messages. A new day shows it again as
    // well.
    const bool same_sender = i > 0 && same_day && messages[i - 1].incoming && messages[i - 1].sender == e.sender;
    QVariantMap row;
    row["id"] = QVariant::fromValue<qint64>(e.id);
    row["text"] = QString::fromStdString(e.text);
    row["sender"] = QString::fromStdString(e.sender);
    row["incoming"] = e.incoming;
    row["day"] = new_day;
    row["hasDate"] = e.date.has_value();
    const QDateTime at = e.date ? QDateTime::fromMSecsSinceEpoch(e.date->ms_since_epoch) : QDateTime();
    row["date"] = e.date ? QVariant(at) : QVariant();
    const std::string time = e.date ? at.toString(QStringLiteral("HH:mm")).toStdString() : std::string();
    row["time"] = QString::fromStdString(time);
    row["showSender"] = group && e.incoming && !same_sender;
    row["fileName"] = QString::fromStdString(e.file_name);
    row["imageUrl"] = QString::fromStdString(e.image_url);
    QVariantList attachments;
    bool media = false;
    for (const auto& a : e.attachments) {
      // One image or video among the attachments is enough to mark the whole row as media.
      media = media || a.isImage() || a.isVideo();
      attachments.push_back(QVariantMap{{"id", QString::fromStdString(a.attachment_id)},
                                        {"fileName", QString::fromStdString(a.filename)},
                                        {"contentType", QString::fromStdString(a.content_type)},
                                        {"sizeText", a.byte_size > 0 ? QString::fromStdString(attachment_size_label(a.byte_size))
                                                                     : QString()}});
    }
    row["attachments"] = attachments;
    row["media"] = media;
    row["label"] = QString::fromStdString(messageAccessibleLabel(e, time));
    out.push_back(row);
  }
  return out;
}

}  // namespace quillon::ui
