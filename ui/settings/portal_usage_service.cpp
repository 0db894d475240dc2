/*
 * Moves usage reports from the native queue to the portal, one at a time. A flush asks the native
 * side for the pending reports, posts each in turn and acknowledges those the portal accepted,
 * then runs the callbacks of everyone who asked meanwhile. A report that fails is logged and
 * skipped, so it does not hold up those behind it. Callbacks hold a QPointer to the service, and
 * once it is destroyed the chain stops without calling the waiters.
 */
#include "ui/settings/portal_usage_service.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include "ui/domain/provisioning_payload.h"
#include "ui/platform/channel_call.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

AppError usage_error(const char* message) { return AppError::of(AppError::Kind::kOther, message); }

}  // namespace

std::string usage_timestamp(int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

PortalUsageService::PortalUsageService(uikit::UiChannel& channel, Options options, QObject* parent)
    : QObject(parent), channel_(channel), options_(std::move(options)), network_(new QNetworkAccessManager(this)) {}

PortalUsageService::~PortalUsageService() = default;

void PortalUsageService::start() {
  // A second start() leaves the running timer and its period alone but still asks for a delivery
  // now.
  if (!timer_) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { flush(); });
    timer_->start(options_.period);
  }
  flush();
}

void PortalUsageService::stop() {
  if (!timer_) return;
  timer_->stop();
  // Stops future ticks only; a delivery already under way runs to its end. Clearing the pointer
  // lets start() make a new timer.
  timer_->deleteLater();
  timer_ = nullptr;
}

void PortalUsageService::flush(std::function<void()> done) {
  // A non-null waiters_ marks a delivery in flight. Later callers join its list and do not start a
  // second one, which could send the same report twice.
  if (waiters_) {
    if (done) waiters_->push_back(std::move(done));
    return;
  }
  auto waiters = std::make_shared<std::vector<std::function<void()>>>();
  if (done) waiters->push_back(std::move(done));
  waiters_ = waiters;
  auto finish = [this, guard = QPointer(this), waiters] {
    // Cleared before the waiters run, so a waiter that calls flush() starts a new delivery with
    // its own list and does not grow the one being looped over.
    if (guard && waiters_ == waiters) waiters_.reset();
    for (auto& waiter : *waiters) waiter();
  };
  command({{"op", "portalUsagePending"}}, [this, guard = QPointer(this), finish](Result<Json> pending) {
    if (!guard) return;
    const Json* reports = nullptr;
    if (pending.ok()) {
      const auto it = pending.value().find("reports");
      if (it == pending.value().end() || it->is_null()) {
        reports = nullptr;
      } else if (it->is_array()) {
        reports = &*it;
      } else {
        pending = usage_error("Usage storage unavailable");
      }
    }
    if (!pending.ok()) {
      qDebug("%s", kUsageQueueLog);
      return finish();
    }
    if (!reports || reports->empty()) return finish();
    // Copies the array, because reports points into pending, which is gone once this callback
    // returns while the posts are still running.
    deliver(std::make_shared<Json>(*reports), 0, finish);
  });
}

void PortalUsageService::deliver(std::shared_ptr<Json> reports, size_t index, std::function<void()> done) {
  if (index >= reports->size()) return done();
  const Json report = (*reports)[index];
  // Runs after success and failure alike, so each report gets one attempt per flush.
  auto next = [this, guard = QPointer(this), reports, index, done] {
    if (guard) deliver(reports, index + 1, done);
  };
  send(report, [this, guard = QPointer(this), report, next](Status sent) {
    if (!guard) return;
    if (!sent.ok()) {
      qDebug("%s", kUsageDeferredLog);
      return next();
    }
    Json ack = {{"op", "portalUsageAck"}, {"id", report.value("id", Json())}};
    command(ack, [next](Result<Json> saved) {
      // Anything but a literal true counts as not recorded. The portal already has the report by
      // then, so it is sent again if the native side still lists it.
      const bool ok = saved.ok() && saved.value().value("saved", Json()) == true;
      if (!ok) qDebug("%s", kUsageDeferredLog);
      next();
    });
  });
}

