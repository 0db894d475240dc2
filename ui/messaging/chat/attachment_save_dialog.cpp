#include "ui/messaging/chat/attachment_save_dialog.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace quillon::ui {

void PathAttachmentSaveDialog::save(const std::string& title, const std::string& suggested_name,
                                    const std::string& source_path, std::function<void(Result<bool>)> done) {
  choose_(title, suggested_name, [source_path, done = std::move(done)](std::optional<std::string> target) {
    if (!target) return done(false);
    namespace fs = std::filesystem;
    // A short name beside the target: the chosen name may already fill
    // the 255 bytes a name holds. Copies run one at a time on the UI thread.
    const std::string part =
        (fs::path(*target).parent_path() / (".attachment-" + std::to_string(::getpid()) + ".part")).string();
    std::error_code error;
    fs::copy_file(source_path, part, fs::copy_options::overwrite_existing, error);
    if (!error && std::rename(part.c_str(), target->c_str()) != 0) error = std::error_code(errno, std::generic_category());
    if (error) {
      fs::remove(part, error);
      return done(AppError::of(AppError::Kind::kOther, "The attachment could not be written."));
    }
    done(true);
  });
}

}  // namespace quillon::ui
