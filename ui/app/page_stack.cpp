/*
 * Records the open pages and dialogs on the C++ side and turns each request into a signal for the
 * view to carry out; nothing is popped here. The view reports back through pageClosed,
 * dialogAnswered and setDepth, and only then do records go and waiting callbacks run. An id ties a
 * request to its report, and pages and dialogs draw from one counter, so no number means both.
 * Each closed page also schedules a script collection and then a heap trim.
 */
#include "ui/app/page_stack.h"

#include <QJSEngine>

#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillon::ui {
namespace {

// Whole-program tests read each push from standard output.
bool trace_pages() {
  // Read once, at the first push, dialog or close; later changes to the variable have no effect.
  static const bool on = qEnvironmentVariableIsSet("QV_PAGE_TRACE");
  return on;
}

}  // namespace

PageStack::PageStack(QObject* parent) : QObject(parent) {
  // Past the 200 ms pop, when the page itself has been deleted.
  collect_.setSingleShot(true);
  collect_.setInterval(500);
  trim_.setSingleShot(true);
  trim_.setInterval(100);
  connect(&collect_, &QTimer::timeout, this, [this] {
    // The view calls in, so the stack has the engine's wrapper.
    if (QJSEngine* engine = qjsEngine(this)) engine->collectGarbage();
    trim_.start();  // what the collection let go is deleted later
  });
  connect(&trim_, &QTimer::timeout, this, [this] {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    // Counted on every platform, also where there is no malloc_trim to call.
    ++releases_;
  });
}

int PageStack::push(const QString& route, const QVariantMap& given, bool animated,
                    std::function<void(QVariant)> done) {
  const int id = next_id_++;
  QVariantMap properties = given;
  // Runs before anything is stored or sent, so the record and the signal both carry what the
  // filler changed in properties and done.
  if (filler_) filler_(id, properties, done);
  pages_[id] = std::move(done);
  routes_[id] = route;
  if (trace_pages()) {
    std::printf("QV_PAGE push route=%s animated=%d\n", qPrintable(route), animated ? 1 : 0);
    std::fflush(stdout);
  }
  // Comes last because a directly connected view may report back from inside the signal, and
  // pageClosed must then find the id in both maps.
  emit pushRequested(id, route, properties, animated);
  return id;
}

void PageStack::pop(const QVariant& result) { emit popRequested(result); }

void PageStack::popUntil(const QString& route) { emit popUntilRequested(route); }

void PageStack::remove(int id) {
  // The id of a closed page or of a dialog is not in routes_, so such a request is dropped.
  if (routes_.count(id)) emit removeRequested(id);
}

void PageStack::closeFrom(int id) {
  if (routes_.count(id)) emit closeFromRequested(id);
}

bool PageStack::hasRoute(const QString& route) const {
  for (const auto& [id, name] : routes_) {
    if (name == route) return true;
  }
  return false;
}

void PageStack::confirm(const std::string& title, const std::string& text, const std::string& no,
                        const std::string& yes, std::function<void(bool)> answer) {
  ask(title, text, no, yes, false, std::move(answer));
}

void PageStack::confirmDestructive(const std::string& title, const std::string& text, const std::string& no,
                                   const std::string& yes, std::function<void(bool)> answer) {
  ask(title, text, no, yes, true, std::move(answer));
}

void PageStack::ask(const std::string& title, const std::string& text, const std::string& no, const std::string& yes,
                    bool destructive, std::function<void(bool)> answer) {
  const int id = next_id_++;
  dialogs_[id] = std::move(answer);
  if (trace_pages()) {
    std::printf("QV_PAGE dialog title=%s\n", title.c_str());
    std::fflush(stdout);
  }
  emit dialogRequested(id, QString::fromStdString(title), QString::fromStdString(text), QString::fromStdString(no),
                       QString::fromStdString(yes), destructive);
}

void PageStack::pushSignIn(const std::string& link, std::function<void()> closed) {
  push(QStringLiteral("/sign-in"), {{QStringLiteral("setupLink"), QString::fromStdString(link)}}, true,
       [closed = std::move(closed)](const QVariant&) {
         if (closed) closed();
       });
}

void PageStack::popToFirst() { emit popToFirstRequested(); }

void PageStack::pageClosed(int id, const QVariant& result) {
  const auto route = routes_.find(id);
  if (route != routes_.end()) {
    if (trace_pages()) {
      std::printf("QV_PAGE closed route=%s\n", qPrintable(route->second));
      std::fflush(stdout);
    }
    routes_.erase(route);
    emit pageRemoved(id);
    // Starting a running timer restarts it, so several pages closed in quick succession share one
    // collection, 500 ms after the last of them.
    collect_.start();
  }
  const auto it = pages_.find(id);
  if (it == pages_.end()) return;
  // Taken out of the map before it runs: the callback may push or close pages itself, and a second
  // report of this id finds nothing to run.
  auto done = std::move(it->second);
  pages_.erase(it);
  if (done) done(result);
}

void PageStack::dialogAnswered(int id, bool yes) {
  const auto it = dialogs_.find(id);
  // A dialog is answered once; a later report for the same id, such as a dismissal after a button,
  // ends here.
  if (it == dialogs_.end()) return;
  auto answer = std::move(it->second);
  dialogs_.erase(it);
  emit dialogClosed(id);
  if (answer) answer(yes);
}

void PageStack::setDepth(int depth) {
  if (depth == depth_) return;
  depth_ = depth;
  emit depthChanged();
}

}  // namespace quillon::ui
