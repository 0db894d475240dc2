// Preloaded into the program by the soak (LD_PRELOAD) to tell memory that is
// held from memory the allocator keeps: it follows every QObject through
// Qt's object hooks and, each time the soak asks (a file "request" in
// $QV_CENSUS_DIR), runs the QML engines' garbage collector, hands the heap's
// free pages back (malloc_trim) and writes census-N.txt: the heap in use,
// the resident memory before and after the trim, and the QObjects by class
// (QML types by their QML name) before the collection and after it.

#include <malloc.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJSEngine>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

// Qt's hook table (qhooks_p.h), kept for tools that follow objects.
extern quintptr Q_CORE_EXPORT qtHookData[];

namespace {

enum { kAddQObject = 3, kRemoveQObject = 4 };
using ObjectCallback = void (*)(QObject*);

std::mutex& objects_lock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::unordered_set<QObject*>& objects() {
  static auto* set = new std::unordered_set<QObject*>;
  return *set;
}
ObjectCallback g_next_add = nullptr;
ObjectCallback g_next_remove = nullptr;

void added(QObject* o) {
  {
    std::lock_guard<std::mutex> hold(objects_lock());
    objects().insert(o);
  }
  if (g_next_add) g_next_add(o);
}
void removed(QObject* o) {
  {
    std::lock_guard<std::mutex> hold(objects_lock());
    objects().erase(o);
  }
  if (g_next_remove) g_next_remove(o);
}

// A "Name:  N kB" line of /proc/self/status.
long status_kb(const char* name) {
  std::ifstream status("/proc/self/status");
  const size_t n = std::strlen(name);
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  }
  return -1;
}
long rss_kb() { return status_kb("VmRSS"); }

// "Foo_QMLTYPE_12" and "Foo_QML_3" are one QML type compiled once each time
// its component is: the number tells copies apart, so it stays in the name.
std::string class_of(QObject* o) { return o->metaObject()->className(); }

void write_census(const QString& dir, int n, const std::map<std::string, int>& live, qint64 gc_us) {
  const long before = rss_kb();
  QElapsedTimer took;
  took.start();
  malloc_trim(0);
  const qint64 trim_us = took.nsecsElapsed() / 1000;
  const long after = rss_kb();
  const struct mallinfo2 info = mallinfo2();
  std::map<std::string, int> counts;
  size_t total = 0;
  {
    std::lock_guard<std::mutex> hold(objects_lock());
    total = objects().size();
    for (QObject* o : objects()) {
      // Only the GUI thread's objects are safe to ask for their class here.
      if (o->thread() == QThread::currentThread()) ++counts[class_of(o)];
    }
  }
  const std::string path = (dir + "/census-" + QString::number(n) + ".txt").toStdString();
  const std::string part = path + ".part";
  if (FILE* f = std::fopen(part.c_str(), "w")) {
    // Anonymous memory is the heaps (malloc's and the JavaScript engine's)
    // and stacks; file pages are code and fonts as they are first touched.
    std::fprintf(f,
                 "rss_kb %ld\nrss_trimmed_kb %ld\nrss_anon_kb %ld\nrss_file_kb %ld\nheap_in_use %zu\nheap_mapped %zu\n"
                 "qobjects %zu\ngc_us %lld\ntrim_us %lld\n",
                 before, after, status_kb("RssAnon"), status_kb("RssFile"), info.uordblks, info.hblkhd, total,
                 static_cast<long long>(gc_us), static_cast<long long>(trim_us));
    for (const auto& [name, count] : counts) std::fprintf(f, "class %d %s\n", count, name.c_str());
    for (const auto& [name, count] : live) std::fprintf(f, "live %d %s\n", count, name.c_str());
    std::fclose(f);
    std::rename(part.c_str(), path.c_str());
  }
}

void start_census() {
  const QString dir = qEnvironmentVariable("QV_CENSUS_DIR");
  if (dir.isEmpty()) return;
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(250);
  // 0: waiting for a request; 1: collected, counting at the next tick.
  auto phase = std::make_shared<int>(0);
  auto done = std::make_shared<int>(0);
  // The GUI thread's objects before the collection.
  auto live = std::make_shared<std::map<std::string, int>>();
  auto gc_us = std::make_shared<qint64>(0);
  QObject::connect(timer, &QTimer::timeout, [dir, phase, done, live, gc_us] {
    const QString request = dir + "/request";
    if (*phase == 0) {
      // The request names the process it is for: a second start handing
      // over a link runs with the same environment.
      QFile file(request);
      if (!file.open(QIODevice::ReadOnly)) return;
      const QList<QByteArray> words = file.readAll().simplified().split(' ');
      if (words.value(0).toLongLong() != QCoreApplication::applicationPid()) return;
      if (words.value(1) == "exit") {
        // Ends without running destructors, so that a heap profiler's record
        // ends with what the program held (heaptrack writes it as it goes).
        file.close();
        QFile::remove(request);
        QThread::msleep(500);
        _exit(0);
      }
      std::vector<QJSEngine*> engines;
      live->clear();
      {
        std::lock_guard<std::mutex> hold(objects_lock());
        for (QObject* o : objects()) {
          if (o->thread() != QThread::currentThread()) continue;
          ++(*live)[class_of(o)];
          if (auto* engine = qobject_cast<QJSEngine*>(o)) engines.push_back(engine);
        }
      }
      QElapsedTimer took;
      took.start();
      for (QJSEngine* engine : engines) engine->collectGarbage();
      *gc_us = took.nsecsElapsed() / 1000;
      *phase = 1;
      return;
    }
    // What the collection released went by deleteLater and is gone now.
    QFile::remove(request);
    write_census(dir, ++*done, *live, *gc_us);
    *phase = 0;
  });
  timer->start();
}

Q_COREAPP_STARTUP_FUNCTION(start_census)

struct Install {
  Install() {
    g_next_add = reinterpret_cast<ObjectCallback>(qtHookData[kAddQObject]);
    g_next_remove = reinterpret_cast<ObjectCallback>(qtHookData[kRemoveQObject]);
    qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&added);
    qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(&removed);
  }
} g_install;

}  // namespace
