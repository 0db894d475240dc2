// The help page's real web view over a page served on the loopback: what it
// reports as a failure of the page, and where its links may go. A program of
// its own: the web engine must be set up before the application object.

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "ui/settings/pages/help_screen_state.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"
#include "uikit/webview/web_view_plugin.h"

namespace quillon::ui {
namespace {

using testing::wait_for;

// Serves "/" (a page with a missing image, a frame whose server refuses, an
// e-mail link and a link to a page of its own) and "/next"; anything else is
// not found.
struct HelpServer {
  QTcpServer server;
  int requests_for_root = 0;
  HelpServer() {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          const QByteArray request = socket->readAll();
          const QByteArray path = request.split(' ').value(1);
          QByteArray body, status = "200 OK";
          if (path == "/") {
            ++requests_for_root;
            body = "<html><body><h1 id='title'>Help</h1><img src='/missing.png'>"
                   "<iframe src='http://127.0.0.1:1/'></iframe>"
                   "<a id='mail' href='mailto:support@example.com'>Mail us</a>"
                   "<a id='next' href='/next'>Next</a></body></html>";
          } else if (path == "/next") {
            body = "<html><body><h1>Next</h1></body></html>";
          } else {
            status = "404 Not Found";
            body = "not found";
          }
          socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QUrl url(const char* path = "/") const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QLatin1String(path)));
  }
};

struct WebView {
  QQuickWindow window;
  std::unique_ptr<QQuickItem> view;
  explicit WebView(HelpWebState& web) {
    QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/HelpWebView.qml"));
    view.reset(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"web", QVariant::fromValue<QObject*>(&web)}})));
    if (!view) ADD_FAILURE() << component.errorString().toStdString();
    if (!view) return;
    window.resize(420, 600);
    view->setParentItem(window.contentItem());
    view->setSize({420, 600});
    window.show();
  }
  QUrl url() const { return view->property("url").toUrl(); }
  void run(const QString& script) { QMetaObject::invokeMethod(view.get(), "runJavaScript", Q_ARG(QString, script)); }
  bool loading() const { return view->property("loading").toBool(); }
};

// A broken image or frame leaves the page up; a link the view refuses neither
// goes anywhere nor covers the page; only a page that cannot be had fails.
TEST(HelpWebView, OnlyTheMainPageFailingCoversIt) {
  HelpServer server;
  ASSERT_TRUE(server.server.isListening());
  HelpWebState web("Help", server.url());
  WebView v(web);
  ASSERT_TRUE(v.view);
  ASSERT_TRUE(wait_for([&] { return web.progress() >= 1 && !v.loading(); }, 60000)) << "the page did not load";
  wait_for([] { return false; }, 500);  // the frame's refusal and the image's 404 have come
  EXPECT_FALSE(web.failed()) << "a sub-resource failed the page";

  v.run("document.getElementById('mail').click()");
  wait_for([] { return false; }, 800);
  EXPECT_FALSE(web.failed()) << "a refused e-mail link covered the page";
  EXPECT_EQ(v.url(), server.url());

  v.run("document.getElementById('next').click()");
  ASSERT_TRUE(wait_for([&] { return v.url() == server.url("/next") && !v.loading(); }, 30000));
  EXPECT_FALSE(web.failed());

  // A server that refuses: the page itself cannot load.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 port = closed.serverPort();
  closed.close();
  v.view->setProperty("url", QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
  EXPECT_TRUE(wait_for([&] { return web.failed(); }, 30000)) << "a page that cannot load did not fail";
  // Loading again starts clean.
  v.view->setProperty("url", server.url());
  ASSERT_TRUE(wait_for([&] { return !web.failed() && web.progress() >= 1 && !v.loading(); }, 30000));
}

}  // namespace
}  // namespace quillon::ui

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
  qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  quillon::uikit::web_view_plugin().before_application();
  testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
