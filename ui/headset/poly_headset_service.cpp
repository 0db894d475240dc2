#include "ui/headset/poly_headset_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace quillon::ui {
namespace {

using Json = nlohmann::json;

constexpr qint64 kMaxReply = 1048576;
constexpr size_t kMaxEvents = 256;

AppError poly_error(const char* message) { return AppError::of(AppError::Kind::kOther, message); }

const std::map<int, std::string>& actions() {
  static const std::map<int, std::string> table = {{1, "answer"}, {2, "end"},     {3, "hold"},  {4, "resume"},
                                                   {11, "mute"},  {12, "unmute"}, {23, "reject"}};
  return table;
}

const std::map<std::string, std::string>& call_requests() {
  static const std::map<std::string, std::string> table = {
      {"incoming", "IncomingCall"}, {"outgoing", "OutgoingCall"}, {"answer", "AnswerCall"},
      {"end", "TerminateCall"},     {"hold", "HoldCall"},         {"resume", "ResumeCall"}};
  return table;
}

// Runs the actions one after another.
void act_all(std::shared_ptr<std::vector<std::pair<std::string, std::string>>> list, size_t i,
             std::function<void(const std::string&, const std::string&, HeadsetService::Finish)> act,
             HeadsetService::Finish done) {
  if (i >= list->size()) return done(Ok{});
  act((*list)[i].first, (*list)[i].second, [list, i, act, done](Status s) {
    if (!s.ok()) return done(s);
    act_all(list, i + 1, act, done);
  });
}

}  // namespace

PolyHeadsetService::PolyHeadsetService(HeadsetEventSink sink, HeadsetBoundCheck is_bound, PolyOptions options,
                                       HeadsetServiceTimings timings)
    : HeadsetService("poly", std::move(sink), std::move(is_bound), timings),
      options_(std::move(options)),
      name_("Quillon-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
            std::to_string(QDateTime::currentMSecsSinceEpoch() * 1000)) {}

PolyHeadsetService::~PolyHeadsetService() = default;

void PolyHeadsetService::request(const std::string& path, PolyOptions::Query query,
                                 std::function<void(Result<Json>)> done) {
  if (options_.request) return options_.request(path, query, std::move(done));
  if (!client_) client_ = std::make_unique<QNetworkAccessManager>();
  QUrl url(QString::fromStdString(options_.base + "/Spokes/" + path));
  QUrlQuery q;
  for (const auto& [key, value] : query) q.addQueryItem(QString::fromStdString(key), QString::fromStdString(value));
  url.setQuery(q);
  QNetworkRequest r(url);
  r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkAccessManager* client = client_.get();
  QNetworkReply* reply = client->get(r);
  auto once = std::make_shared<std::function<void(Result<Json>)>>(std::move(done));
  auto answer = [once](Result<Json> result) {
    if (!*once) return;
    auto d = std::move(*once);
    *once = nullptr;
    d(std::move(result));
  };
  QTimer::singleShot(options_.request_limit, reply, [this, guard = QPointer(this), reply, client, answer] {
    // A stuck service: drop its connections with the client.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    answer(poly_error("Poly service timeout"));
    if (guard && client_.get() == client) client_.reset();
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [this, guard = QPointer(this), reply, answer] {
    reply->deleteLater();
    if (guard && reply->error() != QNetworkReply::ConnectionRefusedError) reached_ = true;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
      return answer(poly_error("Poly service response"));
    }
    const QByteArray body = reply->read(kMaxReply + 1);
    if (body.size() > kMaxReply) return answer(poly_error("Poly response too large"));
    const Json reply_json = Json::parse(body.toStdString(), nullptr, false);
    if (reply_json.is_discarded() || !reply_json.is_object() || reply_json.value("isError", Json(false)) == Json(true) ||
        reply_json.value("Type_Name", Json("")) == Json("Error")) {
      return answer(poly_error("Poly service error"));
    }
    answer(reply_json.value("Result", Json()));
  });
}

void PolyHeadsetService::connect(Finish done) {
  auto guard = QPointer(this);
  request("SessionManager/Register", {{"name", name_}}, [this, guard, done](Result<Json> registered) {
    if (!guard) return;
    if (!registered.ok()) return done(registered.error());
    if (registered.value() != Json(true)) return done(poly_error("Poly registration failed"));
    registered_ = true;
    request("SessionManager/IsActive", {{"name", name_}, {"active", "true"}}, [done](Result<Json> active) {
      if (!active.ok()) return done(active.error());
      if (active.value() != Json(true)) return done(poly_error("Poly activation failed"));
      done(Ok{});
    });
  });
}

