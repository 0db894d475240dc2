#pragma once

// One python3 fake server of tests/fakes for one test: started with its
// arguments, the port it prints ("PORT <n>"), and its requests.jsonl.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillon::ui::testing {

class PythonFake {
 public:
  PythonFake() = default;
  ~PythonFake();

  // The script gets "--dir <its folder>" before `args`.
  bool start(const QString& script, const QStringList& args = {});
  // Ends the server; restart brings it back on the same port and folder.
  void stop();
  bool restart();
  int port() const { return port_; }
  QString file(const QString& name) const { return dir_.filePath(name); }
  bool valid() const { return dir_.isValid(); }
  // The lines of requests.jsonl, oldest first.
  std::vector<nlohmann::json> requests() const;

 private:
  bool launch(const QStringList& args);

  QTemporaryDir dir_;
  QProcess process_;
  QString script_;
  QStringList args_;
  int port_ = 0;
};

}  // namespace quillon::ui::testing
