/*
 * Keeps attachments on disk and lets callers who want the same one share a single download. `get`
 * answers from the file or joins or creates a record in `downloads_`, `start` runs the downloader
 * into a ".part" file and renames it, and `finish` answers the listeners; `prune` then trims the
 * folder to its budget. Video stills lie beside their video and are shared in the same way through
 * `thumbnails_in_flight_`. Neither map has a lock, so the worker thread touches files alone and
 * returns through `post_to_ui` before the maps are used.
 */
#include "ui/messaging/attachments/message_attachment_cache.h"

#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <regex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/model/sip_attachment.h"
#include "ui/platform/async.h"

namespace quillon::ui {
namespace fs = std::filesystem;

namespace {

constexpr char kPart[] = ".part";
constexpr char kThumb[] = ".thumb-v3.jpg";
// Contains ".part" as well, so `prune` passes over an unfinished still just as it does an
// unfinished download.
constexpr char kThumbPart[] = ".thumb-v3.part.jpg";
// Leaves room for the longest suffix added to a name: 255 - 18 = 237 bytes, so the derived names
// still fit in 255.
constexpr size_t kNameBytes = 255 - (sizeof(kThumbPart) - 1);

// Missing paths, folders, read errors and empty files all give false, and `size` is then left as
// it was.
bool non_empty_file(const std::string& path, uintmax_t* size = nullptr) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const uintmax_t length = fs::file_size(path, ec);
  if (ec || length == 0) return false;
  if (size) *size = length;
  return true;
}

// The modification time serves as the time of last use, by which `prune` orders files. A failure
// is ignored, as it affects just that order.
void touch(const std::string& path) {
  std::error_code ec;
  fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
}

void remove_quietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// rename(2) replaces the target in one step.
bool replace_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

// Cuts UTF-8 text to at most `bytes` without splitting a code point.
std::string cut_utf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // `text[end]` is the first byte to be dropped. While it is a continuation byte the cut moves
  // back to the start of its character: "é" (C3 A9) cut to 1 byte becomes empty, not a lone C3.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string trim_blanks(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string strip_trailing_dots(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

// One generation at a time in the whole process.
std::mutex& thumbnail_queue() {
  // Created on first use and shared by all cache objects, not one per cache.
  static std::mutex queue;
  return queue;
}

}  // namespace

// One caller's share in a download, with the token that caller may cancel.
struct MessageAttachmentCache::Listener {
  std::shared_ptr<TransferCancellation> token;
  Progress progress;
  Done done;
};

// One running download per target path. Its own token is separate from those of the listeners, so
// one caller can leave without stopping the others.
struct MessageAttachmentCache::Download {
  std::shared_ptr<TransferCancellation> shared = TransferCancellation::make();
  std::vector<std::shared_ptr<Listener>> listeners;
  // Callers that arrived while a cancelled download was being torn down.
  std::vector<std::function<void()>> after_teardown;
};

MessageAttachmentCache::MessageAttachmentCache(std::string root, ThumbnailGenerator thumbnails)
    : root_(std::move(root)), thumbnails_(std::move(thumbnails)) {
  if (root_.empty()) {
    root_ = QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString() + "/message-media";
  }
}

MessageAttachmentCache::~MessageAttachmentCache() {
  alive_.reset();  // answers that arrive from now on find nobody
  // Moved out first, so that nothing set off by a cancel can alter the map during the loop.
  // Completions find `alive_` expired and return, so callers still waiting get no answer.
  const auto downloads = std::move(downloads_);
  for (const auto& [target, record] : downloads) record->shared->cancel();
}

// Makes a sender's file name usable as one path component: "a/b:c.pdf. " becomes "a_b_c.pdf. ",
// loses the blank and then the dot, and ends as "a_b_c.pdf".
std::string MessageAttachmentCache::safeFileName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
  }
  out = strip_trailing_dots(trim_blanks(out));
  if (out.size() > kNameBytes) {
    // Keep a short extension; cut the stem on a code point.
    const size_t dot = out.rfind('.');
    // An extension counts if it has at most 16 bytes with its dot and is not the whole name. A
    // 300-byte name ending in ".pdf" keeps 233 bytes of stem plus 4, 237 in all.
    const std::string ext = dot != std::string::npos && dot > 0 && out.size() - dot <= 16 ? out.substr(dot) : "";
    out = strip_trailing_dots(trim_blanks(cut_utf8(out.substr(0, out.size() - ext.size()), kNameBytes - ext.size()))) + ext;
  }
  // Windows device names are reserved with or without an extension: "con.txt" becomes
  // "attachment", while "console.txt" stays.
  static const std::regex kReserved(R"(^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\.|$))", std::regex::icase);
  if (out.empty() || std::regex_search(out, kReserved)) return "attachment";
  return out;
}

