#pragma once

// A shell over the scripted main channel, with no window: the page stacks'
// views are stood in for by a recorder that closes pages when asked.

#include <QAccessible>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/app/app_dependencies.h"
#include "ui/app/page_stack.h"
#include "ui/platform/preference_store.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/testing/scripted_channel.h"
#include "ui/app/app_main.h"
#include "ui/shell/shell_factory.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>

namespace quillon::ui::testing {

using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// One engine for a test binary: the theme and language singletons are
// instances that only one engine may use.
inline QQmlEngine*& shared_qml_engine_slot() {
  static QQmlEngine* engine = nullptr;
  return engine;
}
inline QQmlEngine& shared_qml_engine() {
  QQmlEngine*& engine = shared_qml_engine_slot();
  if (!engine) {
    engine = new QQmlEngine;
    register_app_modules(*engine, "");
    (void)dialer_shell_factory();
    // Gone with the application object, before its platform.
    qAddPostRoutine([] {
      delete shared_qml_engine_slot();
      shared_qml_engine_slot() = nullptr;
    });
  }
  return *engine;
}

// The item of that object name under item (delegates included), or null.
inline QQuickItem* find_item(QQuickItem* item, const QString& name) {
  if (!item) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = find_item(child, name)) return found;
  }
  return nullptr;
}

// Visits item and every item under it (delegates included), in tree order.
inline void for_each_item(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
  if (!item) return;
  visit(item);
  for (QQuickItem* child : item->childItems()) for_each_item(child, visit);
}

// Every item of that object name under item, visible or not, in tree order.
inline std::vector<QQuickItem*> find_items(QQuickItem* item, const QString& name) {
  std::vector<QQuickItem*> out;
  for_each_item(item, [&](QQuickItem* at) {
    if (at->objectName() == name) out.push_back(at);
  });
  return out;
}

// The items of that object name under item that are visible, in tree order.
inline std::vector<QQuickItem*> find_visible_items(QQuickItem* item, const QString& name) {
  std::vector<QQuickItem*> out;
  for_each_item(item, [&](QQuickItem* at) {
    if (at->objectName() == name && at->isVisible()) out.push_back(at);
  });
  return out;
}

// The first item under item showing that text, with it and all items above
// it up to item visible (a tooltip that is up), or null.
inline QQuickItem* find_shown_text(QQuickItem* item, const QString& text) {
  if (!item || !item->isVisible()) return nullptr;
  if (item->property("text").toString() == text) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = find_shown_text(child, text)) return found;
  }
  return nullptr;
}

// How far a list is scrolled from its last pixel: for a bottom-to-top
// thread, from its newest message.
inline double distance_from_end(QQuickItem* list) {
  return list->property("originY").toDouble() + list->property("contentHeight").toDouble() - list->height() -
         list->property("contentY").toDouble();
}

// The item of that object name whose `text` is text, or null.
inline QQuickItem* find_text(QQuickItem* root, const QString& name, const QString& text) {
  for (QQuickItem* item : find_items(root, name))
    if (item->property("text").toString() == text) return item;
  return nullptr;
}

// A view of the shell's QML module in an offscreen window, made with its
// state object as `property`.
struct OffscreenView {
  QQuickWindow window;
  QQuickItem* root = nullptr;
  OffscreenView(const char* file, const char* property, QObject* state, QSize size = QSize(420, 640)) {
    QQmlComponent component(&shared_qml_engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Shell/") + file));
    // Made with its state: a view may require it.
    root = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QString::fromLatin1(property), QVariant::fromValue(state)}}));
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(size);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(size));
    window.show();
    wait_for([&] { return window.isExposed(); }, 60000);
  }
  ~OffscreenView() { delete root; }
  // The visible items of that object name, in tree order.
  std::vector<QQuickItem*> all(const QString& name) const { return find_visible_items(root, name); }
  static QString accessible_name(QQuickItem* item) {
    QAccessibleInterface* i = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return i ? i->text(QAccessible::Name) : QString();
  }
};

// Records the pages pushed on a stack and closes them as a view would.
class PageRecorder : public QObject {
 public:
  struct Page {
    int id;
    QString route;
    QVariantMap properties;
    bool animated;
    bool open = true;
  };

  explicit PageRecorder(PageStack& stack) : stack_(stack) {
    connect(&stack, &PageStack::pushRequested, this,
            [this](int id, const QString& route, const QVariantMap& p, bool animated) {
              pages.push_back({id, route, p, animated});
            });
    connect(&stack, &PageStack::popToFirstRequested, this, [this] {
      for (auto it = pages.rbegin(); it != pages.rend(); ++it) close(*it);
    });
    connect(&stack, &PageStack::popRequested, this, [this](const QVariant&) {
      for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        if (it->open) return close(*it);
      }
    });
    connect(&stack, &PageStack::popUntilRequested, this, [this](const QString& route) {
      for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        if (!it->open) continue;
        if (it->route == route) return;
        close(*it);
      }
    });
    connect(&stack, &PageStack::removeRequested, this, [this](int id) {
      for (auto& p : pages) {
        if (p.id == id) close(p);
      }
    });
    connect(&stack, &PageStack::closeFromRequested, this, [this](int id) {
      const auto from = std::find_if(pages.begin(), pages.end(), [id](const Page& p) { return p.id == id && p.open; });
      for (auto it = pages.rbegin(); from != pages.end() && it != std::make_reverse_iterator(from); ++it) close(*it);
      if (from != pages.end()) close(*from);
    });
  }

  int open_count(const QString& route) const {
    int n = 0;
    for (const auto& p : pages) n += p.open && p.route == route;
    return n;
  }
  int pushed(const QString& route) const {
    int n = 0;
    for (const auto& p : pages) n += p.route == route;
    return n;
  }
  const Page* last(const QString& route) const {
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
      if (it->route == route) return &*it;
    }
    return nullptr;
  }
  void close(Page& page) {
    if (!page.open) return;
    page.open = false;
    const int id = page.id;
    QTimer::singleShot(0, &stack_, [this, id] { stack_.pageClosed(id, {}); });
  }
  void close_last(const QString& route) {
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
      if (it->route == route && it->open) return close(*it);
    }
  }

  std::vector<Page> pages;

 private:
  PageStack& stack_;
};

