#pragma once

// The Poly local headset service: HTTPS requests to the service on this
// machine, under "/Spokes/".

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/headset/headset_service.h"

class QNetworkAccessManager;

namespace quillon::ui {

struct PolyOptions {
  std::string base = "https://127.0.0.1:32018";
  std::chrono::milliseconds request_limit{3000};
  using Query = std::vector<std::pair<std::string, std::string>>;
  // Answers a request's `Result` in place of the service (tests).
  std::function<void(const std::string& path, const Query& query, std::function<void(Result<nlohmann::json>)>)> request;
};

class PolyHeadsetService : public HeadsetService {
 public:
  PolyHeadsetService(HeadsetEventSink sink, HeadsetBoundCheck is_bound, PolyOptions options = {},
                     HeadsetServiceTimings timings = {});
  ~PolyHeadsetService() override;
  const std::string& registration_name() const { return name_; }

 protected:
  void connect(Finish done) override;
  void discover(std::function<void(Result<std::optional<nlohmann::json>>)> done) override;
  void poll(Finish done) override;
  void command(const std::string& state, const std::optional<std::string>& call_id, bool muted,
               Finish done) override;
  void disconnect(Finish done) override;

 private:
  void request(const std::string& path, PolyOptions::Query query, std::function<void(Result<nlohmann::json>)> done);

  PolyOptions options_;
  std::unique_ptr<QNetworkAccessManager> client_;
  std::string name_;
  std::map<std::string, int64_t> numbers_;
  int64_t counter_ = 0;
  bool registered_ = false;
  // A request got further than a refused connection since the last disconnect.
  bool reached_ = false;
};

}  // namespace quillon::ui
