#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sip/simple/message_waiting.h"

using namespace quillon::sip;

// A NOTIFY's message-summary body: counts are never negative, a waiting
// flag only comes with a status line, and the account kept is a SIP or tel
// URI with nothing that could break out of a header or a display.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MessageWaiting mw = parse_message_summary(std::string_view(reinterpret_cast<const char*>(data), size));
  if (mw.messages_new < 0 || mw.messages_old < 0) abort();
  if (mw.waiting && !mw.has_status) abort();
  const std::string& account = mw.message_account;
  if (!account.empty()) {
    if (account.rfind("sip:", 0) != 0 && account.rfind("sips:", 0) != 0 && account.rfind("tel:", 0) != 0) abort();
    if (account.find_first_of("<> \t\r\n") != std::string::npos) abort();
  }
  return 0;
}
