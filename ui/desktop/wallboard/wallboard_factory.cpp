/*
 * Builds the factory that makes the wallboard's screen state and finds agent contacts. The make
 * callback fills the state's inputs from the seed, links it to realtime changes and then starts
 * it.
 */
#include "ui/desktop/wallboard/wallboard_factory.h"

#include <QQmlEngine>

// Declared at global scope; inside the namespace it would name a different function.
extern void qml_register_types_Quillon_Wallboard();

namespace quillon::ui {

WallboardFactory wallboard_screen_factory(WallboardTimings timings, std::function<int64_t()> now) {
  static const bool once = [] {
    qml_register_types_Quillon_Wallboard();
    return true;
  }();
  (void)once;
  WallboardFactory factory;
  factory.url = QStringLiteral("qrc:/qt/qml/Quillon/Wallboard/WallboardScreen.qml");
  // Timings and clock are captured by copy, because the factory is used after this function has
  // returned.
  factory.make = [timings, now](const WallboardSeed& seed) -> QObject* {
    WallboardInputs in;
    in.repository = &seed.dependencies->wallboard();
    in.own_extension = seed.own_extension;
    in.close = seed.close;
    in.messenger = seed.messenger;
    in.now = now;
    in.timings = timings;
    auto* screen = new WallboardScreenState(std::move(in));
    // The object has no parent; this keeps the QML engine from taking it over and collecting it.
    QQmlEngine::setObjectOwnership(screen, QQmlEngine::CppOwnership);
    QObject::connect(&seed.dependencies->realtime(), &HostedRealtimeService::changes, screen,
                     &WallboardScreenState::tableChanged);
    screen->initState();
    return screen;
  };
  factory.resolve = [](NativeHostedDirectoryRepository& directory, const QString& key,
                       std::function<void(std::optional<CallContact>)> done) {
    resolveWallboardAgent(directory, key, std::move(done));
  };
  return factory;
}

}  // namespace quillon::ui
