#pragma once

#include <vector>

#include "ui/domain/ui_snapshot.h"

namespace quillon::ui {

// Merges call-history rows (document order) into rows per account, profile
// and address, newest group first. Writes one entry of `recent_ids` per
// grouped row.
std::vector<RecentSummary> group_recents(const std::vector<RecentSummary>& rows, RecentIds* recent_ids);

}  // namespace quillon::ui
