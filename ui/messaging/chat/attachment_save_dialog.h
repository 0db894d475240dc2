#pragma once

// The save dialog of tiles and viewers over the platform's save-file dialog:
// the chosen place gets a copy of the downloaded file, written beside it
// first and then renamed over it, so an old file there is never half replaced.

#include <functional>
#include <optional>
#include <string>

#include "ui/messaging/chat/attachment_tile_state.h"

namespace quillon::ui {

class PathAttachmentSaveDialog : public AttachmentSaveDialog {
 public:
  // Title and suggested name in; the chosen path, or none when cancelled.
  using Choose = std::function<void(const std::string& title, const std::string& suggested_name,
                                    std::function<void(std::optional<std::string>)>)>;
  explicit PathAttachmentSaveDialog(Choose choose) : choose_(std::move(choose)) {}

  void save(const std::string& title, const std::string& suggested_name, const std::string& source_path,
            std::function<void(Result<bool>)> done) override;

 private:
  Choose choose_;
};

}  // namespace quillon::ui
