#include "ui/domain/recents_grouping.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "ui/domain/contact_identity.h"

namespace quillon::ui {

std::vector<RecentSummary> group_recents(const std::vector<RecentSummary>& rows, RecentIds* recent_ids) {
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return or_local_epoch(rows[a].date) > or_local_epoch(rows[b].date);
  });

  using Key = std::tuple<int64_t, int64_t, std::string>;
  std::map<Key, size_t> group_of;
  std::vector<std::vector<size_t>> groups;
  for (size_t index : order) {
    const RecentSummary& row = rows[index];
    const std::string identity = contact_identity(row.number);
    Key key{row.account_id, row.profile_id,
            identity.empty() ? "unknown:" + std::to_string(row.id) : "number:" + identity};
    auto [it, added] = group_of.try_emplace(std::move(key), groups.size());
    if (added) {
      groups.push_back({index});
    } else {
      groups[it->second].push_back(index);
    }
  }

  std::vector<RecentSummary> out;
  out.reserve(groups.size());
  for (const std::vector<size_t>& group : groups) {
    const RecentSummary& newest = rows[group.front()];
    RecentSummary merged;
    merged.id = newest.id;
    merged.account_id = newest.account_id;
    merged.profile_id = newest.profile_id;
    merged.line_label = newest.line_label;
    merged.name = newest.name;
    merged.number = newest.number;
    merged.date = newest.date;
    merged.type = newest.type;
    merged.avatar_url = newest.avatar_url;
    merged.has_missed = newest.type == 2;
    std::vector<int64_t> ids;
    std::set<std::string> seen;
    for (size_t index : group) {
      const RecentSummary& row = rows[index];
      merged.id = std::max(merged.id, row.id);
      ids.push_back(row.id);
      merged.count += row.count < 1 ? 1 : row.count;
      merged.has_missed = merged.has_missed || row.has_missed;
      merged.has_recording = merged.has_recording || row.has_recording;
      if (!row.legs.empty()) {
        merged.legs.insert(merged.legs.end(), row.legs.begin(), row.legs.end());
      } else {
        CallLeg leg;
        leg.date = row.date;
        leg.type = row.type;
        leg.has_recording = row.has_recording;
        leg.recordings = row.recordings;
        merged.legs.push_back(std::move(leg));
      }
      for (const std::string& recording : row.recordings)
        if (seen.insert(recording).second) merged.recordings.push_back(recording);
    }
    if (recent_ids) (*recent_ids)[merged.id] = std::move(ids);
    out.push_back(std::move(merged));
  }
  return out;
}

}  // namespace quillon::ui