std::string MessageAttachmentCache::target(const std::string& scope, const MessageAttachment& a) const {
  // Hashing all four fields gives equal file names from different messages separate folders. The
  // JSON form keeps field borders apart, so "ab","c" and "a","bc" differ.
  const nlohmann::json key = nlohmann::json::array({scope, a.attachment_id, a.byte_size, a.content_type});
  // With `replace`, invalid UTF-8 in a field is substituted; the default handler would throw.
  const std::string folder =
      root_ + "/" + sha256_hex(key.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  std::error_code ec;
  // Creates the folder even for a mere lookup. An error is not reported here and shows up when the
  // file is written.
  fs::create_directories(folder, ec);
  return folder + "/" + safeFileName(a.filename);
}

void MessageAttachmentCache::get(const std::string& scope, const MessageAttachment& attachment, Downloader download,
                                 std::shared_ptr<TransferCancellation> token, Progress progress, Done done) {
  if (token->cancelled()) return done(transfer_cancelled_error());
  const std::string path = target(scope, attachment);
  uintmax_t length = 0;
  // With an unknown size any non-empty file will do. Otherwise 900 bytes on disk for an attachment
  // of 1000 count as a miss and are downloaded again.
  if (non_empty_file(path, &length) &&
      (attachment.byte_size < 1 || static_cast<uintmax_t>(attachment.byte_size) == length)) {
    touch(path);
    if (progress) progress(1.0);
    return done(path);
  }
  auto found = downloads_.find(path);
  // A cancelled record stays in the map until its downloader has reported back. Joining it would
  // just yield its cancellation, and starting beside it would put two writers on one ".part" file.
  if (found != downloads_.end() && found->second->shared->cancelled()) {
    // Wait for the torn-down download, then start afresh.
    found->second->after_teardown.push_back([this, alive = std::weak_ptr<bool>(alive_), scope, attachment, download,
                                             token, progress, done] {
      if (alive.expired()) return;
      if (token->cancelled()) return done(transfer_cancelled_error());
      get(scope, attachment, download, token, progress, done);
    });
    return;
  }
  std::shared_ptr<Download> record;
  const bool fresh = found == downloads_.end();
  if (fresh) {
    record = std::make_shared<Download>();
    downloads_[path] = record;
  } else {
    record = found->second;
  }
  auto listener = std::make_shared<Listener>(Listener{token, std::move(progress), std::move(done)});
  record->listeners.push_back(listener);
  // Weak pointers, because the listener holds the token and the token holds this hook.
  token->set_abort([weak_record = std::weak_ptr<Download>(record), weak_listener = std::weak_ptr<Listener>(listener)] {
    auto record = weak_record.lock();
    auto listener = weak_listener.lock();
    if (!record || !listener) return;
    auto& list = record->listeners;
    const auto at = std::find(list.begin(), list.end(), listener);
    if (at == list.end()) return;
    list.erase(at);
    // A caller that gives up is answered at once; the last one stops the download.
    listener->token->set_abort({});
    // Posted, so the caller's `done` does not run inside its own cancel call.
    post_to_ui([done = listener->done] { done(transfer_cancelled_error()); });
    if (list.empty()) record->shared->cancel();
  });
  // Comes after the listener is registered: a downloader may finish before it returns, and
  // `finish` answers those on the list.
  if (fresh) start(path, record, std::move(download));
}

void MessageAttachmentCache::start(const std::string& path, const std::shared_ptr<Download>& record,
                                   Downloader download) {
  const std::string part = path + kPart;
  std::weak_ptr<Download> weak = record;
  // Holds the record weakly, so a downloader that keeps the progress function does not keep the
  // record alive.
  Progress fan_out = [weak](double value) {
    auto record = weak.lock();
    if (!record) return;
    const auto listeners = record->listeners;  // a listener may leave while being told
    for (const auto& l : listeners) {
      if (l->progress) l->progress(value);
    }
  };
  download(part, record->shared, std::move(fan_out),
           [this, alive = std::weak_ptr<bool>(alive_), path, part, record](Status status) {
             if (alive.expired()) return;
             std::optional<AppError> error;
             if (!status.ok()) error = status.error();
             // A download that succeeds after its last listener left still counts as cancelled and
             // is not stored.
             if (!error && record->shared->cancelled()) error = transfer_cancelled_error();
             if (!error && !replace_file(part, path)) {
               error = AppError::of(AppError::Kind::kFormat, "The attachment could not be stored.");
             }
             // After a successful rename there is nothing left to remove; in the other cases this
             // clears the partial file.
             remove_quietly(part);
             if (!error) {
               post_to_ui([this, alive = std::weak_ptr<bool>(alive_), path] {
                 if (!alive.expired()) prune(path);
               });
             }
             finish(path, record, error ? Result<std::string>(*error) : Result<std::string>(path));
           });
}

void MessageAttachmentCache::finish(const std::string& path, const std::shared_ptr<Download>& record,
                                    Result<std::string> outcome) {
  // Erased before anyone is answered, so a `done` that calls `get` again does not join a finished
  // record. The identity test spares a newer record under the same path.
  if (auto it = downloads_.find(path); it != downloads_.end() && it->second == record) downloads_.erase(it);
  // Taken out of the record, since a callback may change the list while it is walked.
  const auto listeners = std::move(record->listeners);
  record->listeners.clear();
  for (const auto& l : listeners) {
    // The hook has no purpose once the answer is on its way.
    l->token->set_abort({});
    if (l->token->cancelled()) {
      l->done(transfer_cancelled_error());
    } else if (outcome.ok()) {
      if (l->progress) l->progress(1.0);
      l->done(outcome.value());
    } else {
      l->done(outcome.error());
    }
  }
  const auto waiting = std::move(record->after_teardown);
  // The path is free again by now: the first to resume can start a new download and the others
  // join it.
  for (const auto& resume : waiting) resume();
}

// Deletes the oldest files until the total fits. With a budget of 100 and files of 60, 50 and 30
// from oldest to newest, removing the first leaves 80 and the loop stops.
void MessageAttachmentCache::prune(const std::string& stored) const {
  const fs::path folder = fs::path(stored).parent_path();
  const fs::path root = folder.parent_path();
  struct Entry {
    fs::path path;
    uintmax_t size;
    fs::file_time_type modified;
  };
  std::vector<Entry> files;
  uintmax_t total = 0;
  try {
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file() || it->is_symlink()) continue;
      const std::string name = it->path().string();
      if (name.find(kPart) != std::string::npos) continue;
      files.push_back({it->path(), it->file_size(), it->last_write_time()});
      total += files.back().size;
    }
  } catch (const fs::filesystem_error&) {
    // A walk that fails midway gives an incomplete list, so nothing is deleted this time.
    return;
  }
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
  for (const auto& file : files) {
    if (total <= static_cast<uintmax_t>(kBudgetBytes)) break;
    // The folder of the file just stored is spared even if that leaves the total above the budget.
    if (file.path.parent_path() == folder) continue;
    const std::string name = file.path.string();
    // Matching by prefix also protects files derived from a busy path: work on "clip.mp4" covers
    // "clip.mp4.thumb-v3.jpg".
    const auto busy = [&](const std::string& prefix) { return name.rfind(prefix, 0) == 0; };
    if (std::any_of(downloads_.begin(), downloads_.end(), [&](const auto& d) { return busy(d.first); }) ||
        std::any_of(thumbnails_in_flight_.begin(), thumbnails_in_flight_.end(),
                    [&](const auto& t) { return busy(t.first); })) {
      continue;
    }
    std::error_code ec;
    if (fs::remove(file.path, ec) && !ec) total -= file.size;
  }
}

