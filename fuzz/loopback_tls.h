#pragma once

// For fuzz targets of the UI's network clients: a Qt application object,
// a test CA of this run that the process's default TLS configuration
// trusts, a server certificate for 127.0.0.1, and an HTTPS server on
// loopback whose answer the target sets before each request.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace quillon::fuzz {

// The application object; made once, on the thread that runs the target.
inline QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// Runs the event loop until done holds; false after limit_ms.
inline bool pump_until(const std::function<bool()>& done, int limit_ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The server's TLS configuration, with the process made to trust its CA.
inline const QSslConfiguration& loopback_tls() {
  static const QSslConfiguration* server = [] {
    application();
    static QTemporaryDir dir;
    const QString d = dir.path();
    auto run = [&](QStringList args) {
      QProcess p;
      p.setWorkingDirectory(d);
      p.start("openssl", args);
      return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    QFile ext(d + "/ext.cnf");
    if (!ext.open(QIODevice::WriteOnly)) abort();
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    const bool made =
        run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
             "/CN=Fuzz CA", "-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"}) &&
        run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1",
             "-keyout", "srv.key", "-out", "srv.csr"}) &&
        run({"x509", "-req", "-in", "srv.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
             "srv.crt", "-days", "2", "-extfile", "ext.cnf"});
    QFile key(d + "/srv.key");
    if (!made || !key.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "could not make the test certificates\n");
      abort();
    }
    auto* config = new QSslConfiguration(QSslConfiguration::defaultConfiguration());
    config->setLocalCertificateChain(QSslCertificate::fromPath(d + "/srv.crt"));
    config->setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    config->setPeerVerifyMode(QSslSocket::VerifyNone);
    QSslConfiguration client = QSslConfiguration::defaultConfiguration();
    client.setCaCertificates(QSslCertificate::fromPath(d + "/ca.crt"));
    QSslConfiguration::setDefaultConfiguration(client);
    return config;
  }();
  return *server;
}

// An HTTPS/1.1 server on 127.0.0.1 that answers every request with the
// status and body last set, keeping connections open.
class LoopbackHttps : public QObject {
 public:
  LoopbackHttps() {
    server_.setSslConfiguration(loopback_tls());
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Small writes go at once both ways: the client's would otherwise
        // wait for a delayed acknowledgement of the one before.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto* buffer = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          const int on = 1;
          ::setsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
          buffer->append(socket->readAll());
          answer(socket, *buffer);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    if (!server_.listen(QHostAddress::LocalHost, 0)) abort();
  }
  int port() const { return server_.serverPort(); }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port()); }
  void set_answer(int status, std::string body) {
    status_ = status;
    body_ = std::move(body);
  }
  int requests() const { return requests_; }

 private:
  // Answers each whole request in the buffer (headers and a body of its
  // Content-Length).
  void answer(QTcpSocket* socket, QByteArray& buffer) {
    for (;;) {
      const qsizetype end = buffer.indexOf("\r\n\r\n");
      if (end < 0) return;
      qsizetype length = 0;
      for (const QByteArray& line : buffer.left(end).split('\n')) {
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
      }
      if (buffer.size() < end + 4 + length) return;
      buffer.remove(0, end + 4 + length);
      ++requests_;
      const std::string head = "HTTP/1.1 " + std::to_string(status_) + " Fuzz\r\nContent-Type: application/json\r\n" +
                               "Content-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
      socket->write(QByteArray::fromStdString(head + body_));
    }
  }

  QSslServer server_;
  int status_ = 200;
  std::string body_;
  int requests_ = 0;
};

}  // namespace quillon::fuzz
