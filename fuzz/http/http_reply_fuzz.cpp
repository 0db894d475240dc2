// HTTP replies as the UI's clients receive them, from an HTTPS server on
// loopback: the first byte picks the client, the second the status, the
// rest is the body.
//   0 the hosted portal's API (a "/contacts" reply, and the directory and
//     brand readers over the same body)
//   1 the SMS form gateway, after a send
//   2 the update feed, on a check
//   3 the Poly local headset service, on a cycle
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/loopback_tls.h"
#include "ui/headset/poly_headset_service.h"
#include "ui/messaging/http_sms_service.h"
#include "ui/platform/hosted_api_client.h"
#include "ui/platform/hosted_directory_repository.h"
#include "ui/platform/hosted_server_contacts_repository.h"
#include "ui/settings/update/windows_updater.h"
#include "ui/testing/scripted_channel.h"

using namespace quillon::ui;
using quillon::uikit::MethodReply;
using quillon::uikit::Value;
using quillon::uikit::ValueMap;
using nlohmann::json;

namespace {

constexpr int kStatuses[] = {200, 201, 204, 400, 401, 404, 415, 500};

struct World {
  World() {
    server = std::make_unique<quillon::fuzz::LoopbackHttps>();
    channel.table().set_reply("hostedMemberToken", MethodReply::success(Value("member-token")));
    const ValueMap installed{{"version", "1.0.0.0"}, {"packageType", "portable"}};
    channel.table().set_reply("windowsUpdateInfo", MethodReply::success(Value(installed)));
    HostedProfile profile{true, "ext-1", server->base(), "201", "Ann"};
    api = std::make_unique<HostedApiClient>(
        [profile](ProfilesCallback done) { done(std::vector<HostedProfile>{profile}); }, channel.startup(),
        HostedApiClient::Options{std::chrono::milliseconds(5000), std::nullopt});
  }
  // First: the channel's ends need the application object.
  QCoreApplication& app = quillon::fuzz::application();
  testing::ScriptedChannel channel;
  std::unique_ptr<quillon::fuzz::LoopbackHttps> server;
  std::unique_ptr<HostedApiClient> api;
};

void hosted(World& w, const std::string& body) {
  bool done = false;
  w.api->get("/contacts", [&](JsonResult reply) {
    done = true;
    if (!reply.ok()) return;
    parseHostedContacts(reply.value());
    HostedApiClient::unwrapList(reply.value());
  });
  quillon::fuzz::pump_until([&] { return done; });
  parseTeamDirectory(body);
  parseHostedBranding(body);
}

void sms(World& w) {
  bool done = false;
  HttpSmsService service(
      [](const json& command, std::function<void(Result<json>)> answer) {
        answer(command.value("op", "") == "httpSmsBegin" ? json{{"id", 7}} : json::object());
      },
      [](const QUrl& url, const std::string& form, std::function<void(Result<HttpSmsPostReply>)> answer) {
        HttpSmsPostLimits limits;
        limits.tls = limits.total = std::chrono::milliseconds(5000);
        HttpSmsService::postForm(url, form, std::move(answer), limits);
      });
  const json settings = {{"url", w.server->base() + "/send"}, {"username", "ann"}, {"password", "secret"},
                         {"usernameField", "user"}, {"passwordField", "pass"}, {"destinationField", "to"},
                         {"messageField", "text"}, {"successPrefix", "OK"}};
  service.send({{"text", "hello"}, {"uri", "sip:+15550100@example.com"}}, {{"httpSms", settings}, {"profileId", 1}},
               [&](Result<json>) { done = true; });
  quillon::fuzz::pump_until([&] { return done; });
}

void update_feed(World& w) {
  UpdaterSettings settings;
  settings.feed_url = QString::fromStdString(w.server->base() + "/feed.json");
  settings.public_key = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
  // Static, so that it is removed at exit; the world never is.
  static QTemporaryDir temp;
  settings.temp_root = temp.path();
  settings.timeout = std::chrono::milliseconds(5000);
  WindowsUpdater updater(w.channel.startup(), nullptr, settings);
  updater.check(false);
  quillon::fuzz::pump_until([&] { return updater.phase() != "idle" && updater.phase() != "checking"; });
  updater.dispose();
}

void poly(World& w) {
  PolyOptions options;
  options.base = w.server->base();
  options.request_limit = std::chrono::milliseconds(5000);
  PolyHeadsetService service([](const json&, std::function<void(Status)> done) { done(Ok{}); },
                             [](const std::string&) { return true; }, options);
  service.tick();
  quillon::fuzz::pump_until([&] { return !service.busy(); });
  service.dispose();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  if (size < 2 || size > 70000) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  world->server->set_answer(kStatuses[data[1] % std::size(kStatuses)], body);
  switch (data[0] % 4) {
    case 0: hosted(*world, body); break;
    case 1: sms(*world); break;
    case 2: update_feed(*world); break;
    default: poly(*world); break;
  }
  return 0;
}
