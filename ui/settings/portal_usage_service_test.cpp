/*
 * Runs the usage service against a fake portal and a scripted native queue, and checks what each
 * side received. Each test scripts the portal's route, sets the pending reports and flushes, then
 * compares the posted bodies with the acknowledgements. A report counts as still queued when no
 * acknowledgement was sent for it.
 */
#include "ui/settings/portal_usage_service.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using testing::FakeHostedPortal;
using testing::ScriptedChannel;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

constexpr char kAppId[] = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCd";

class PortalUsageTest : public ::testing::Test {
 protected:
  // The native outbox: `pending` answers portalUsagePending, acks are recorded.
  void SetUp() override {
    channel_.table().set_handler("sipSimple", [this](const uikit::MethodCall& call, auto result) {
      const Json command = Json::parse(call.arguments.as_string());
      // The handler runs apart from the test's thread, so the command log is locked. Tests set
      // pending_ only between flushes, when no command is out.
      std::lock_guard lock(mutex_);
      commands_.push_back(command);
      if (command["op"] == "portalUsagePending") return result->success(Value(pending_.dump()));
      result->success(Value(ack_reply_.dump()));
    });
  }
  void TearDown() override { channel_.close(); }
  void start(const Json& routes, PortalUsageService::Options options = {}) {
    ASSERT_TRUE(portal_.start(routes));
    // Only the portal settings are replaced; the period and step limit passed in are kept. The
    // service's own start() is not called here, so no timer runs unless a test starts it.
    options.portal = {"127.0.0.1:" + std::to_string(portal_.port()), kAppId, portal_.tls()};
    service_ = std::make_unique<PortalUsageService>(channel_.startup(), options);
  }
  void flush() {
    bool done = false;
    service_->flush([&] { done = true; });
    ASSERT_TRUE(wait_for([&] { return done; }));
  }
  std::vector<Json> acks() {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& c : commands_) {
      if (c["op"] == "portalUsageAck") out.push_back(c);
    }
    return out;
  }
  // Waits for at least n requests but returns all of them, so callers check the size to catch
  // extra ones.
  std::vector<Json> bodies(size_t n) {
    EXPECT_TRUE(wait_for([&] { return portal_.requests().size() >= n; }));
    std::vector<Json> out;
    for (const auto& r : portal_.requests()) {
      EXPECT_EQ(r["headers"]["x-parse-application-id"], kAppId);
      out.push_back(Json::parse(r["body"].get<std::string>()));
    }
    return out;
  }

  ScriptedChannel channel_;
  FakeHostedPortal portal_;
  std::mutex mutex_;
  Json pending_ = {{"reports", Json::array()}};
  Json ack_reply_ = {{"saved", true}};
  std::vector<Json> commands_;
  // Declared last and so destroyed first, before the channel and portal it uses.
  std::unique_ptr<PortalUsageService> service_;
};

const Json kAccepted = {{"result", {{"objectId", "o1"}}}};

TEST_F(PortalUsageTest, DeliversEachReportThenAcknowledgesIt) {
  start({{"POST /parse/functions/addBrevantuser", {{"json", kAccepted}}}});
  // A reply without "reports" and one with an empty array both mean that nothing is pending, so
  // neither leads to a request.
  pending_ = Json::object();
  flush();
  pending_ = {{"reports", Json::array()}};
  flush();
  EXPECT_TRUE(portal_.requests().empty());

  // Report 7 has no classtype and goes out as Brevant. Report 8 has an unknown owner and is
  // refused before any request, yet 9 behind it is still delivered, so three reports give two
  // requests.
  pending_ = {{"reports", Json::array({
                              {{"id", 7}, {"providerId", "acme"}, {"username", "alice"}, {"observedAt", 0}},
                              {{"id", 8}, {"classtype", "Other"}, {"providerId", "x"}, {"username", "u"}},
                              {{"id", 9}, {"classtype", "Whitelabel"}, {"providerId", "wl"}, {"username", "bob"},
                               {"observedAt", 1714564800}},
                          })}};
  flush();
  const auto sent = bodies(2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].dump(),
            R"({"classtype":"Brevant","providerId":"acme","username":"alice","observedAt":"1970-01-01T00:00:00.000Z"})");
  // The observedAt value 1714564800 is noon UTC on 1 May 2024, written with milliseconds and a Z.
  EXPECT_EQ(sent[1].dump(),
            R"({"classtype":"Whitelabel","accountName":"wl","username":"bob","observedAt":"2024-05-01T12:00:00.000Z"})");
  const auto acked = acks();
  ASSERT_EQ(acked.size(), 2u);
  EXPECT_EQ(acked[0].dump(), R"({"op":"portalUsageAck","id":7})");
  EXPECT_EQ(acked[1].dump(), R"({"op":"portalUsageAck","id":9})");
}

TEST_F(PortalUsageTest, AReportThePortalDidNotTakeStaysQueued) {
  // Status 200 with an objectId, but also an error, which is enough to refuse the answer.
  start({{"POST /parse/functions/addBrevantuser", {{"json", {{"error", "quota"}, {"result", {{"objectId", "o"}}}}}}}});
  pending_ = {{"reports", Json::array({{{"id", 1}, {"providerId", "acme"}, {"username", "a"}}})}};
  flush();
  EXPECT_EQ(bodies(1).size(), 1u);
  EXPECT_TRUE(acks().empty());
}

TEST_F(PortalUsageTest, RejectedAnswersAndASilentPortalLeaveReportsQueued) {
  // The body would be accepted; the 500 status alone must cause the rejection.
  start({{"POST /parse/functions/addBrevantuser", {{"status", 500}, {"json", kAccepted}}}});
  pending_ = {{"reports", Json::array({{{"id", 1}, {"providerId", "acme"}, {"username", "a"}}})}};
  flush();
  EXPECT_TRUE(acks().empty());
  // Storage that answers an error ends the delivery before any request.
  pending_ = {{"error", "Usage storage unavailable"}};
  flush();
  // Still the one request from the first flush, so the storage error added none.
  EXPECT_EQ(bodies(1).size(), 1u);
}

TEST_F(PortalUsageTest, StartMakesOneTimerAndDeliveriesNeverOverlap) {
  // The one-hour period keeps timer ticks out of the test, so each command counted comes from an
  // explicit call.
  start({{"POST /parse/functions/addBrevantuser", {{"json", kAccepted}}}}, {{}, 1h, 12s});
  service_->start();
  service_->start();
  // Direct children only, because the per-request timers belong to their replies and are not meant
  // here.
  EXPECT_EQ(service_->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
  // The two starts' deliveries and this flush are one.
  flush();
  {
    std::lock_guard lock(mutex_);
    // With no reports pending, a delivery is exactly one command, so the number of commands is the
    // number of deliveries.
    EXPECT_EQ(commands_.size(), 1u);
  }
  flush();
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(commands_.size(), 2u);
  }
  service_->stop();
  EXPECT_FALSE(service_->running());
  service_->start();
  EXPECT_TRUE(service_->running());
  // Joins or follows the delivery that start() began, so none is left in flight when the channel
  // closes.
  flush();
}

}  // namespace
}  // namespace quillon::ui