void PortalUsageService::command(const Json& command, std::function<void(Result<Json>)> done) {
  call_method(channel_, "sipSimple", uikit::Value(command.dump()), [done](Result<uikit::Value> reply) {
    if (!reply.ok()) return done(reply.error());
    // A reply that is not a string is read as "{}": no pending reports for a query, and not saved
    // for an acknowledgement.
    const auto* text = reply.value().get_if<std::string>();
    auto decoded = parse_bounded_json(text ? *text : "{}");
    if (!decoded || !decoded->is_object()) return done(usage_error("Usage storage unavailable"));
    if (decoded->contains("error")) return done(usage_error("Usage storage unavailable"));
    done(std::move(*decoded));
  });
}

void PortalUsageService::send(const Json& report, std::function<void(Status)> done) {
  const Json* klass = report.is_object() && report.contains("classtype") && !report["classtype"].is_null()
                          ? &report["classtype"]
                          : nullptr;
  // A missing or null classtype means "Brevant", and one that is not a string becomes "?", which
  // the next check refuses.
  const std::string owner = klass && klass->is_string() ? klass->get<std::string>() : klass ? "?" : "Brevant";
  if (owner != "Brevant" && owner != "Whitelabel") {
    // Answers from the event loop, as the network path does, so a run of refused reports does not
    // nest deliver() calls ever deeper.
    QTimer::singleShot(0, this, [done] { done(usage_error("Unknown usage owner")); });
    return;
  }
  Json body = Json::object();
  body["classtype"] = owner;
  // The same providerId goes out under a key chosen by the owner: "wl" becomes "accountName":"wl"
  // for Whitelabel.
  body[owner == "Brevant" ? "providerId" : "accountName"] = report.value("providerId", Json(""));
  body["username"] = report.value("username", Json(""));
  const Json observed = report.value("observedAt", Json(0));
  body["observedAt"] = usage_timestamp(observed.is_number() ? observed.get<int64_t>() : 0);

  QNetworkRequest request{QUrl(QString::fromStdString("https://" + options_.portal.host +
                                                      "/parse/functions/addBrevantuser"))};
  if (options_.portal.tls) request.setSslConfiguration(*options_.portal.tls);
  // Redirects are not followed, so a 302 ends as a status other than 200 and the report is
  // rejected.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader("content-type", "application/json; charset=utf-8");
  request.setRawHeader("X-Parse-Application-Id", QByteArray::fromStdString(options_.portal.application_id));
  QNetworkReply* reply = network_->post(request, QByteArray::fromStdString(body.dump()));
  // Shared by the timeout and finished handlers, so whichever answers first uses up the one
  // callback.
  auto callback = std::make_shared<std::function<void(Status)>>(std::move(done));
  auto answer = [callback](Status status) {
    if (!*callback) return;
    auto once = std::move(*callback);
    *callback = nullptr;
    once(std::move(status));
  };
  // Opening, the response and its body each get the step limit.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, reply, [reply, answer] {
    // Answers before aborting: abort() makes the reply finish, and that handler then finds the
    // callback spent and just frees the reply.
    answer(usage_error("Usage report rejected"));
    reply->abort();
  });
  timer->start(options_.step_limit);
  // Restarts the limit when headers arrive. With the default 12 s, headers at 11 s leave the body
  // until 23 s.
  connect(reply, &QNetworkReply::metaDataChanged, timer, [timer, limit = options_.step_limit] { timer->start(limit); });
  connect(reply, &QNetworkReply::finished, this, [reply, answer] {
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() != 200) return answer(usage_error("Usage report rejected"));
    const auto decoded = parse_bounded_json(reply->readAll().toStdString());
    // A 200 alone is not enough: {"error":"quota","result":{"objectId":"o"}} is refused because
    // its error is not null.
    const bool accepted = decoded && decoded->is_object() && decoded->value("error", Json()).is_null() &&
                          decoded->contains("result") && (*decoded)["result"].is_object() &&
                          !(*decoded)["result"].value("objectId", Json()).is_null();
    answer(accepted ? Status(Ok{}) : Status(usage_error("Usage report was not accepted")));
  });
}

}  // namespace quillon::ui