inline Value text(const std::string& s) { return Value(s); }

inline std::string account_snapshot(bool enabled = true, const std::string& transport = "UDP", int64_t id = 4,
                                    const std::string& voicemail = "") {
  // The engine's row id and profile id; hosted profiles name the latter.
  return R"({"accounts": [{"id": )" + std::to_string(id) + R"(, "profileId": )" + std::to_string(id) +
         R"(, "name": "Desk", "username": "100", "domain": "pbx.example", "transport": ")" + transport +
         R"(", "enabled": )" + (enabled ? "true" : "false") + R"(, "active": true, "voicemailNumber": ")" +
         voicemail + R"("}], "hostedProfiles": []})";
}

inline Value call_map(const std::string& id, int state, bool incoming, bool parked = false) {
  return Value(ValueMap{{"callId", id}, {"state", state}, {"incoming", incoming}, {"remote", "Bob"},
                        {"callerNumber", "201"}, {"parked", parked}});
}

struct ShellFixture {
  ScriptedChannel channel;
  uikit::UiChannel headset{*channel.ui, uikit::kHeadsetChannel};
  uikit::UiChannel outlook{*channel.ui, uikit::kOutlookChannel};
  QTemporaryDir dir;
  std::unique_ptr<AppPreferenceStore> store;
  std::unique_ptr<AppDependencies> deps;
  PageStack app_pages;
  AppLifecycleSource lifecycle{false};
  SnackBarMessenger messenger;
  ShellServices services;
  ShellTimings timings;
  std::unique_ptr<DialerShellState> shell;
  std::unique_ptr<PageRecorder> app_view;
  std::unique_ptr<PageRecorder> detail_view;
  std::atomic<int> heartbeats{0};
  std::atomic<int> flushes{0};

  // hosted_tls: trust for a fake hosted portal.
  explicit ShellFixture(std::optional<QSslConfiguration> hosted_tls = std::nullopt) {
    store = std::make_unique<AppPreferenceStore>(dir.filePath("prefs.json"));
    AppDependenciesOptions options;
    options.hosted_api.tls = std::move(hosted_tls);
    options.snapshots.retry_delay = std::chrono::milliseconds(1);
    options.snapshots.attempts = 2;
    options.folders = {dir.filePath("s").toStdString(), dir.filePath("c").toStdString()};
    deps = AppDependencies::production(channel.startup(), *store, options);
    services = ShellServices::standard(*deps);
    services.heartbeat = [this](auto done) {
      ++heartbeats;
      done(Ok{});
    };
    services.portalUsageFlush = [this] { ++flushes; };
    timings.dial_link = std::chrono::milliseconds(10);
    timings.call_poll = std::chrono::milliseconds(10);
    timings.heartbeat = std::chrono::hours(1);
    timings.dial_retry = std::chrono::milliseconds(1);
    timings.outcome_refresh = std::chrono::hours(1);
    timings.attention.refresh = std::chrono::hours(1);
    timings.headset.log = [](const std::string&) {};
    timings.outlook.interval = std::chrono::hours(1);
    set_snapshot(account_snapshot());
    channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{})));
    channel.table().set_reply("callSnapshot", MethodReply::success());
    channel.table().set_reply("takePendingDialLink", MethodReply::success());
    channel.table().set_reply("getSipVideoEnabled", MethodReply::success(Value(false)));
    app_view = std::make_unique<PageRecorder>(app_pages);
  }
  ~ShellFixture() {
    if (shell) shell->dispose();
    channel.close();
    shell.reset();
  }

  void set_snapshot(const std::string& json) {
    channel.table().set_reply("uiSnapshot", MethodReply::success(Value(json)));
    if (deps) deps->snapshots().invalidate();
  }
  void set_calls(Value::List calls) {
    channel.table().set_reply("callsSnapshot", MethodReply::success(Value(std::move(calls))));
  }

  // with_detail: the workspace's detail stack has a view.
  DialerShellState& start(bool with_detail = true) {
    ShellInputs in;
    in.dependencies = deps.get();
    in.channel = &channel.startup();
    in.headset = &headset;
    in.outlook = &outlook;
    in.app_pages = &app_pages;
    in.lifecycle = &lifecycle;
    in.messenger = &messenger;
    in.services = services;
    in.timings = timings;
    shell = std::make_unique<DialerShellState>(std::move(in));
    if (with_detail) {
      shell->detail().attach();
      detail_view = std::make_unique<PageRecorder>(shell->detail());
    }
    shell->initState();
    return *shell;
  }
  // Waits until the channel has answered `n` more calls of the method.
  bool wait_calls(const std::string& method, size_t more) {
    const size_t target = channel.table().count(method) + more;
    return wait_for([&] { return channel.table().count(method) >= target; });
  }
};

}  // namespace quillon::ui::testing
