#pragma once

// With QV_HOSTED_CHAT_TRACE set, what the hosted chat shows goes to stderr
// as a "QV_HOSTED_CHAT <kind> <line>" line when it changes (whole-program
// runs read it). UI thread only.

#include <string>

namespace quillon::ui {

void traceHostedChat(const std::string& kind, const std::string& line);

}  // namespace quillon::ui
