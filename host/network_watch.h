#pragma once

// The kernel's notices of link, address and route changes, as a change
// counter for the UI's networkPath requests: while it stands still the path
// cannot have changed, and the UI's end answers from its last reply.

#include <QObject>
#include <QSocketNotifier>

#include <memory>

#include "uikit/messenger.h"

namespace quillon::host {

// An rtnetlink socket subscribed to link, address and route changes (IPv4
// and IPv6), not blocking; -1 when the system gives none.
int open_route_change_socket();

class NetworkWatch {
 public:
  // Owns fd, readable whenever something changed; with -1 it watches
  // nothing.
  NetworkWatch(int fd, std::shared_ptr<uikit::Messenger::ChangeCounter> counter);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  // Whether a change would move the counter: a socket that failed for good
  // (or none at all) cannot tell, and every reply must be asked for again.
  bool vouches() const { return fd_ >= 0 && !failed_; }

 private:
  void drain();

  int fd_;
  bool failed_ = false;
  std::shared_ptr<uikit::Messenger::ChangeCounter> counter_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quillon::host