void PolyHeadsetService::discover(std::function<void(Result<std::optional<Json>>)> done) {
  request("DeviceServices/Info", {}, [done](Result<Json> info) {
    if (!info.ok()) return done(info.error());
    const Json& r = info.value();
    if (!r.is_object() || r.value("IsAttached", Json(false)) != Json(true) || !r.contains("VendorId") ||
        !r["VendorId"].is_number_integer() || !r.contains("ProductId") || !r["ProductId"].is_number_integer()) {
      return done(std::optional<Json>());
    }
    auto text = [&](const char* key) { return r.contains(key) && r[key].is_string() ? r[key].get<std::string>() : ""; };
    done(std::optional<Json>(Json{{"vendorId", r["VendorId"]},
                                  {"productId", r["ProductId"]},
                                  {"serial", text("SerialNumber")},
                                  {"path", text("DevicePath")},
                                  {"name", text("ProductName")}}));
  });
}

void PolyHeadsetService::poll(Finish done) {
  const auto focus = focusCallId();
  QElapsedTimer age;
  age.start();
  auto guard = QPointer(this);
  request("CallServices/CallEvents", {{"name", name_}}, [this, guard, focus, age, done](Result<Json> events) {
    if (!guard) return;
    if (!events.ok()) return done(events.error());
    if (age.elapsed() >= 1000 || !events.value().is_array()) return done(Ok{});
    if (events.value().size() > kMaxEvents) return done(poly_error("Poly event overflow"));
    auto todo = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    for (const auto& e : events.value()) {
      if (!e.is_object() || !e.contains("Action") || !e["Action"].is_number_integer()) continue;
      const auto a = actions().find(e["Action"].get<int>());
      if (a == actions().end()) continue;
      std::optional<int64_t> number;
      if (e.contains("CallId") && e["CallId"].is_object() && e["CallId"].contains("Id")) {
        const Json& id = e["CallId"]["Id"];
        if (id.is_number_integer()) number = id.get<int64_t>();
        if (id.is_string()) {
          try {
            size_t used = 0;
            const int64_t n = std::stoll(id.get<std::string>(), &used, 10);
            if (used == id.get<std::string>().size()) number = n;
          } catch (const std::exception&) {
          }
        }
      }
      if (number) {
        std::vector<std::string> matching;
        for (const auto& [app_id, n] : numbers_) {
          if (n == *number) matching.push_back(app_id);
        }
        if (matching.size() > 1) return done(poly_error("Poly service error"));
        if (matching.size() == 1) todo->push_back({a->second, matching.front()});
      } else if ((a->second == "mute" || a->second == "unmute") && focus) {
        todo->push_back({a->second, *focus});
      }
    }
    act_all(todo, 0,
            [this, guard](const std::string& action_name, const std::string& call_id, Finish next) {
              if (!guard) return;
              action(action_name, call_id, next);
            },
            done);
  });
}

void PolyHeadsetService::command(const std::string& state, const std::optional<std::string>& call_id, bool muted,
                                 Finish done) {
  if (state == "muteState") {
    return request("CallServices/MuteCall", {{"name", name_}, {"muted", muted ? "true" : "false"}},
                   [done](Result<Json> r) {
                     if (!r.ok()) return done(r.error());
                     if (r.value() == Json(false)) return done(poly_error("Poly rejected mute"));
                     done(Ok{});
                   });
  }
  const auto name = call_requests().find(state);
  if (!call_id || name == call_requests().end()) return done(Ok{});
  if ((state == "incoming" || state == "outgoing") && !numbers_.count(*call_id)) numbers_[*call_id] = ++counter_;
  const auto number = numbers_.find(*call_id);
  if (number == numbers_.end()) return done(Ok{});
  PolyOptions::Query query = {{"name", name_}, {"callID", Json{{"Id", std::to_string(number->second)}}.dump()}};
  if (state == "incoming" || state == "outgoing") {
    query.push_back({"tones", "Unknown"});
    query.push_back({"route", "ToHeadset"});
  }
  if (state == "end") numbers_.erase(number);
  request("CallServices/" + name->second, query, [done](Result<Json> r) {
    if (!r.ok()) return done(r.error());
    if (r.value() == Json(false)) return done(poly_error("Poly rejected call state"));
    done(Ok{});
  });
}

void PolyHeadsetService::disconnect(Finish done) {
  // A service that refused every connection left nothing to drop: the
  // client stays, and with it the thread it runs its requests on.
  if (reached_) client_.reset();
  auto finish = [this, guard = QPointer(this), done](Result<Json>) {
    if (!guard) return done(Ok{});
    numbers_.clear();
    if (reached_) client_.reset();
    reached_ = false;
    done(Ok{});
  };
  if (!registered_) return finish(Json());
  registered_ = false;
  request("SessionManager/UnRegister", {{"name", name_}}, finish);
}

}  // namespace quillon::ui
