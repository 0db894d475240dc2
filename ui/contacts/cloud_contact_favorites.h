#pragma once

// The favorite switch of a merged server contact: it sets the mark of every
// member, in id order.

#include <string>
#include <vector>

#include "ui/domain/cloud_contacts.h"
#include "ui/platform/contacts_services.h"

namespace quillon::ui {

class CloudContactFavorites {
 public:
  CloudContactFavorites(HostedServerContactsRepository& repository, std::vector<std::string> ids)
      : repository_(repository), ids_(std::move(ids)) {}
  CloudContactFavorites(HostedServerContactsRepository& repository, const CloudContact& contact)
      : CloudContactFavorites(repository, contact.ids) {}

  // The id given is ignored. The first failure ends the walk and is the
  // result; members done before it keep their new mark.
  void setFavorite(const std::string& contact_id, bool favorite, ResultCallback<Ok> done) const;

 private:
  HostedServerContactsRepository& repository_;
  std::vector<std::string> ids_;
};

}  // namespace quillon::ui
