// The tiny `app` of the loader tests: shows its arguments, reports its first
// frame, calls the host for a greeting and shows the reply.

#include <QDateTime>
#include <QQmlComponent>
#include <QQuickItem>

#include <memory>

#include "uikit/app_entry.h"
#include "uikit/channel.h"
#include "uikit/view.h"

namespace {

using namespace quillon::uikit;

// The root's string properties link C++ and the scene: setProperty changes them by name and the
// Text items bound to them follow. Their first values tell which step has not happened yet. A
// renamed property must be renamed in the setProperty calls too.
constexpr char kQml[] = R"(
import QtQuick
Rectangle {
  property string argumentsText
  property string replyText: "waiting for the host"
  property string firstFrameText: "first frame not reported"
  property string assetText
  color: "#0f172a"
  Column {
    anchors.centerIn: parent
    spacing: 12
    Rectangle { width: 180; height: 8; radius: 4; color: "#38bdf8"; anchors.horizontalCenter: parent.horizontalCenter }
    Text { objectName: "arguments"; text: argumentsText; color: "#f8fafc"; font.pixelSize: 18; textFormat: Text.PlainText; anchors.horizontalCenter: parent.horizontalCenter }
    Text { objectName: "reply"; text: replyText; color: "#a7f3d0"; font.pixelSize: 18; textFormat: Text.PlainText; anchors.horizontalCenter: parent.horizontalCenter }
    Text { objectName: "firstFrame"; text: firstFrameText; color: "#fde68a"; font.pixelSize: 14; textFormat: Text.PlainText; anchors.horizontalCenter: parent.horizontalCenter }
    Text { objectName: "asset"; text: assetText; color: "#cbd5e1"; font.pixelSize: 14; textFormat: Text.PlainText; anchors.horizontalCenter: parent.horizontalCenter }
  }
}
)";

// Lives as long as the root item, so its channel goes before the UI end.
class TinyApp : public QObject {
 public:
  // The QObject parent ties the lifetimes: deleting the root deletes this object, so nobody else
  // may.
  TinyApp(QQuickItem* root, UiEnd& ui) : QObject(root), root_(root), startup_(ui, kStartupChannel) {}

  void report_first_frame(int64_t start_us) {
    // Milliseconds scaled to microseconds, so 1700 ms becomes 1700000 and values move in steps of
    // 1000. The entry takes its start time from the same clock, which makes the two comparable.
    const int64_t now_us = QDateTime::currentMSecsSinceEpoch() * 1000;
    ValueMap times{{"startUs", start_us}, {"firstFrameUs", now_us}};
    // The greeting is sent from inside this reply, whatever its kind, so the host always gets
    // firstFrame first.
    startup_.invoke_method("firstFrame", Value(std::move(times)), [this](const UiReply& reply) {
      root_->setProperty("firstFrameText", reply.kind == UiReply::Kind::kMissingHandler
                                               ? QStringLiteral("first frame reported")
                                               : QStringLiteral("first frame answered"));
      ask_greeting();
    });
  }

 private:
  void ask_greeting() {
    startup_.invoke_method("greeting", Value(ValueMap{{"from", "tiny app"}}), [this](const UiReply& reply) {
      // Null when the result holds no string, so a success of another type shows the same fallback
      // as a failure.
      const auto* text = reply.result.get_if<std::string>();
      root_->setProperty("replyText", reply.kind == UiReply::Kind::kSuccess && text
                                          ? QString::fromStdString(*text)
                                          : QStringLiteral("the host did not answer"));
    });
  }

  QQuickItem* root_;
  UiChannel startup_;
};

}  // namespace

extern "C" bool quillon_app_entry(AppContext& context, std::string& error) {
  // Checked before any other field is read, since another version may lay out the context
  // differently.
  if (context.version != kAppEntryVersion) {
    error = "The context is of another version.";
    return false;
  }
  // Taken before the QML is compiled, so the reported time span includes building the scene.
  const int64_t start_us = QDateTime::currentMSecsSinceEpoch() * 1000;
  QQmlComponent component(context.engine);
  component.setData(kQml, QUrl());
  auto* root = qobject_cast<QQuickItem*>(component.create());
  if (!root) {
    error = component.errorString().toStdString();
    return false;
  }
  QStringList arguments;
  for (const auto& argument : context.arguments) arguments << QString::fromStdString(argument);
  root->setProperty("argumentsText", arguments.join(QLatin1Char(' ')));
  std::string asset;
  std::string why;
  // A failed read does not stop the app: the reason is shown in place of the file's text.
  root->setProperty("assetText", context.assets.read("hello.txt", asset, why) ? QString::fromStdString(asset)
                                                                              : QString::fromStdString(why));
  auto* app = new TinyApp(root, *context.ui);
  context.view->set_root_item(root);
  // The callback waits in the view until a frame is drawn. It can hold a bare pointer at shutdown,
  // because the view drops waiting callbacks before it deletes the root.
  context.view->on_next_frame([app, start_us] { app->report_first_frame(start_us); });
  return true;
}
