#pragma once

// The JSON commands of SIP messaging and presence (`sipSimple`), the merged
// snapshot over every messaging account, and the snapshot stream that the
// presence badges share.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/platform/app_error.h"
#include "uikit/channel.h"

namespace quillon::ui {

inline constexpr char kSipActionFailed[] = "Unable to complete the SIP action.";

class SipSimpleService {
 public:
  using Json = nlohmann::json;
  using Reply = std::function<void(Result<Json>)>;
  // Answers a command in place of the native side: a map, or none when the
  // command is not its own. Its failures reach the caller unchanged.
  using Interceptor =
      std::function<void(uikit::UiChannel&, const Json& command, std::function<void(Result<std::optional<Json>>)>)>;
  using Listener = std::function<void(const Json& snapshot)>;

  // One listener of the shared stream; destroying it stops listening.
  class Subscription {
   public:
    explicit Subscription(int id) : id_(id) {}
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

   private:
    int id_;
  };

  explicit SipSimpleService(uikit::UiChannel& channel) : channel_(channel) {}

  // Sends the command (a map with "op") as JSON text and answers the reply
  // map; a reply with an "error" text fails with the code "sip_simple".
  void command(const Json& command, Reply done);
  // The same, keeping the command's keys in the order they were set.
  void ordered_command(const nlohmann::ordered_json& command, Reply done);
  void snapshot(Reply done) { command({{"op", "snapshot"}}, std::move(done)); }
  // Every messaging account's snapshot merged into one; one account's
  // failure only adds a line to "errors".
  void messagingSnapshot(Reply done);
  // The account row of the selected SMS line, or none.
  void selectedSmsAccount(std::function<void(Result<std::optional<Json>>)> done);
  // A value's map rows; anything but a list gives none.
  static std::vector<Json> rows(const Json& value);
  // The trimmed name of an account row, else its trimmed username.
  static std::string accountLabel(const Json& account);

  // The process's snapshot stream: the first listener refreshes it at once
  // and every 2 s until the last one leaves. Snapshots arrive later, never
  // inside the call that caused them.
  std::unique_ptr<Subscription> listen(Listener listener);
  // Publishes a fresh snapshot ({} on any failure); a call while one runs is
  // dropped. `done` runs when it has finished (or was dropped).
  void refresh(std::function<void()> done = {});

  // Until the bring-your-own router sets it, nothing is intercepted.
  static void setInterceptor(Interceptor interceptor);
  static void setRefreshInterval(std::chrono::milliseconds interval);

 private:
  uikit::UiChannel& channel_;
};

// Shared by the SIP and XMPP command services: the command's JSON text, the
// decoded reply map (a null reply counts as {}), and an "error" text as a
// platform error with that code.
void json_command(uikit::UiChannel& channel, const char* method, const char* error_code,
                  const std::string& command, std::function<void(Result<nlohmann::json>)> done);

}  // namespace quillon::ui
