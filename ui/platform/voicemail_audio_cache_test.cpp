/*
 * Drives VoicemailAudioCache against a local FakeHostedPortal and checks the returned paths, the
 * files on disk and the portal's request log. The fixture makes a short tone with sox, serves it
 * on routes that answer well, slowly or badly, and builds the cache in a temporary folder with the
 * portal's TLS configuration. fetch waits for one result, while asked_ and gets count address
 * lookups and HTTP requests; together they tell a cached answer from a new download.
 */
#include "ui/platform/voicemail_audio_cache.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "ui/platform/clear_reset_local_caches.h"
#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;

class VoicemailAudioCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString wav = dir_.filePath("tone.wav");
    // sox has to be installed: execute returns a negative value when the program cannot start, and
    // the failed assertion keeps the test body from running.
    ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "8000", "-c", "1", wav, "synth", "0.2", "sine", "440"}), 0);
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    wav_ = file.readAll();
    ASSERT_GT(wav_.size(), 0);
    const std::string hex = wav_.toHex().toStdString();
    // The two oversized bodies are 52428801 bytes, one past the limit. The flaky route answers 404
    // first and the audio second.
    ASSERT_TRUE(portal_.start({
        {"GET /audio/ok", {{"body_hex", hex}, {"content_type", "audio/wav"}}},
        {"GET /audio/slow", {{"body_hex", hex}, {"delay_ms", 300}}},
        {"GET /audio/404", {{"status", 404}}},
        {"GET /audio/302", {{"status", 302}, {"headers", {{"location", "/audio/ok"}}}}},
        {"GET /audio/big", {{"body_size", kVoicemailAudioSizeLimit + 1}}},
        {"GET /audio/growing", {{"body_size", kVoicemailAudioSizeLimit + 1}, {"no_length", true}}},
        {"GET /audio/cut", {{"body_hex", hex}, {"drop_after", 10}}},
        {"GET /audio/flaky", {{"sequence", json::array({{{"status", 404}}, {{"body_hex", hex}}})}}},
    }));
    VoicemailAudioCache::Options options;
    options.tls = portal_.tls();
    cache_ = std::make_unique<VoicemailAudioCache>(cache_dir(), options);
  }
  std::string cache_dir() const { return dir_.filePath("cache").toStdString(); }
  std::string url(const std::string& route) const { return portal_.base_url() + "/audio/" + route; }
  // An address provider that counts its calls.
  VoicemailAudioCache::AddressProvider address(const std::string& text) {
    return [this, text](ResultCallback<std::string> done) {
      ++asked_;
      done(text);
    };
  }
  // localFile may call back before it returns, as for a cached file, or later from the download;
  // out takes the result either way. If nothing arrives in time, the caller gets a failed Result.
  Result<std::string> fetch(const std::string& id, const std::string& address_text) {
    std::optional<Result<std::string>> out;
    cache_->localFile(id, address(address_text), [&](Result<std::string> r) { out.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
    return out ? *out : Result<std::string>(AppError{});
  }
  // Partial files would be listed here too, so an empty list also shows that a failed download
  // left none behind.
  QStringList files() const { return QDir(QString::fromStdString(cache_->folder())).entryList(QDir::Files); }
  int gets(const std::string& route) const {
    int n = 0;
    for (const auto& r : portal_.requests()) n += r["path"] == "/audio/" + route;
    return n;
  }

  QTemporaryDir dir_;
  QByteArray wav_;
  testing::FakeHostedPortal portal_;
  // Declared after dir_ and portal_, the cache is destroyed before them, while its folder and
  // server still exist.
  std::unique_ptr<VoicemailAudioCache> cache_;
  int asked_ = 0;
};

TEST_F(VoicemailAudioCacheTest, DownloadsOnceAndServesTheCopyAfter) {
  const auto first = fetch("v1", url("ok"));
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first.value(), cache_->folder() + "/vm-v1.wav");
  QFile file(QString::fromStdString(first.value()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), wav_);
  // The temporary file is created for its owner alone and the rename keeps its mode, so the
  // finished copy has no group or other read access.
  EXPECT_EQ(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
  EXPECT_EQ(files(), QStringList{"vm-v1.wav"});

  // The second fetch brings a provider as well, so asked_ staying at 1 shows that the file
  // answered without an address lookup.
  const auto again = fetch("v1", url("ok"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(gets("ok"), 1);
}

TEST_F(VoicemailAudioCacheTest, AnEmptyCachedFileIsFetchedAgain) {
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(cache_->folder())));
  // Opening for writing creates the file with zero bytes, which localFile must not take for a
  // finished copy.
  QFile(QString::fromStdString(cache_->folder() + "/vm-v1.wav")).open(QIODevice::WriteOnly);
  const auto r = fetch("v1", url("ok"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(QFileInfo(QString::fromStdString(r.value())).size(), wav_.size());
  EXPECT_EQ(asked_, 1);
}

TEST_F(VoicemailAudioCacheTest, AFailedDownloadKeepsNothingAndTheNextOneStartsAfresh) {
  struct Case {
    std::string address;
    std::string message;  // empty: any failure
  };
  const std::vector<Case> cases = {
      {"404", "Attachment download failed (404)."},
      {"302", "Attachment download failed (302)."},
      {"big", kAudioTooLarge},
      {"growing", kAudioTooLarge},
      {"cut", ""},
      {"http://cdn.example/v.wav", kAudioRequiresHttps},
      {"ftp://127.0.0.1/v.wav", kAudioRequiresHttps},
  };
  for (const auto& c : cases) {
    // A case with a colon is a full address; the others are route names on the portal.
    const std::string address = c.address.find(':') == std::string::npos ? url(c.address) : c.address;
    // Three characters give each case an id of its own: "growing" becomes "v-gro" and the http
    // address "v-htt".
    const auto r = fetch("v-" + c.address.substr(0, 3), address);
    ASSERT_FALSE(r.ok()) << c.address;
    if (!c.message.empty()) EXPECT_EQ(r.error().message, c.message) << c.address;
    EXPECT_TRUE(files().isEmpty()) << c.address << ": " << files().join(",").toStdString();
  }
  // The failed call must have taken its entry out of in_flight_, or the second call would join a
  // queue that no download serves. Two requests in the log show that it started again.
  ASSERT_FALSE(fetch("flaky", url("flaky")).ok());
  EXPECT_TRUE(fetch("flaky", url("flaky")).ok());
  EXPECT_EQ(gets("flaky"), 2);
}

// The provider fails before there is an address, so its own error must reach the caller unchanged
// and the partial file must go.
TEST_F(VoicemailAudioCacheTest, AFailingAddressProviderKeepsNothing) {
  std::optional<Result<std::string>> out;
  cache_->localFile(
      "v1", [](ResultCallback<std::string> done) { done(AppError::of(AppError::Kind::kFormat, "Voicemail audio URL is unavailable.")); },
      [&](Result<std::string> r) { out.emplace(std::move(r)); });
  ASSERT_TRUE(wait_for([&] { return out.has_value(); }));
  ASSERT_FALSE(out->ok());
  EXPECT_EQ(out->error().message, "Voicemail audio URL is unavailable.");
  EXPECT_TRUE(files().isEmpty());
}

TEST_F(VoicemailAudioCacheTest, RequestsDuringOneDownloadShareIt) {
  for (const char* route : {"slow", "404"}) {
    std::vector<Result<std::string>> results;
    const std::string id = std::string("shared-") + route;
    // The three calls are made before the test waits, so the second and third find the first one's
    // queue and join it.
    for (int i = 0; i < 3; ++i)
      cache_->localFile(id, address(url(route)), [&](Result<std::string> r) { results.push_back(std::move(r)); });
    ASSERT_TRUE(wait_for([&] { return results.size() == 3; }));
    EXPECT_EQ(gets(route), 1) << route;
    for (const auto& r : results) {
      EXPECT_EQ(r.ok(), results[0].ok());
      EXPECT_EQ(r.ok() ? r.value() : r.error().message, results[0].ok() ? results[0].value() : results[0].error().message);
    }
  }
  // Six calls over two routes ask for an address twice, once for each shared download.
  EXPECT_EQ(asked_, 2);
}

TEST_F(VoicemailAudioCacheTest, OddIdsStayInsideTheFolderAndNeverShareAFile) {
  const std::string long_id(300, 'x');
  std::string multibyte;
  for (int i = 0; i < 300; ++i) multibyte += "\xd7\xa9";  // a Hebrew letter
  std::set<std::string> names;
  // "a_b" and the 200 "y" characters, exactly at the length limit, keep their names. The other
  // four are hashed: two contain a slash, one is 600 bytes of multibyte text and one has 300
  // characters.
  for (const std::string& id : {std::string("a/b"), std::string("a_b"), std::string("../../x"), multibyte, long_id,
                                std::string(200, 'y')}) {
    const auto r = fetch(id, url("ok"));
    ASSERT_TRUE(r.ok()) << id << ": " << r.error().message;
    // The file's parent must equal the cache folder itself, so "../../x" has not climbed out of
    // it.
    EXPECT_EQ(QFileInfo(QString::fromStdString(r.value())).absolutePath().toStdString(),
              QFileInfo(QString::fromStdString(cache_->folder())).absoluteFilePath().toStdString());
    names.insert(r.value());
  }
  EXPECT_EQ(names.size(), 6u);
  EXPECT_EQ(VoicemailAudioCache::file_name("a_b"), "vm-a_b.wav");
  // A SHA-256 hash is 32 bytes, or 64 hex digits, which makes the whole name 71 characters.
  EXPECT_EQ(VoicemailAudioCache::file_name("a/b").size(), std::string("vm-.wav").size() + 64);
}

TEST_F(VoicemailAudioCacheTest, TheAppResetEmptiesTheFolderAndThePlayDownloadsAgain) {
  ASSERT_TRUE(fetch("v1", url("ok")).ok());
  LocalCacheFolders folders{dir_.filePath("support").toStdString(), cache_dir()};
  ASSERT_TRUE(clearResetLocalCaches(folders, [](const std::string&) { return Status(Ok{}); }).ok());
  EXPECT_TRUE(files().isEmpty());
  // localFile creates its folder on each call, so the same cache object goes on working after the
  // reset.
  ASSERT_TRUE(fetch("v1", url("ok")).ok());
  EXPECT_EQ(gets("ok"), 2);
}

}  // namespace
}  // namespace quillon::ui
