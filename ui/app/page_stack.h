#pragma once

// The app's page stack: named routes pushed and popped by the QML
// StackView of the root, with awaited results, and dialogs whose dismissal
// answers no.

#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>

#include "ui/app/navigator.h"

namespace quillon::ui {

class PageStack : public QObject, public Navigator {
  Q_OBJECT
  Q_PROPERTY(int depth READ depth NOTIFY depthChanged)

 public:
  explicit PageStack(QObject* parent = nullptr);

  // Pushes a named route; done gets the page's result when it is popped.
  // animated: 300 ms push; the pop always takes 200 ms.
  int push(const QString& route, const QVariantMap& properties, bool animated,
           std::function<void(QVariant)> done = {});
  // Adds to a route what its page needs beyond what its pusher gave (the
  // page's state) and may chain on its close; `id` is the page's. Whoever
  // makes the pages' states sets it, so a page pushed from a view is made
  // with its state too.
  using RouteFiller = std::function<void(int id, QVariantMap& properties, std::function<void(QVariant)>& done)>;
  void set_route_filler(RouteFiller filler) { filler_ = std::move(filler); }
  Q_INVOKABLE void pop(const QVariant& result = {});
  // Pops until the first page or a page of that route is on top.
  void popUntil(const QString& route);
  // Removes one pushed page wherever it is.
  Q_INVOKABLE void remove(int id);
  // Closes a pushed page and every page and dialog page above it.
  Q_INVOKABLE void closeFrom(int id);
  int depth() const { return depth_; }
  // A page of that route is open.
  bool hasRoute(const QString& route) const;
  bool isOpen(int id) const { return routes_.count(id) > 0; }

  // Navigator
  bool exists() const override { return attached_; }
  void confirm(const std::string& title, const std::string& text, const std::string& no, const std::string& yes,
               std::function<void(bool)> answer) override;
  void confirmDestructive(const std::string& title, const std::string& text, const std::string& no,
                          const std::string& yes, std::function<void(bool)> answer) override;
  void pushSignIn(const std::string& link, std::function<void()> closed) override;
  // Also called from QML: the workspace rail clears its detail pane with it.
  Q_INVOKABLE void popToFirst() override;

  // From the view.
  Q_INVOKABLE void attach() { attached_ = true; }
  Q_INVOKABLE void pageClosed(int id, const QVariant& result);
  Q_INVOKABLE void dialogAnswered(int id, bool yes);
  Q_INVOKABLE void setDepth(int depth);
  // Open dialogs and pages waiting on a result (for tests).
  int pending_dialogs() const { return static_cast<int>(dialogs_.size()); }
  // Collections after closed pages so far (for tests).
  int releases() const { return releases_; }

 signals:
  void pushRequested(int id, const QString& route, const QVariantMap& properties, bool animated);
  void popRequested(const QVariant& result);
  void popToFirstRequested();
  void popUntilRequested(const QString& route);
  void removeRequested(int id);
  void closeFromRequested(int id);
  void dialogRequested(int id, const QString& title, const QString& text, const QString& no, const QString& yes,
                       bool destructive);
  void depthChanged();
  // A pushed page or a dialog has closed (for observers of the stack).
  void pageRemoved(int id);
  void dialogClosed(int id);

 private:
  bool attached_ = false;
  int next_id_ = 1;
  int depth_ = 1;
  std::map<int, std::function<void(QVariant)>> pages_;
  std::map<int, QString> routes_;
  std::map<int, std::function<void(bool)>> dialogs_;
  RouteFiller filler_;
  // A page's states made for it by script go only when the script engine
  // collects, which the C++ memory they hold does not hasten: once the
  // closed pages are gone, a collection, then the freed heap handed back.
  QTimer collect_;
  QTimer trim_;
  int releases_ = 0;

  void ask(const std::string& title, const std::string& text, const std::string& no, const std::string& yes,
           bool destructive, std::function<void(bool)> answer);
};

}  // namespace quillon::ui
