// NOTIFY bodies as the messaging agent reads them: the XML reader, then the
// document step for a presence and a busy-lamp watch. A refusal is an
// exception with a reason; anything else (a crash, a leak, a watch changed
// by a refused document) is a fault.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "sip/core/message.h"
#include "sip/simple/presence_document.h"
#include "sip/simple/xml_reader.h"

using namespace quillon::sip;

namespace {

bool same_dialog_state(const SimpleWatch& a, const SimpleWatch& b) {
  return a.dialog_version == b.dialog_version && a.dialog_states == b.dialog_states && a.refresh_at == b.refresh_at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  XmlElement root;
  try {
    root = parse_xml_document(body);
  } catch (const std::runtime_error&) {
    return 0;
  }
  quillon::storage::SipAccount account;
  account.username = "bob";
  account.domain = "127.0.0.1";
  Message notify;
  notify.method = "NOTIFY";
  notify.headers = {{"From", "<sip:alice@127.0.0.1>;tag=n"}, {"Contact", "<sip:alice@127.0.0.1:5070>"}};
  for (const char* event : {"presence", "dialog"}) {
    SimpleWatch watch;
    watch.target_uri = "sip:alice@127.0.0.1";
    watch.event = event;
    watch.dialog_version = 3;
    watch.dialog_states = {{"d1", "confirmed"}};
    const SimpleWatch before = watch;
    try {
      read_watch_document(watch, notify, root, account);
    } catch (const std::runtime_error&) {
      if (!same_dialog_state(watch, before)) abort();
    }
  }
  return 0;
}
