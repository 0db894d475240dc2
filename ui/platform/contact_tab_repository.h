#pragma once

// The operator's layout of the Contacts tab's source tabs, as its portal
// defines it: kept per operator in the preferences so that it applies at
// once on the next start, and refreshed from the portal.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/platform/contacts_services.h"
#include "ui/platform/preference_store.h"
#include "uikit/channel.h"

namespace quillon::ui {

class NativeUiSnapshotRepository;

inline constexpr char kContactTabsKeyPrefix[] = "contacts.portal-tabs.v1.";

class ContactTabLayout {
 public:
  using Json = nlohmann::ordered_json;
  struct Source {
    std::string id;
    bool visible = true;
    friend bool operator==(const Source&, const Source&) = default;
  };

  // The known source ids in their standard order.
  static const std::vector<std::string>& knownSources();
  // None for null; fails with "Invalid contact tab layout", "Invalid contact
  // tab source" or "Invalid company tab name".
  static Result<std::optional<ContactTabLayout>> parse(const Json& value);

  const std::vector<Source>& sources() const { return sources_; }
  // The company ("portal") tab's name; may be empty.
  const std::string& label() const { return label_; }
  Json toJson() const;
  bool visible(const std::string& id) const;
  // The items of each visible source in the layout's order; others left out.
  template <class T, class SourceOf>
  std::vector<T> arrange(const std::vector<T>& items, SourceOf source_of) const {
    std::vector<T> out;
    for (const Source& s : sources_) {
      if (!s.visible) continue;
      for (const T& item : items) {
        if (source_of(item) == s.id) out.push_back(item);
      }
    }
    return out;
  }

  friend bool operator==(const ContactTabLayout&, const ContactTabLayout&) = default;

 private:
  std::vector<Source> sources_;
  std::string label_;
};

class AppContactTabRepository : public QObject, public ContactTabRepository {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;
  // The portal's contact tab policy of an operator code.
  using PolicyCall = std::function<void(const std::string& operator_code, ResultCallback<Json> done)>;
  // The operator code of the settings in use; empty when there is none.
  using OperatorCodeCall = std::function<void(ResultCallback<std::string> done)>;

  AppContactTabRepository(PolicyCall policy, NativeUiSnapshotRepository* snapshots, OperatorCodeCall operator_code,
                          PreferenceStore& preferences, QObject* parent = nullptr);
  ~AppContactTabRepository() override;

  void start() override;
  void stop() override;
  // Asks for a pass; done runs when the pass that serves it ends.
  void refresh(std::function<void()> done = {});
  void clear(ResultCallback<Ok> done) override;
  void dispose() { stop(); }

  const std::optional<ContactTabLayout>& tabs() const { return tabs_; }
  const std::string& operatorKey() const { return key_; }

 signals:
  void changed();

 private:
  void drain();
  void iterate();
  void finish_pass();
  void after_code(int generation, std::string code);
  void after_policy(int generation, std::string code, Result<Json> policy);

  PolicyCall policy_;
  NativeUiSnapshotRepository* snapshots_;
  OperatorCodeCall operator_code_;
  PreferenceStore& preferences_;
  std::string key_;
  std::optional<ContactTabLayout> tabs_;
  QMetaObject::Connection subscription_;
  bool running_ = false;
  bool pending_ = false;
  int generation_ = 0;
  std::vector<std::function<void()>> waiters_;
};

// An operation that reads "operatorCode" of the native program's
// provisioning context (empty when absent).
AppContactTabRepository::OperatorCodeCall provisioning_operator_code(uikit::UiChannel& channel);

}  // namespace quillon::ui
