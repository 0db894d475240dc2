/*
 * Asks the native side for its call snapshot and reduces the reply to one yes or no, passing on
 * errors that do not simply mean there is no call to ask about.
 */
#include "ui/desktop/desktop_video.h"

#include "ui/platform/channel_call.h"

namespace quillon::ui {

void desktopVideoEnabled(uikit::UiChannel& channel, std::function<void(Result<bool>)> done) {
  call_method(channel, "callSnapshot", {}, [done = std::move(done)](Result<uikit::Value> reply) {
    if (!done) return;
    if (!reply.ok()) {
      const AppError::Kind kind = reply.error().kind;
      if (kind == AppError::Kind::kPlatform || kind == AppError::Kind::kMissingHandler) return done(false);
      return done(reply.error());
    }
    const uikit::Value& call = reply.value();
    if (call.is_null()) return done(false);
    if (!call.is_map()) return done(AppError::of(AppError::Kind::kFormat, "The call snapshot is not a map."));
    const uikit::Value* video = call.find("videoEnabled");
    // The type test comes before as_bool, so a missing flag or the text "true" answers false.
    done(video && video->is_bool() && video->as_bool());
  });
}

}  // namespace quillon::ui
