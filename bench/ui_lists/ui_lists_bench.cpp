// One changed row in a list of 500 or 5,000: the time until a list view
// shows it and the delegates it built for it, with the rows handed over as
// a new array (the view's model rebound) and through the keyed list model.
// Rows shaped as the recents, contacts and message thread screens give them.

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "ui/controls/keyed_list_model.h"

namespace {

using quillon::ui::KeyedListModel;

QVariantMap recent_row(int i, int version) {
  return {{"itemKey", QString("local:%1").arg(i)},
          {"id", i},
          {"title", QString("Caller %1").arg(i)},
          {"subtitle", QString("10%1 · Desk").arg(i)},
          {"number", QString("10%1").arg(i)},
          {"typeIcon", "call_received"},
          {"dateLabel", version ? "10:01" : "10:00"},
          {"missed", false},
          {"hasRecording", i % 7 == 0}};
}

QVariantMap contact_row(int i, int version) {
  return {{"id", QString("c-%1").arg(i)},
          {"name", QString("Contact %1%2").arg(i).arg(version ? " (work)" : "")},
          {"subtitle", QString("+44 20 7946 %1").arg(i, 4, 10, QChar('0'))},
          {"initials", "C"},
          {"favorite", i % 11 == 0},
          {"presence", version ? "busy" : "available"}};
}

QVariantMap message_row(int i, int version) {
  return {{"id", i},
          {"text", QString("Message number %1, with a line of text").arg(i)},
          {"outgoing", i % 2 == 0},
          {"statusLabel", version ? "Read" : "Delivered"},
          {"newDay", i % 40 == 0},
          {"groupStart", i % 3 == 0},
          {"groupEnd", i % 3 == 2}};
}

using RowOf = QVariantMap (*)(int, int);

QVariantList rows_of(RowOf row_of, int count, int changed) {
  QVariantList rows;
  rows.reserve(count);
  for (int i = 0; i < count; ++i) rows.push_back(row_of(i, i == changed ? 1 : 0));
  return rows;
}

// The rows as a property, for the view that binds an array.
class Holder : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
 public:
  QVariantList rows() const { return rows_; }
  void set(QVariantList rows) {
    rows_ = std::move(rows);
    emit rowsChanged();
  }
 signals:
  void rowsChanged();

 private:
  QVariantList rows_;
};

struct View {
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> list;

  View(QObject* source, bool keyed) {
    engine.rootContext()->setContextProperty("source", source);
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nListView {\n width: 420; height: 640\n model: ") +
                          (keyed ? "source" : "source.rows") + R"(
    property int made: 0
    delegate: Column {
        required property var modelData
        width: 420
        Component.onCompleted: ListView.view.made++
        Text { text: modelData.title || modelData.name || modelData.text || "" }
        Text { text: modelData.subtitle || modelData.statusLabel || modelData.dateLabel || "" }
    }
})",
                      QUrl("qrc:/bench.qml"));
    list.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!list) qFatal("%s", qPrintable(component.errorString()));
    window.resize(420, 640);
    list->setParentItem(window.contentItem());
  }
  int made() const { return list->property("made").toInt(); }
  void layout() {
    QMetaObject::invokeMethod(list.get(), "forceLayout");
    QCoreApplication::processEvents();
  }
};

// Changes the row in the middle of the visible page, then changes it back,
// each time until the view has laid it out.
void run(benchmark::State& state, RowOf row_of, bool keyed) {
  const int count = static_cast<int>(state.range(0));
  const int changed = 5;
  const QVariantList plain = rows_of(row_of, count, -1);
  const QVariantList edited = rows_of(row_of, count, changed);
  Holder holder;
  KeyedListModel model(row_of == &recent_row ? QStringLiteral("itemKey") : QStringLiteral("id"));
  if (keyed) model.setRows(plain);
  else holder.set(plain);
  View view(keyed ? static_cast<QObject*>(&model) : &holder, keyed);
  view.layout();
  const int before = view.made();
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    if (keyed) model.setRows(flip ? edited : plain);
    else holder.set(flip ? edited : plain);
    view.layout();
  }
  state.counters["delegates_made"] =
      benchmark::Counter(view.made() - before, benchmark::Counter::kAvgIterations);
}

void BM_RecentsRebound(benchmark::State& s) { run(s, &recent_row, false); }
void BM_RecentsKeyed(benchmark::State& s) { run(s, &recent_row, true); }
void BM_ContactsRebound(benchmark::State& s) { run(s, &contact_row, false); }
void BM_ContactsKeyed(benchmark::State& s) { run(s, &contact_row, true); }
void BM_ThreadRebound(benchmark::State& s) { run(s, &message_row, false); }
void BM_ThreadKeyed(benchmark::State& s) { run(s, &message_row, true); }

// The keyed model's own share: the difference of two row sets, no view.
void BM_KeyedDiffOnly(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const QVariantList plain = rows_of(&message_row, count, -1);
  const QVariantList edited = rows_of(&message_row, count, count / 2);
  KeyedListModel model;
  model.setRows(plain);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    model.setRows(flip ? edited : plain);
  }
}

#define LIST_SIZES ->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_RecentsRebound) LIST_SIZES;
BENCHMARK(BM_RecentsKeyed) LIST_SIZES;
BENCHMARK(BM_ContactsRebound) LIST_SIZES;
BENCHMARK(BM_ContactsKeyed) LIST_SIZES;
BENCHMARK(BM_ThreadRebound) LIST_SIZES;
BENCHMARK(BM_ThreadKeyed) LIST_SIZES;
BENCHMARK(BM_KeyedDiffOnly) LIST_SIZES;

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#include "ui_lists_bench.moc"
