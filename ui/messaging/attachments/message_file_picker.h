#pragma once

// Turns the user's file choice into drafts: at most 10 files of at most
// 50 MiB each, a readable copy when the platform gives no local path, and the
// content type from the name and the first 32 bytes.

#include <QIODevice>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/messaging/model/messaging_records.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

enum class MessageFileKind { images, videos, files };

// One file as the platform's dialog hands it over.
struct PickedFile {
  std::string name;
  std::optional<std::string> local_path;
  int64_t length = 0;
  // The content, for files without a local path.
  std::function<std::unique_ptr<QIODevice>()> open;
};

class MessageFileDialog {
 public:
  virtual ~MessageFileDialog() = default;
  // Several files; an empty list when the user cancelled.
  virtual void choose(MessageFileKind kind, const std::string& title,
                      std::function<void(std::vector<PickedFile>)> done) = 0;
};

class MessageFilePicker {
 public:
  // temp_root: where "message-pick-" folders go; empty for the system's.
  explicit MessageFilePicker(MessageFileDialog& dialog, std::string temp_root = {});

  void pick(MessageFileKind kind, std::function<void(Result<std::vector<AttachmentDraft>>)> done);

 private:
  Result<AttachmentDraft> draft(const PickedFile& file) const;

  MessageFileDialog& dialog_;
  std::string temp_root_;
};

}  // namespace quillon::ui
