#pragma once

// What the shell and the container need of the contacts and directories
// repositories, as interfaces; the repositories beside this file fill them.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/domain/ui_snapshot.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

template <class T>
using ResultCallback = std::function<void(Result<T>)>;

// Remote phone books, synced while the application is resumed.
class RemotePhoneBookRepository {
 public:
  virtual ~RemotePhoneBookRepository() = default;
  // The merged contacts published last.
  virtual const std::vector<HostedContact>& contacts() const = 0;
  // A second start does nothing.
  virtual void start() = 0;
  virtual void stop() = 0;
  // Stops, forgets the remote state and deletes the disk cache.
  virtual void clear(ResultCallback<Ok> done) = 0;
};

// The portal's contact tabs.
class ContactTabRepository {
 public:
  virtual ~ContactTabRepository() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  // Forgets the portal tabs and removes their stored preference keys.
  virtual void clear(ResultCallback<Ok> done) = 0;
};

// The active hosted profile's team directory.
class NativeHostedDirectoryRepository {
 public:
  virtual ~NativeHostedDirectoryRepository() = default;
  // The members without the user; empty without a hosted profile; may fail.
  virtual void directory(bool refresh, ResultCallback<std::vector<TeamMember>> done) = 0;
  // The profile's own member (made from the profile, "offline", when the
  // directory does not list it), or none without a hosted profile.
  virtual void self(ResultCallback<std::optional<TeamMember>> done) = 0;
  // POST "/presence/heartbeat" with the member token; nothing without a profile or token.
  virtual void heartbeat(ResultCallback<Ok> done) = 0;
  virtual void setAvailability(const std::string& status, ResultCallback<Ok> done) = 0;
  // The hosted or portal branding, cached until a refresh.
  virtual void branding(bool refresh, ResultCallback<std::optional<AppBranding>> done) = 0;
};

// The hosted server contacts, cached until a refresh.
class HostedServerContactsRepository {
 public:
  virtual ~HostedServerContactsRepository() = default;
  virtual void load(bool refresh, ResultCallback<HostedContacts> done) = 0;
  // Keeps the user's own favourite mark for a contact on this computer.
  virtual void setFavorite(const std::string& contact_id, bool favorite, ResultCallback<Ok> done) = 0;
};

}  // namespace quillon::ui
