#pragma once

// The hosted portal's supervisor interface: the wallboard snapshot, the
// supervisor commands and whether the signed-in member may supervise. No
// state: every call is one request through the shared API client.

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/platform/app_error.h"
#include "ui/platform/hosted_api_client.h"

namespace quillon::ui {

inline constexpr char kInvalidWallboardResponse[] = "Invalid wallboard response";
inline constexpr char kSupervisorActionFailed[] = "Supervisor action failed";
inline constexpr char kInvalidSupervisorResponse[] = "Invalid supervisor response";

// What the wallboard screen and the access check ask of the portal; tests
// script it.
class WallboardRepository {
 public:
  template <class T>
  using Done = std::function<void(Result<T>)>;
  virtual ~WallboardRepository() = default;
  // The supervisor snapshot, always a JSON object.
  virtual void snapshot(Done<nlohmann::json> done) = 0;
  // The reply of an accepted command (its `ok` is true).
  virtual void act(const nlohmann::ordered_json& command, Done<nlohmann::json> done) = 0;
  // Request failures fail the callback; an unusable grant answers false.
  virtual void canSupervise(Done<bool> done) = 0;
};

class HostedWallboardRepository : public QObject, public WallboardRepository {
 public:
  explicit HostedWallboardRepository(HostedApiClient& api, QObject* parent = nullptr) : QObject(parent), api_(api) {}

  void snapshot(Done<nlohmann::json> done) override;
  void act(const nlohmann::ordered_json& command, Done<nlohmann::json> done) override;
  void canSupervise(Done<bool> done) override;

  // Whether a GET /realtime-token reply grants the wallboard. The token's
  // payload is read without its signature: this only decides what to show;
  // the portal refuses the supervisor requests of anyone else.
  static bool supervisorGrant(const nlohmann::json& reply);

 private:
  HostedApiClient& api_;
};

// The supervisor command: eleven members in wire order, null where there is
// no value; members copied from the row keep their JSON type.
nlohmann::ordered_json wallboardCommand(const std::string& action, const nlohmann::json& row,
                                        const std::optional<std::string>& participant_id = std::nullopt,
                                        const std::optional<std::string>& slot = std::nullopt,
                                        const std::optional<std::string>& sub = std::nullopt,
                                        const std::optional<std::string>& target = std::nullopt);

// The objects of the array under `member`, in order; nothing for any other kind.
std::vector<nlohmann::json> wallboardRows(const nlohmann::json& object, const std::string& member);

// The snapshot's reading rules: numbers truncated toward zero (0 for
// anything else), texts (a number as its decimal text, "" otherwise), flags
// (only JSON true) and capabilities (refused only by JSON false).
int64_t wallboardNumber(const nlohmann::json& object, const std::string& member);
std::string wallboardText(const nlohmann::json& value);
std::string wallboardText(const nlohmann::json& object, const std::string& member);
bool wallboardFlag(const nlohmann::json& object, const std::string& member);
bool wallboardCapability(const nlohmann::json& object, const std::string& member);

}  // namespace quillon::ui
