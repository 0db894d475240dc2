/*
 * Writes a kind's text to stderr when it differs from the last one of that kind; line breaks
 * become spaces, so each report stays on one line.
 */
#include "ui/messaging/hosted/hosted_chat_trace.h"

#include <QtGlobal>

#include <cstdio>
#include <map>

namespace quillon::ui {

void traceHostedChat(const std::string& kind, const std::string& line) {
  static const bool on = qEnvironmentVariableIsSet("QV_HOSTED_CHAT_TRACE");
  static std::map<std::string, std::string> last;
  if (!on || last[kind] == line) return;
  last[kind] = line;
  std::string flat = line;
  for (char& c : flat) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "QV_HOSTED_CHAT %s %s\n", kind.c_str(), flat.c_str());
}

}  // namespace quillon::ui
