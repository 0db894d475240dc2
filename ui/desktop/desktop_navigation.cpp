#include "ui/desktop/desktop_navigation.h"

namespace quillon::ui {

int DesktopNavigation::push(PageStack* detail, bool inside_detail, PageStack& app, const QString& route,
                            const QVariantMap& properties, std::function<void(QVariant)> done, bool animated) {
  if (!detail) return app.push(route, properties, animated, std::move(done));
  if (!inside_detail) detail->popToFirst();
  return detail->push(route, properties, animated, std::move(done));
}

}  // namespace quillon::ui
