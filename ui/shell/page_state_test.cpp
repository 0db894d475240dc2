/*
 * Tests PageStates through a real PageStack: the fixture installs fill as the stack's route
 * filler, and pushed routes are read back from the recorded pushRequested signals. One test
 * follows a state from its push to its deletion; the other pushes routes that must come through
 * unchanged.
 */
#include "ui/shell/page_state.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include "ui/app/page_stack.h"

namespace quillon::ui {
namespace {

// Counts its disposals. Q_INVOKABLE puts dispose() into the meta-object, where the close callback
// looks it up by signature.
class DisposableState : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void dispose() { ++disposed; }
  int disposed = 0;
};

struct Routes {
  PageStack stack;
  PageStates states;
  QObject owner;
  // Declared after `stack`, which has to exist before the spy connects to it.
  QSignalSpy pushes{&stack, &PageStack::pushRequested};
  Routes() {
    stack.set_route_filler([this](int id, QVariantMap& properties, std::function<void(QVariant)>& done) {
      states.fill(&owner, id, properties, done);
    });
  }
  // Argument 2 of the signal is the property map as it stands after the filler has run.
  QVariantMap pushed(int i) const { return pushes.at(i).at(2).toMap(); }
};

const QString kAbout = QStringLiteral("qrc:/qt/qml/Quillon/Shell/AboutScreen.qml");

TEST(PageStates, APageOfTheTableIsPushedWithItsStateWhichGoesWhenItCloses) {
  Routes r;
  QVariant made_from, made_for;
  r.states.add("AboutScreen", "about", [&](const QVariantMap& properties) {
    made_from = properties.value("logoUrl");
    made_for = properties.value("pageId");
    return new DisposableState;
  });
  QVariant result;
  const int id = r.stack.push("/about", {{"qml", kAbout}, {"logoUrl", "logo.png"}}, false,
                              [&](QVariant r) { result = r; });
  ASSERT_EQ(r.pushes.size(), 1);
  EXPECT_EQ(made_from, QVariant("logo.png"));
  EXPECT_EQ(made_for, QVariant(id));
  const QVariantMap properties = r.pushed(0);
  EXPECT_FALSE(properties.contains("pageId"));
  QPointer state = qobject_cast<DisposableState*>(properties.value("about").value<QObject*>());
  ASSERT_TRUE(state);
  EXPECT_EQ(properties.value("required").toStringList(), QStringList{"about"});
  EXPECT_EQ(state->parent(), &r.owner);

  r.stack.pageClosed(id, true);
  EXPECT_EQ(result, QVariant(true));
  EXPECT_EQ(state->disposed, 1);
  // deleteLater() only posts an event and no event loop runs here, so the deletion is delivered by
  // hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(state);
}

TEST(PageStates, APushersOwnStateAndOtherPagesAreLeftAsTheyCame) {
  Routes r;
  int made = 0;
  r.states.add("AboutScreen", "about", [&](const QVariantMap&) {
    ++made;
    return new DisposableState;
  });
  QObject given;
  // In turn: a table page whose pusher gave its own state, a page not in the table, a name that
  // merely begins with a table key, and no properties at all.
  struct Case {
    QVariantMap properties;
  } cases[] = {
      {{{"qml", kAbout}, {"about", QVariant::fromValue(&given)}}},
      {{{"qml", QStringLiteral("qrc:/qt/qml/Quillon/Shell/HelpScreen.qml")}}},
      {{{"qml", QStringLiteral("qrc:/qt/qml/Quillon/Shell/AboutScreenFrame.qml")}}},
      {{}},
  };
  for (const auto& c : cases) r.stack.push("/page", c.properties, false);
  EXPECT_EQ(made, 0);
  ASSERT_EQ(r.pushes.size(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.pushed(i), cases[i].properties) << i;
}

}  // namespace
}  // namespace quillon::ui

#include "page_state_test.moc"
