#pragma once

// The hosted extension's call history on the portal: its last 300 records
// as recents rows per contact, deletes, and the number dialled last. No
// cache: every call asks the portal.

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/domain/recents_grouping.h"
#include "ui/platform/contacts_services.h"
#include "ui/platform/hosted_api_client.h"

namespace quillon::ui {

struct HostedCallHistory {
  std::vector<RecentSummary> rows;
  HostedIdsByRow hosted_ids_by_row;
};

// Percent-encodes all but the unreserved characters (letters, digits and
// "-_.!~*'()").
std::string encode_uri_component(const std::string& text);

class HostedCallHistoryRepository : public QObject {
  Q_OBJECT
 public:
  HostedCallHistoryRepository(HostedApiClient& api, NativeHostedDirectoryRepository* directory,
                              QObject* parent = nullptr);

  void recents(ResultCallback<HostedCallHistory> done);
  // One DELETE per id, in order; the first failure ends it.
  void deleteCalls(std::vector<std::string> ids, ResultCallback<Ok> done);
  void deleteAll(ResultCallback<Ok> done);
  // The peer of the newest outgoing call, or none.
  void lastOutboundNumber(ResultCallback<std::optional<std::string>> done);
  // A call's review was saved: listeners reload.
  void reviewChanged() { emit changed(); }

  // The rows of a "/call-history" answer; false with `error` on a value of
  // the wrong type. `own` is the contact identity of the user's extension.
  static bool decode(const nlohmann::json& body, const std::string& own, const std::vector<TeamMember>& members,
                     HostedCallHistory& out, std::string& error);

 signals:
  void changed();

 private:
  void delete_from(std::shared_ptr<std::vector<std::string>> ids, size_t next, ResultCallback<Ok> done);

  HostedApiClient& api_;
  NativeHostedDirectoryRepository* directory_;
};

}  // namespace quillon::ui