void MessageAttachmentCache::videoThumbnail(const std::string& video,
                                            std::function<void(std::optional<std::string>)> done) {
  const std::string thumb = video + kThumb;
  if (non_empty_file(thumb)) return done(thumb);
  auto& waiting = thumbnails_in_flight_[video];
  waiting.push_back(std::move(done));
  // The first caller starts the work; later ones just wait in the list for its result.
  if (waiting.size() > 1) return;
  if (!thumbnails_) {
    post_to_ui([this, alive = std::weak_ptr<bool>(alive_), video] {
      if (alive.expired()) return;
      // Taken out and erased before the callbacks run, so one of them may ask for the same video
      // again.
      auto callbacks = std::move(thumbnails_in_flight_[video]);
      thumbnails_in_flight_.erase(video);
      for (auto& cb : callbacks) cb(std::nullopt);
    });
    return;
  }
  const std::string part = video + kThumbPart;
  // A copy, because the cache may be destroyed while the worker is still decoding.
  auto generator = thumbnails_;
  // The decode runs off the UI thread; the answer comes back to it.
  (void)QtConcurrent::run([this, alive = std::weak_ptr<bool>(alive_), generator, video, part, thumb] {
    bool made = false;
    {
      std::lock_guard queue(thumbnail_queue());
      // Each step runs if the one before succeeded, so the final name is given to a complete,
      // non-empty picture and a failed attempt leaves no still behind.
      made = generator(video, part) && non_empty_file(part) && replace_file(part, thumb);
      remove_quietly(part);
    }
    post_to_ui([this, alive, video, result = made ? std::optional<std::string>(thumb) : std::nullopt] {
      // `this` may be gone by now, so it is not used before this test.
      if (alive.expired()) return;
      auto callbacks = std::move(thumbnails_in_flight_[video]);
      thumbnails_in_flight_.erase(video);
      for (auto& cb : callbacks) cb(result);
    });
  });
}

// Looks up an existing still without generating one, and marks it as used so that `prune` keeps it
// longer.
std::optional<std::string> MessageAttachmentCache::cachedVideoThumbnail(const std::string& scope,
                                                                        const MessageAttachment& attachment) {
  const std::string thumb = target(scope, attachment) + kThumb;
  if (!non_empty_file(thumb)) return std::nullopt;
  touch(thumb);
  return thumb;
}

}  // namespace quillon::ui
