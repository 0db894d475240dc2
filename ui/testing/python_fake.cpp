/*
 * Runs a python3 script as a child process and talks to it through its standard streams and a
 * temporary folder. launch() waits for the port line, and requests() rereads the log on each call.
 */
#include "ui/testing/python_fake.h"

#include <QDeadlineTimer>

#include <fstream>

namespace quillon::ui::testing {

PythonFake::~PythonFake() { stop(); }

void PythonFake::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  // End of input asks the script to exit by itself; it is killed after five seconds.
  process_.closeWriteChannel();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

bool PythonFake::restart() {
  if (script_.isEmpty() || port_ == 0) return false;
  stop();
  const int port = port_;
  // args_ stays without --port, so repeated restarts don't pile it up.
  return launch(args_ + QStringList{"--port", QString::number(port)}) && port_ == port;
}

bool PythonFake::start(const QString& script, const QStringList& args) {
  if (!dir_.isValid()) return false;
  script_ = script;
  args_ = args;
  return launch(args);
}

bool PythonFake::launch(const QStringList& args) {
  const QString& script = script_;
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start("python3", QStringList{script, "--dir", dir_.path()} + args);
  QDeadlineTimer deadline(60000);
  // Output is gathered across reads because the port line may arrive in pieces.
  QByteArray out;
  while (!deadline.hasExpired()) {
    if (!process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
      // A failed wait is fatal only when the process has ended.
      if (process_.state() == QProcess::NotRunning) return false;
      continue;
    }
    out += process_.readAll();
    const int at = out.indexOf("PORT ");
    const int end = out.indexOf('\n', at);
    if (at >= 0 && end > at) {
      // For "PORT 40123" and a line feed, at is 0 and end is 10, so five characters are taken.
      port_ = out.mid(at + 5, end - at - 5).trimmed().toInt();
      return port_ > 0;
    }
  }
  return false;
}

std::vector<nlohmann::json> PythonFake::requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_.filePath("requests.jsonl").toStdString());
  for (std::string line; std::getline(in, line);) {
    // A last line without its line feed is still being written.
    if (in.eof()) break;
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

}  // namespace quillon::ui::testing
