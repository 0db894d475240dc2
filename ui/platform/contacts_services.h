#pragma once

// What the shell needs of the contacts and directories screens: their
// repositories as interfaces, filled in by those screens' own code.

#include <functional>
#include <optional>
#include <vector>

#include "ui/domain/ui_snapshot.h"
#include "ui/platform/async.h"

namespace quillon::ui {

// Remote phone books, synced while the application is resumed.
class RemotePhoneBookRepository {
 public:
  virtual ~RemotePhoneBookRepository() = default;
  virtual const std::vector<HostedContact>& contacts() const = 0;
  // A second start does nothing.
  virtual void start() = 0;
  virtual void stop() = 0;
  // Stops, forgets the remote state and deletes the disk cache.
  virtual void clear(Callback<Done> done) = 0;
};

// The portal's contact tabs.
class ContactTabRepository {
 public:
  virtual ~ContactTabRepository() = default;
  // Forgets the portal tabs and removes their stored preference keys.
  virtual void clear(Callback<Done> done) = 0;
};

// The active hosted profile's team directory.
class NativeHostedDirectoryRepository {
 public:
  virtual ~NativeHostedDirectoryRepository() = default;
  // Empty without a hosted profile; may fail.
  virtual void directory(bool refresh, Callback<std::vector<TeamMember>> done) = 0;
  // The profile's own member, or none.
  virtual void self(Callback<std::optional<TeamMember>> done) = 0;
  // POST "/presence/heartbeat" with the member token; nothing without a profile or token.
  virtual void heartbeat(Callback<Done> done) = 0;
  // The hosted branding, cached until a refresh.
  virtual void branding(bool refresh, Callback<std::optional<AppBranding>> done) = 0;
};

// The hosted server contacts, cached until a refresh.
class HostedServerContactsRepository {
 public:
  virtual ~HostedServerContactsRepository() = default;
  virtual void load(bool refresh, Callback<HostedContacts> done) = 0;
};

}  // namespace quillon::ui
