#include "host/network_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quillon::host {

int open_route_change_socket() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

NetworkWatch::NetworkWatch(int fd, std::shared_ptr<uikit::Messenger::ChangeCounter> counter)
    : fd_(fd), counter_(std::move(counter)) {
  if (fd_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });
}

NetworkWatch::~NetworkWatch() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void NetworkWatch::drain() {
  // What changed does not matter, only that something did. A full receive
  // queue (ENOBUFS) lost notices: that is a change too.
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS)) {
      // Closed or broken for good: no notice will come again.
      failed_ = true;
      notifier_->setEnabled(false);
    }
    break;
  }
  counter_->fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace quillon::host
