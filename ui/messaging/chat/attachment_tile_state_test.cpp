/*
 * Checks the save run, the tile state, the viewer state and the path-based save dialog without a
 * network or a real file picker. `HeldStore` keeps each download's callbacks so that a test
 * decides when progress and results arrive, including after the object under test is destroyed.
 * `ScriptedSaveDialog` records what it was asked and gives a preset answer. The last test works on
 * real files in a temporary directory.
 */
#include "ui/messaging/chat/attachment_tile_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/chat/attachment_save_dialog.h"

namespace quillon::ui {
namespace {

// A store whose downloads and previews wait for the test to answer them.
class HeldStore : public AttachmentPreviewRepository {
 public:
  // One request as the store received it. Calling `progress` or `done` plays the store's part, and
  // `token` shows whether the caller withdrew.
  struct Download {
    std::string id;
    std::shared_ptr<TransferCancellation> token;
    Progress progress;
    std::function<void(Result<std::string>)> done;
  };
  std::vector<Download> downloads;
  int previews = 0;

  void downloadAttachment(const MessageAttachment& a, std::shared_ptr<TransferCancellation> token, Progress progress,
                          std::function<void(Result<std::string>)> done) override {
    downloads.push_back({a.attachment_id, std::move(token), std::move(progress), std::move(done)});
  }
  // Unlike downloads, previews are answered before the call returns, so a test can count them and
  // read the path straight after constructing a tile.
  void attachmentPreview(const MessageAttachment&, std::shared_ptr<TransferCancellation>,
                         std::function<void(Result<std::optional<std::string>>)> done) override {
    ++previews;
    done(std::optional<std::string>("/cache/preview.jpg"));
  }
  // Required by the interface; no test here sends anything.
  void sendAttachments(const std::string&, const std::string&, const std::vector<AttachmentDraft>&,
                       std::shared_ptr<TransferCancellation>, Progress,
                       std::function<void(Result<MessageEntry>)>) override {}
};

class ScriptedSaveDialog : public AttachmentSaveDialog {
 public:
  std::vector<std::string> asked;  // title | name | path
  // While this is empty the dialog records the request but does not answer, which leaves the save
  // running.
  std::optional<Result<bool>> answer;
  void save(const std::string& title, const std::string& name, const std::string& path,
            std::function<void(Result<bool>)> done) override {
    asked.push_back(title + "|" + name + "|" + path);
    if (answer) done(*answer);
  }
};

// The identifier, name and size stay the same whatever the type, so two calls give equal but
// separate records.
std::shared_ptr<const MessageAttachment> file(const char* type = "application/pdf") {
  return std::make_shared<MessageAttachment>("att-1", "report.pdf", type, 2048);
}

AppError cancelled() { return transfer_cancelled_error(); }

TEST(AttachmentSaveRun, DownloadsThenAsksAndSaysHowItEnded) {
  // `download` is what the store answers, `dialog` what the user's choice leads to, and `notes`
  // what the user is told. An empty `dialog` marks the rows where the download fails and the
  // dialog must not open.
  struct Case {
    std::optional<Result<std::string>> download;
    std::optional<Result<bool>> dialog;
    std::vector<std::string> notes;
  } const kCases[] = {
      {Result<std::string>(std::string("/cache/report.pdf")), Result<bool>(true), {"Attachment saved"}},
      {Result<std::string>(std::string("/cache/report.pdf")), Result<bool>(false), {}},
      {Result<std::string>(std::string("/cache/report.pdf")),
       Result<bool>(AppError::of(AppError::Kind::kOther, "disk full")), {"Unable to save attachment"}},
      {Result<std::string>(AppError::of(AppError::Kind::kHttp, "500")), std::nullopt, {"Unable to save attachment"}},
      {Result<std::string>(cancelled()), std::nullopt, {}},
  };
  for (const auto& c : kCases) {
    HeldStore store;
    ScriptedSaveDialog dialog;
    dialog.answer = c.dialog;
    std::vector<std::string> notes;
    int changes = 0;
    // `notes` is declared before the run because the run holds a reference to it and is destroyed
    // first.
    AttachmentSaveRun run(&store, &dialog, [&](const std::string& n) { notes.push_back(n); }, [&] { ++changes; });
    run.start(*file());
    run.start(*file());  // busy: ignored
    ASSERT_EQ(store.downloads.size(), 1u);
    EXPECT_TRUE(run.busy());
    store.downloads[0].progress(0.46);
    EXPECT_DOUBLE_EQ(run.progress(), 0.46);
    store.downloads[0].done(*c.download);
    EXPECT_FALSE(run.busy());
    EXPECT_EQ(notes, c.notes);
    // The suggested name here is the attachment's own file name, since no local path was passed to
    // `start`.
    if (c.dialog) EXPECT_EQ(dialog.asked, (std::vector<std::string>{"Save attachment|report.pdf|/cache/report.pdf"}));
    else EXPECT_TRUE(dialog.asked.empty());
  }
}

TEST(AttachmentSaveRun, GoingAwayCancelsTheDownloadAndLateAnswersChangeNothing) {
  HeldStore store;
  ScriptedSaveDialog dialog;
  std::vector<std::string> notes;
  // The null `changed` callback also shows that a run works without a listener.
  auto run = std::make_unique<AttachmentSaveRun>(&store, &dialog, [&](const std::string& n) { notes.push_back(n); },
                                                 nullptr);
  run->start(*file());
  // Holding the record lets the test answer after the run has been destroyed, as a slow store
  // would.
  auto held = store.downloads.at(0);
  run.reset();
  EXPECT_TRUE(held.token->cancelled());
  held.progress(0.5);
  held.done(std::string("/cache/report.pdf"));
  EXPECT_TRUE(notes.empty());
  EXPECT_TRUE(dialog.asked.empty());
}

TEST(MessageAttachmentTileState, PreviewsMediaOnlyAndReloadsForAnotherAttachmentOrStore) {
  HeldStore store, other;
  // This timer drops its callback, so nothing the loader schedules can add to the preview counts.
  const auto timer = [](std::chrono::milliseconds, std::function<void()>) {};
  // A PDF asks for no preview and does not open the viewer, whereas the photo below does both.
  MessageAttachmentTileState pdf(file(), &store, timer, nullptr, nullptr, nullptr);
  EXPECT_EQ(store.previews, 0);
  EXPECT_FALSE(pdf.opensViewer());

  MessageAttachmentTileState photo(file("image/jpeg"), &store, timer, nullptr, nullptr, nullptr);
  EXPECT_EQ(store.previews, 1);
  EXPECT_EQ(photo.preview().path(), std::optional<std::string>("/cache/preview.jpg"));
  EXPECT_TRUE(photo.opensViewer());
  photo.setAttachment(file("image/jpeg"), &store);  // same id and size
  EXPECT_EQ(store.previews, 1);
  // The attachment is equal to the one shown, so only the change of store can cause this load.
  photo.setAttachment(file("image/jpeg"), &other);
  EXPECT_EQ(other.previews, 1);
  photo.setAttachment(std::make_shared<MessageAttachment>("att-2", "b.jpg", "image/jpeg", 1), &other);
  EXPECT_EQ(other.previews, 2);
  photo.viewerClosed();  // not pending: nothing
  EXPECT_EQ(other.previews, 2);
}

TEST(AttachmentViewerState, DownloadsShowsProgressAndFailsWithTheRightText) {
  HeldStore store;
  ScriptedSaveDialog dialog;
  dialog.answer = Result<bool>(true);
  std::vector<std::string> notes;
  AttachmentViewerState viewer(file("video/mp4"), &store, &dialog,
                               [&](const std::string& n) { notes.push_back(n); }, nullptr);
  EXPECT_EQ(viewer.title(), "Video");
  viewer.load();
  EXPECT_EQ(viewer.progressText(), "Downloading 0%");
  EXPECT_FALSE(viewer.canSave());
  // 0.455 is 45.5 percent, which the text shows rounded up to 46.
  store.downloads.at(0).progress(0.455);
  EXPECT_EQ(viewer.progressText(), "Downloading 46%");
  store.downloads.at(0).done(std::string("/cache/att-1/clip.mp4"));
  EXPECT_EQ(viewer.localPath(), std::optional<std::string>("/cache/att-1/clip.mp4"));
  EXPECT_TRUE(viewer.canSave());
  viewer.playbackFailed();
  EXPECT_EQ(viewer.error(), "Unable to play this file. You can save it instead.");
  viewer.save();  // the error leaves saving usable; the cached name is suggested
  EXPECT_EQ(dialog.asked, (std::vector<std::string>{"Save attachment|clip.mp4|/cache/att-1/clip.mp4"}));
  EXPECT_EQ(notes, (std::vector<std::string>{"Attachment saved"}));
  // Still one download: the save used the file the viewer already had.
  EXPECT_EQ(store.downloads.size(), 1u);

  viewer.load();  // the retry: afresh
  EXPECT_TRUE(viewer.error().empty());
  EXPECT_FALSE(viewer.localPath());
  // Each `load` adds a record to the store, so index 1 is the first retry and index 2 the second.
  store.downloads.at(1).done(AppError::of(AppError::Kind::kNetwork, "reset"));
  EXPECT_EQ(viewer.error(), "Unable to open attachment. Please retry.");
  viewer.load();
  store.downloads.at(2).done(cancelled());
  EXPECT_TRUE(viewer.error().empty());  // a cancel is never shown

  // The title depends on the content type alone, so these viewers need no load. The audio one
  // falls back to the file name.
  EXPECT_EQ(AttachmentViewerState(file("image/png"), &store, nullptr, nullptr, nullptr).title(), "Photo");
  EXPECT_EQ(AttachmentViewerState(file("audio/ogg"), &store, nullptr, nullptr, nullptr).title(), "report.pdf");
}

TEST(AttachmentViewerState, ClosingWithdrawsTheDownload) {
  HeldStore store;
  // No dialog or callbacks are given; this test only needs the token and a late answer.
  auto viewer = std::make_unique<AttachmentViewerState>(file("video/mp4"), &store, nullptr, nullptr, nullptr);
  viewer->load();
  auto held = store.downloads.at(0);
  viewer.reset();
  EXPECT_TRUE(held.token->cancelled());
  held.done(std::string("/cache/x"));  // after close: nothing to touch
}

TEST(PathAttachmentSaveDialog, CopiesToTheChosenPlaceOrSaysWhyNot) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that overlap on one machine out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("save-dialog-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string source = (dir / "cached.pdf").string();
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // dialog copies it.
  std::ofstream(source) << "new";
  const std::string kept = (dir / "kept.pdf").string();
  std::ofstream(kept) << "old";
  // `chosen` is the picker's answer. Cancelling counts as a success that saved nothing (ok, value
  // false), while a missing folder is an error.
  struct Case {
    std::optional<std::string> chosen;
    bool ok;
    bool saved;
  } const kCases[] = {
      {kept, true, true},                                      // replaced whole
      {std::nullopt, true, false},                             // cancelled
      {(dir / "missing" / "x.pdf").string(), false, false},    // no such folder
      {(dir / (std::string(251, 'l') + ".pdf")).string(), true, true},  // a name of 255 bytes
  };
  for (const auto& c : kCases) {
    std::vector<std::string> asked;
    PathAttachmentSaveDialog dialog([&](const std::string& title, const std::string& name, auto choose) {
      asked.push_back(title + "|" + name);
      choose(c.chosen);
    });
    // Empty until the dialog answers, so the assertion below catches a missing answer before the
    // value is read.
    std::optional<Result<bool>> out;
    dialog.save("Save attachment", "report.pdf", source, [&](Result<bool> r) { out.emplace(std::move(r)); });
    ASSERT_TRUE(out);
    EXPECT_EQ(asked, (std::vector<std::string>{"Save attachment|report.pdf"}));
    EXPECT_EQ(out->ok(), c.ok);
    if (c.ok) EXPECT_EQ(out->value(), c.saved);
    if (c.chosen && c.saved) {
      std::stringstream text;
      text << std::ifstream(*c.chosen).rdbuf();
      // For the existing file this shows that "old" was replaced by "new".
      EXPECT_EQ(text.str(), "new") << *c.chosen;
    }
  }
  // No copy is left half-written beside them.
  std::vector<std::string> names;
  // Directory order is unspecified, hence the sort. Comparing the full list also shows that the
  // failed case left nothing behind.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cached.pdf", "kept.pdf", std::string(251, 'l') + ".pdf"}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon::ui
