// The JSON requests the engine takes over the channels: the first byte
// picks the messaging ("sipSimple"), XMPP or call-handling entry, the rest
// is the request. One engine, on a database of its own in a temporary
// folder with one SIP account (id 1) on loopback, serves
// every input; SIP is never started.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/qv_engine.h"
#include "storage/account_store.h"
#include "storage/app_database.h"

namespace {

struct Engine {
  Engine() {
    folder = std::filesystem::temp_directory_path() / ("engine-command-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "local" / "quillon");
    std::filesystem::create_directories(folder / "roaming");
    ::setenv("LOCALAPPDATA", (folder / "local").c_str(), 1);
    ::setenv("APPDATA", (folder / "roaming").c_str(), 1);
    const std::string db = (folder / "local" / "quillon" / "quillon-v2.sqlite3").string();
    std::string error;
    if (!quillon::storage::open_app_database(db, error)) abort();
    quillon::storage::SipAccountUpdate account;
    account.account_name = account.username = "ann";
    account.password = "secret";
    account.domain = "127.0.0.1";
    account.transport = "UDP";
    account.port = 5060;
    account.enabled = account.enabled_given = true;
    if (quillon::storage::save_sip_account(db, account, error) <= 0) {
      std::fprintf(stderr, "%s\n", error.c_str());
      abort();
    }
    qv_engine_config config{sizeof(qv_engine_config), QV_ENGINE_CONFIG_VERSION, db.c_str()};
    engine = qv_engine_create(&config);
    if (engine == nullptr) abort();
  }
  ~Engine() {
    qv_engine_destroy(engine);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
  qv_engine* engine = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (size < 1 || size > 65536) return 0;
  const std::string request(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (request.find('\0') != std::string::npos) return 0;
  char* reply = nullptr;
  switch (data[0] % 3) {
    case 0: reply = qv_engine_sip_simple_command(engine.engine, request.c_str()); break;
    case 1: reply = qv_engine_xmpp_command(engine.engine, request.c_str()); break;
    default: reply = qv_engine_call_handling_command(engine.engine, request.c_str()); break;
  }
  // Every reply is a JSON object or array, which the channel carries as
  // UTF-8 text.
  if (reply == nullptr) abort();
  const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
  if (!parsed.is_object() && !parsed.is_array()) {
    std::fprintf(stderr, "not a JSON reply: %s\n", reply);
    abort();
  }
  std::free(reply);
  return 0;
}
