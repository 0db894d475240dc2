// What the provider's portal and its users hand the program: the first byte
// picks the reader, the rest is its text.
//   0 a scanned QR code or pasted setup text, and the setup object it holds
//   1 a setup link's target and its percent-escapes
//   2 a setup-link configuration, 3 one with the portal's project reply
//     after a 0x1e, 4 a sign-in reply
//   5 a dial link from the desktop (tel:, sip:, callto:, brand links)
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/calls/dial_link.h"
#include "ui/domain/provisioning_payload.h"
#include "ui/domain/provisioning_qr.h"
#include "uikit/codec/method_codec.h"

using namespace quillon::ui;

namespace {

void setup(const std::optional<nlohmann::ordered_json>& document, const nlohmann::ordered_json* project = nullptr) {
  if (!document) return;
  const Parsed<ProvisioningWrapper> parsed = ProvisioningWrapper::parse(*document, project);
  if (parsed.ok() && !parsed.value->accounts.is_array()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: {
      const Parsed<ProvisioningQrPayload> qr = parseProvisioningQrCode(text);
      if (!qr.ok() && qr.error.message.empty()) abort();
      if (qr.ok() && qr.value->kind == ProvisioningQrKind::kLocalPayload) setup(parse_bounded_json(qr.value->payload));
      break;
    }
    case 1: {
      if (const auto target = provisioning_link_target(text)) {
        if (target->token.empty() || target->host.empty()) abort();
        if (target->host.find_first_of("/?#@\\") != std::string::npos) abort();
      }
      for (const bool plus : {false, true}) {
        const auto decoded = percent_decode(text, plus);
        if (decoded && !quillon::uikit::is_valid_utf8(*decoded)) abort();
      }
      break;
    }
    case 2:
      setup(parse_bounded_json(text));
      break;
    case 3: {
      const size_t split = text.find('\x1e');
      const auto project = parse_bounded_json(split == std::string::npos ? text : text.substr(split + 1));
      if (project) setup(parse_bounded_json(std::string_view(text).substr(0, split)), &*project);
      break;
    }
    case 4:
      if (const auto reply = parse_bounded_json(text)) {
        ProvisioningWrapper::parseCloudResult(*reply, "provider", [](const nlohmann::ordered_json&) { return ""; });
      }
      break;
    default:
      if (text.size() <= kMaxDialLinkLength) {
        DialLinkRequest::fromPlatform(quillon::uikit::Value(text));
        dialLinkDestination(text);
      }
      break;
  }
  return 0;
}
