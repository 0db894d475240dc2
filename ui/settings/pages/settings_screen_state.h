#pragma once

// The settings menu's state: its eight rows, the page each row opens, and
// Exit, which asks the native program to close the window.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

#include "ui/controls/keyed_list_model.h"
#include "uikit/channel.h"

namespace quillon::ui {

struct SettingsInputs {
  uikit::UiChannel* channel = nullptr;
  // Opens a page of the shell's QML module (by file name, without ".qml")
  // on the route, with these properties; the page's result is not used.
  std::function<void(const QString& route, const QString& page, const QVariantMap& properties)> open_page;
  // The brand logo for the current theme; empty for none.
  std::function<QString()> logo_url;
};

class SettingsScreenState : public QObject {
  Q_OBJECT
  // One map per row, top to bottom: key, label (English), chevron; keyed by key.
  Q_PROPERTY(quillon::ui::KeyedListModel* rows READ row_model CONSTANT)
  Q_PROPERTY(bool exiting READ exiting NOTIFY changed)

 public:
  explicit SettingsScreenState(SettingsInputs inputs, QObject* parent = nullptr);

  QVariantList rows() const;
  KeyedListModel* row_model() { return &row_model_; }
  bool exiting() const { return exiting_; }

  // A tap on the row with that key; Reset asks the view for its dialog.
  Q_INVOKABLE void open(const QString& key);
  // Sends closeWindow; a tap while it is on its way sends nothing more.
  Q_INVOKABLE void exit();
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  void changed();
  void resetRequested();

 private:
  SettingsInputs inputs_;
  bool exiting_ = false;
  bool disposed_ = false;
  KeyedListModel row_model_{QStringLiteral("key"), {"key", "label", "chevron"}};
};

}  // namespace quillon::ui
