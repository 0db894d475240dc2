/*
 * Shows a failed call action in the way callErrorPresentation chooses, and calls done exactly once
 * on each path, from the page's close callback in the case of a dialog.
 */
#include "ui/calls/screens/call_error_display.h"

#include <QDebug>

#include "ui/calls/dial_link.h"
#include "ui/l10n/app_localizations.h"

namespace quillon::ui {

void showCallError(SnackBarMessenger& messenger, PageStack& pages, const AppError& error, const std::string& title,
                   std::function<void()> done) {
  // Calling an empty std::function throws, so a missing done becomes a no-op and no branch has to
  // test for it.
  if (!done) done = [] {};
  const auto shown = callErrorPresentation(error, title);
  switch (shown.kind) {
    case CallErrorPresentation::Kind::kSilent:
      return done();
    case CallErrorPresentation::Kind::kSnackBar: {
      // Title and text are translated separately, then placed in the translated pattern, which
      // also lets a language change the punctuation.
      const QString text = QString::fromStdString(
          ui::tr("{arg0}: {arg1}", {{"arg0", ui::tr(shown.title)}, {"arg1", ui::tr(shown.text)}}));
      qDebug().noquote() << "QV_CALL_UI error_message text=" << text;
      messenger.show(text);
      return done();
    }
    case CallErrorPresentation::Kind::kDialog:
      pages.push(QString::fromLatin1(kCallErrorRoute),
                 {{"qml", call_screen_qml("CallErrorDialog")},
                  {"title", QString::fromStdString(ui::tr(shown.title))},
                  {"text", QString::fromStdString(ui::tr(shown.text))},
                  {"overlay", true}},
                 true, [done](QVariant) { done(); });
      return;
  }
}

}  // namespace quillon::ui
