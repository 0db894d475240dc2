#pragma once

// Folding the portal's duplicate server contacts into one row per person:
// the same name with the same e-mail address, or, without an address, the
// same name with the same phone numbers.

#include <string>
#include <utility>
#include <vector>

#include "ui/domain/ui_snapshot.h"

namespace quillon::ui {

struct CloudContact {
  HostedContact contact;             // the one member, or the merged record
  std::vector<std::string> ids;      // every member's id, ascending
  friend bool operator==(const CloudContact&, const CloudContact&) = default;
};

// The key under which two numbers are the same: e-mail and web addresses by
// type and text, phone numbers without their blanks, dots, hyphens and
// parentheses, anything else trimmed.
std::string cloud_number_key(const HostedContactNumber& number);

// The portal's own contacts (no Microsoft or Google ones) merged per person,
// in the order each person first appears; a repeated id counts once.
std::vector<CloudContact> mergeCloudContacts(const std::vector<HostedContact>& contacts);
// The same within each portal group, groups in the order they first appear.
std::vector<std::pair<std::string, std::vector<CloudContact>>> groupCloudContacts(
    const std::vector<HostedContact>& contacts);

}  // namespace quillon::ui
