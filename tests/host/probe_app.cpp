// An `app` for the whole-window tests: a plain page that takes the launch
// links the host queued, one a line on standard output ("link <link>"), and
// asks the host to close the window when it takes "tel:close".

#include <QQmlComponent>
#include <QQuickItem>
#include <QTimer>

#include <cstdio>

#include "uikit/app_entry.h"
#include "uikit/channel.h"
#include "uikit/view.h"

namespace {

using namespace quillon::uikit;

constexpr char kQml[] = R"(
import QtQuick
Rectangle {
  color: "#1e293b"
  Text { anchors.centerIn: parent; text: "probe"; color: "#f8fafc"; font.pixelSize: 24 }
}
)";

class ProbeApp : public QObject {
 public:
  ProbeApp(QQuickItem* root, UiEnd& ui) : QObject(root), startup_(ui, kStartupChannel) {
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { take(); });
    timer_.start();
  }

 private:
  void take() {
    if (asking_) return;
    asking_ = true;
    startup_.invoke_method("takePendingDialLink", Value(), [this](const UiReply& reply) {
      asking_ = false;
      const auto* link = reply.result.get_if<std::string>();
      if (!link) return;
      std::printf("link %s\n", link->c_str());
      std::fflush(stdout);
      if (*link == "tel:close") {
        timer_.stop();
        startup_.invoke_method("closeWindow", Value(), [](const UiReply& r) {
          std::printf("closeWindow %s\n", r.kind == UiReply::Kind::kSuccess ? "answered" : "refused");
          std::fflush(stdout);
        });
      }
    });
  }

  UiChannel startup_;
  QTimer timer_;
  bool asking_ = false;
};

}  // namespace

extern "C" bool quillon_app_entry(AppContext& context, std::string& error) {
  if (context.version != kAppEntryVersion) {
    error = "The context is of another version.";
    return false;
  }
  QQmlComponent component(context.engine);
  component.setData(kQml, QUrl());
  auto* root = qobject_cast<QQuickItem*>(component.create());
  if (!root) {
    error = component.errorString().toStdString();
    return false;
  }
  new ProbeApp(root, *context.ui);
  context.view->set_root_item(root);
  return true;
}
