#pragma once

// The call statistics page: reads the native call list once a second, keeps
// its call's statistics map and works out throughput from two samples.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>

#include "ui/calls/call_session.h"
#include "uikit/channel.h"

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"

namespace quillon::ui {

struct CallStatisticsTimings {
  std::chrono::milliseconds refresh{1000};
  std::chrono::milliseconds read_limit{5000};
};

class CallStatisticsScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool ended READ ended NOTIFY flagsChanged)
  // The sections' rows in one list: key, title (of the section), first (the
  // section's first row), label, value; texts translated, values as they
  // came. Keyed by the section and the row, so a sample repaints values only.
  Q_PROPERTY(quillon::ui::KeyedListModel* sections READ row_model CONSTANT)

 public:
  struct Clocks {
    // The samples' time base in milliseconds; a steady clock by default.
    std::function<int64_t()> sample_ms;
    // Wall-clock milliseconds since the epoch, for the duration.
    std::function<int64_t()> now_ms;
  };

  CallStatisticsScreenState(uikit::UiChannel& channel, CallSession call, CallStatisticsTimings timings = {},
                            Clocks clocks = {}, QObject* parent = nullptr);
  ~CallStatisticsScreenState() override;

  // The first sample at once, then one per refresh interval.
  void start();
  Q_INVOKABLE void dispose();
  // One sample.
  void refresh();

  QString error() const { return QString::fromStdString(error_); }
  bool ended() const { return ended_; }
  // title, rows: [{label, value}].
  QVariantList sections() const;
  KeyedListModel* row_model() { return &row_model_; }

  std::optional<double> rx_rate() const { return rx_rate_; }
  std::optional<double> tx_rate() const { return tx_rate_; }
  // The row formatters.
  std::string value(const char* key, const std::string& suffix = {},
                    const std::string& waiting = "Waiting for media") const;
  std::string endpoint(const std::string& prefix) const;
  std::string loss(const std::string& prefix) const;
  std::string duration() const;

 signals:
  void textsChanged();
  void flagsChanged();
  // A sample (or a failed read) has been applied.
  void sampled();

 private:
  void apply_sample(const uikit::Value& list, int64_t now);
  void publish();

  uikit::UiChannel& channel_;
  CallSession call_;
  CallStatisticsTimings timings_;
  Clocks clocks_;
  QTimer timer_;
  bool refreshing_ = false;
  bool ended_ = false;
  bool disposed_ = false;
  std::string error_;
  std::optional<uikit::ValueMap> statistics_;
  std::optional<uikit::ValueMap> previous_;
  std::optional<int64_t> previous_at_;
  std::optional<double> rx_rate_, tx_rate_;
  KeyedListModel row_model_{QStringLiteral("key"), {"key", "title", "first", "label", "value"}};
  ChangeNotice texts_, flags_;
};

// Opens the statistics of the call as a page of its own on navigator (the
// page stack the call page stands on); false when there is none to push on.
bool push_call_statistics(QObject* navigator, uikit::UiChannel& channel, const CallSession& call);

}  // namespace quillon::ui
