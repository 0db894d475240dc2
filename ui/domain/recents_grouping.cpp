#include "ui/domain/recents_grouping.h"

#include <algorithm>
#include <cstdio>
#include <optional>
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

namespace quillon::ui {

namespace {

const HostedProfileSummary* merge_profile(const UiSnapshot& snapshot) {
  for (const auto& p : snapshot.hosted_profiles)
    if (p.active) return &p;
  return snapshot.hosted_profiles.empty() ? nullptr : &snapshot.hosted_profiles.front();
}

std::optional<int64_t> match_distance(const CallLeg& local, const CallLeg& hosted) {
  if (local.type != hosted.type || !local.date || !hosted.date) return std::nullopt;
  const int64_t end = hosted.ended_at ? hosted.ended_at->ms_since_epoch
                                      : hosted.date->ms_since_epoch + hosted.duration * 1000;
  const int64_t d = local.date->ms_since_epoch - end;
  const int64_t upper = hosted.duration != 0 ? 5000 : 60000;
  if (d < -5000 || d > upper) return std::nullopt;
  return d < 0 ? -d : d;
}

struct HistoryGroup {
  RecentSummary row;
  int64_t hosted_count = 0;
  int64_t local_count = 0;
  std::vector<CallLeg> hosted_legs, local_legs;
  std::vector<std::string> hosted_ids;
  std::vector<int64_t> local_ids;
};

std::vector<CallLeg> paired_legs(const HistoryGroup& g) {
  struct Candidate {
    int64_t distance;
    size_t local, hosted;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < g.local_legs.size(); ++i)
    for (size_t j = 0; j < g.hosted_legs.size(); ++j)
      if (auto d = match_distance(g.local_legs[i], g.hosted_legs[j])) candidates.push_back({*d, i, j});
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  std::vector<CallLeg> legs = g.hosted_legs;
  std::vector<bool> local_paired(g.local_legs.size()), hosted_paired(g.hosted_legs.size());
  for (const Candidate& c : candidates) {
    if (local_paired[c.local] || hosted_paired[c.hosted]) continue;
    local_paired[c.local] = hosted_paired[c.hosted] = true;
    const CallLeg& local = g.local_legs[c.local];
    CallLeg& merged = legs[c.hosted];
    if (!local.end_reason.empty()) merged.end_reason = local.end_reason;
    merged.has_recording = merged.has_recording || local.has_recording;
    for (const auto& path : local.recordings)
      if (std::find(merged.recordings.begin(), merged.recordings.end(), path) == merged.recordings.end())
        merged.recordings.push_back(path);
  }
  for (size_t i = 0; i < g.local_legs.size(); ++i)
    if (!local_paired[i]) legs.push_back(g.local_legs[i]);
  std::stable_sort(legs.begin(), legs.end(),
                   [](const CallLeg& a, const CallLeg& b) { return or_local_epoch(a.date) > or_local_epoch(b.date); });
  return legs;
}

}  // namespace

std::vector<CallLeg> call_legs(const RecentSummary& row) {
  if (!row.legs.empty()) return row.legs;
  CallLeg leg;
  leg.date = row.date;
  leg.type = row.type;
  leg.has_recording = row.has_recording;
  leg.recordings = row.recordings;
  return {leg};
}

MergedCallHistory merged_call_history(const std::vector<RecentSummary>& hosted, const HostedIdsByRow& hosted_ids,
                                      const UiSnapshot& snapshot) {
  const HostedProfileSummary* profile = merge_profile(snapshot);
  std::set<int64_t> profile_accounts;
  if (profile)
    for (const auto& a : snapshot.accounts)
      if (a.username == profile->extension) profile_accounts.insert(a.id);
  auto belongs = [&](const RecentSummary& row) {
    if (!profile) return false;
    if (row.profile_id != 0) return row.profile_id == profile->sip_profile_id;
    if (row.account_id != 0) return profile_accounts.count(row.account_id) > 0;
    return snapshot.accounts.size() == 1 && profile_accounts.size() == 1 && snapshot.hosted_profiles.size() == 1;
  };

  std::vector<std::string> order;
  std::map<std::string, HistoryGroup> groups;
  for (const RecentSummary& row : hosted) {
    const std::string identity = contact_identity(row.number);
    HistoryGroup g;
    g.row = row;
    if (auto it = hosted_ids.find(row.id); it != hosted_ids.end()) g.hosted_ids = it->second;
    g.hosted_count = row.count;
    g.hosted_legs = call_legs(row);
    if (!groups.count(identity)) order.push_back(identity);
    groups[identity] = std::move(g);
  }
  for (const RecentSummary& row : snapshot.recents) {
    if (!belongs(row)) continue;
    const std::string identity = contact_identity(row.number);
    if (identity.empty()) continue;
    auto it = groups.find(identity);
    if (it == groups.end()) {
      order.push_back(identity);
      it = groups.emplace(identity, HistoryGroup{}).first;
      it->second.row = row;
    }
    HistoryGroup& g = it->second;
    g.local_ids.push_back(row.id);
    g.local_count += row.count;
    const auto legs = call_legs(row);
    g.local_legs.insert(g.local_legs.end(), legs.begin(), legs.end());
    if (g.row.name.empty()) g.row = row;
  }

  MergedCallHistory result;
  int64_t next_id = 0;
  for (const std::string& identity : order) {
    const HistoryGroup& g = groups.at(identity);
    RecentSummary r;
    r.id = next_id++;
    r.name = g.row.name;
    r.number = g.row.number;
    r.avatar_url = g.row.avatar_url;
    r.account_id = g.row.account_id;
    r.profile_id = g.row.profile_id;
    r.line_label = g.row.line_label;
    r.legs = paired_legs(g);
    if (!r.legs.empty()) {
      r.date = r.legs.front().date;
      r.type = r.legs.front().type;
    }
    r.count = std::max({static_cast<int64_t>(r.legs.size()), g.hosted_count, g.local_count});
    r.has_missed = g.row.has_missed;
    for (const CallLeg& leg : r.legs) {
      r.has_missed = r.has_missed || leg.type == 2;
      r.has_recording = r.has_recording || leg.has_recording;
      for (const auto& path : leg.recordings)
        if (std::find(r.recordings.begin(), r.recordings.end(), path) == r.recordings.end()) r.recordings.push_back(path);
    }
    result.hosted_ids_by_row[r.id] = g.hosted_ids;
    result.local_ids_by_row[r.id] = g.local_ids;
    result.rows.push_back(std::move(r));
  }
  std::stable_sort(result.rows.begin(), result.rows.end(), [](const RecentSummary& a, const RecentSummary& b) {
    return or_local_epoch(a.date) > or_local_epoch(b.date);
  });
  return result;
}

std::string format_call_duration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t hours = seconds / 3600, minutes = (seconds % 3600) / 60, secs = seconds % 60;
  char text[48];
  if (hours == 0)
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(secs));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(secs));
  return text;
}

}  // namespace quillon::ui
