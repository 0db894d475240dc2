// ZRTP packets and messages as received: the packet check, every message
// parser (with what we would write for what was read), and a fresh engine
// in discovery fed the messages in turn. The input is a run of messages,
// each after a two-byte length.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engines/media/zrtp/owned_zrtp_session_impl.h"
#include "engines/media/zrtp/zrtp_crc32c.h"
#include "engines/media/zrtp/zrtp_engine.h"
#include "engines/media/zrtp/zrtp_messages.h"

using namespace quillon::media;

namespace {

// One fixed key both writes and checks the MACs below, so a failed check can only come from the
// building or checking code, not from the key.
const uint8_t kMacKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Answers every engine request with success and does nothing. Nothing is sent and no timer ever
// runs out, so the engine under test moves on only through start and process_message.
class QuietCallback final : public ZrtpCallback {
 public:
  int32_t send_data(const uint8_t*, int32_t) override { return 1; }
  int32_t activate_timer(int32_t) override { return 1; }
  int32_t cancel_timer() override { return 1; }
  void send_info(ZrtpSeverity, int32_t) override {}
  bool srtp_secrets_ready(const SrtpSecrets*, int32_t) override { return true; }
  void srtp_secrets_off(int32_t) override {}
  void srtp_secrets_on(const std::string&, const std::string&, bool) override {}
  void handle_go_clear() override {}
  void negotiation_failed(ZrtpSeverity, int32_t) override {}
  void not_supported_by_other() override {}
  void synch_enter() override {}
  void synch_leave() override {}
  void ask_enrollment(int32_t) override {}
  void inform_enrollment(int32_t) override {}
  void sign_sas(const uint8_t*) override {}
  bool check_sas_signature(const uint8_t*) override { return true; }
};

// Everything but the trailing MAC is written back as it was read.
bool same_but_mac(const std::vector<uint8_t>& written, const uint8_t* message, size_t length) {
  // The size is compared first, so memcmp stays inside both buffers. The length must be at least
  // 8, or the subtraction wraps; callers get here only after a parser has accepted the message.
  return written.size() == length && std::memcmp(written.data(), message, length - 8) == 0;
}

// Each parser is tried on the same bytes. One that refuses them is skipped; one that accepts them
// must agree with its builder, and abort reports any difference as a crash.
void check_message(const uint8_t* message, size_t length) {
  ZrtpHello hello;
  if (parse_hello(message, length, hello)) {
    // A Hello is written, parsed again and compared by fields, not by bytes, so a written form
    // that differs from the input passes as long as the listed fields agree.
    const std::vector<uint8_t> written = build_hello(hello, kMacKey, sizeof kMacKey);
    ZrtpHello back;
    if (!parse_hello(written.data(), written.size(), back) || back.version != hello.version ||
        back.client_id != hello.client_id || back.zid != hello.zid || back.h3 != hello.h3 ||
        back.hashes != hello.hashes || back.ciphers != hello.ciphers || back.auth_tags != hello.auth_tags ||
        back.key_agreements != hello.key_agreements || back.sas_types != hello.sas_types ||
        !check_message_mac(written.data(), written.size() - 8, written.data() + written.size() - 8, kMacKey,
                           sizeof kMacKey)) {
      abort();
    }
  }
  ZrtpCommit commit;
  if (parse_commit(message, length, commit) &&
      !same_but_mac(build_commit(commit, kMacKey, sizeof kMacKey), message, length)) {
    abort();
  }
  ZrtpDhPart part;
  if (parse_dh_part(message, length, part)) {
    // The message type is the 8 bytes at offset 4. The builder has to be told which of the two
    // DHPart types to write, so that is read from the message itself.
    const bool part1 = std::memcmp(message + 4, kTypeDhPart1, 8) == 0;
    if (!same_but_mac(build_dh_part(part1, part, kMacKey, sizeof kMacKey), message, length)) abort();
  }
  ZrtpConfirm confirm;
  if (parse_confirm(message, length, confirm)) {
    const bool confirm1 = std::memcmp(message + 4, kTypeConfirm1, 8) == 0;
    // Unlike the messages above, a Confirm must come back whole, its last 8 bytes included,
    // because build_confirm takes no MAC key and writes only what was parsed.
    if (build_confirm(confirm1, confirm) != std::vector<uint8_t>(message, message + length)) abort();
    ZrtpConfirmBody body;
    // Only a body of exactly kConfirmBodySize bytes is encoded again, and just three of its fields
    // are compared.
    if (decode_confirm_body(confirm.encrypted.data(), confirm.encrypted.size(), body) &&
        confirm.encrypted.size() == kConfirmBodySize) {
      std::vector<uint8_t> again = encode_confirm_body(body);
      ZrtpConfirmBody back;
      if (!decode_confirm_body(again.data(), again.size(), back) || back.h0 != body.h0 ||
          back.cache_expiry != body.cache_expiry || back.sas_verified != body.sas_verified) {
        abort();
      }
    }
  }
  uint32_t code = 0;
  if (parse_error(message, length, code) && build_error(code) != std::vector<uint8_t>(message, message + length)) {
    abort();
  }
  (void)zrtp_message_type(message, length);

  // In a packet of its own the message passes the packet check.
  const std::vector<uint8_t> packet = frame_zrtp_packet(7, 0x01020304u, message, length);
  // Only the checksum has to hold here. The full validation runs for its own sake and its result
  // is dropped, as the message may be arbitrary bytes.
  if (!zrtp_check_crc(packet.data(), packet.size())) abort();
  (void)validate_zrtp_packet(packet.data(), packet.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)validate_zrtp_packet(data, size);
  (void)zrtp_check_crc(data, size);

  QuietCallback callback;
  const uint8_t zid[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  // One engine takes all messages of an input, so its state carries over from one to the next. The
  // callback is declared before it and so outlives it.
  ZrtpEngine engine(zid, callback, "fuzz", owned_zrtp_configuration(), nullptr, false, false);
  engine.start();
  for (size_t at = 0; at + 2 <= size;) {
    // The length is big-endian and cut to what is left. With the input 00 05 AA BB it says 5, but
    // 4 - 0 - 2 leaves 2, so the message is AA BB. A length of 0 gives an empty message, which is
    // still tried.
    const size_t length = std::min<size_t>((size_t{data[at]} << 8) | data[at + 1], size - at - 2);
    // Its own copy, so that reading past the message is caught.
    const std::vector<uint8_t> message(data + at + 2, data + at + 2 + length);
    at += 2 + length;
    check_message(message.data(), message.size());
    // Only the engine may throw. check_message stands outside the try, so an exception from a
    // parser or builder ends the run.
    try {
      engine.process_message(message.data(), message.size(), 0x01020304u);
    } catch (const std::exception&) {
      // The session ends the exchange on a thrown error.
    }
  }
  return 0;
}
