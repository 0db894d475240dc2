#pragma once

// The native end of "co.quillon/outlook": whether the Outlook companion is
// installed and switched on, its settings link, and the presence snapshot
// that the companion's socket serves.

#include <functional>
#include <memory>
#include <string>

#include "host/office_pipe_server.h"
#include "uikit/channel.h"

namespace quillon::host {

class OutlookChannel {
 public:
  struct Operations {
    std::function<bool()> companion_installed;  // a handler for "brevant-office-settings:"
    std::function<bool()> open_settings;        // opens that link
    std::function<bool()> integration_enabled;  // the "Brevant" switch: a DWORD of 1
  };

  // On the host thread, after the native end exists.
  OutlookChannel(uikit::NativeEnd& end, Operations operations = system_operations(),
                 OfficePipeServer::Options server = {});
  ~OutlookChannel();

  OfficePipeServer& server() { return server_; }

  static Operations system_operations();

 private:
  void handle(const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> result);

  Operations operations_;
  OfficePipeServer server_;
  std::unique_ptr<uikit::NativeChannel> channel_;
};

}  // namespace quillon::host
