#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui/domain/ui_snapshot.h"

namespace quillon::ui {

// Merges call-history rows (document order) into rows per account, profile
// and address, newest group first. Writes one entry of `recent_ids` per
// grouped row.
std::vector<RecentSummary> group_recents(const std::vector<RecentSummary>& rows, RecentIds* recent_ids);

}  // namespace quillon::ui

namespace quillon::ui {

// Hosted row id -> the portal's record ids ("cdrId") behind it.
using HostedIdsByRow = std::map<int64_t, std::vector<std::string>>;

// The hosted call history joined with the local calls of the hosted
// extension: one row per contact, ids 0, 1, 2 ..., newest first.
struct MergedCallHistory {
  std::vector<RecentSummary> rows;
  HostedIdsByRow hosted_ids_by_row;
  RecentIds local_ids_by_row;  // merged row id -> grouped local row ids
};

// Pairs each hosted call with at most one local call of the same type that
// ended within 5 s of it (within a minute after an unanswered one).
MergedCallHistory merged_call_history(const std::vector<RecentSummary>& hosted, const HostedIdsByRow& hosted_ids,
                                      const UiSnapshot& snapshot);

// A row's legs, or one leg made from the row when it has none.
std::vector<CallLeg> call_legs(const RecentSummary& row);

// "m:ss" under an hour, "h:mm:ss" from one hour.
std::string format_call_duration(int64_t seconds);

}  // namespace quillon::ui
