/*
 * Runs real loaders against a local fake portal with a temporary cache folder, and judges them by
 * the files they report, the files on disk and the requests the portal received. The fixture
 * points the process-wide cache folder and TLS settings at its own for each test and resets them
 * afterwards. Downloads are asynchronous, so tests wait on a condition before they check results.
 */
#include "ui/controls/persistent_image_loader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ui/controls/control_rules.h"
#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;

// A 1x1 PNG.
constexpr char kPngHex[] =
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c6360f8cf"
    "c0f01f0005000201e2b6a3d00000000049454e44ae426082";

class PersistentImageLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 300 ms delay keeps the logo request open long enough for a second loader to join it. The
    // huge body is 6 MiB, above the loader's limit of 5 MiB.
    ASSERT_TRUE(portal_.start({{"GET /logo.png", {{"body_hex", kPngHex}, {"delay_ms", 300}}},
                               {"GET /empty.png", {{"body", ""}}},
                               {"GET /missing.png", {{"status", 404}, {"body", "no"}}},
                               {"GET /huge.png", {{"body", std::string(6 * 1024 * 1024, 'x')}}}}));
    PersistentImageLoader::set_cache_folder(cache_.path());
    PersistentImageLoader::set_tls(portal_.tls());
  }
  // These settings outlive the fixture, whose temporary folder is deleted with it, so they must
  // not carry over to the next test.
  void TearDown() override {
    PersistentImageLoader::set_tls(std::nullopt);
    PersistentImageLoader::set_cache_folder({});
  }
  // Builds the name from the same key function as the loader, so tests can place or find a cache
  // file by its URL.
  QString cache_file(const std::string& url) const {
    return QDir(cache_.path()).filePath(QString::fromStdString(image_cache_key(url)) + ".image");
  }
  size_t requests_for(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : portal_.requests()) n += r["path"] == path;
    return n;
  }
  // Waits for the table of running downloads to empty, including those that end without a file.
  static void settle() { wait_for([] { return PersistentImageLoader::downloads_in_flight() == 0; }); }

  QTemporaryDir cache_;
  testing::FakeHostedPortal portal_;
};

TEST_F(PersistentImageLoaderTest, TwoImagesOfOneUrlMakeOneRequestAndShareTheFile) {
  const std::string url = portal_.base_url() + "/logo.png";
  PersistentImageLoader first, second;
  first.set_url(QString::fromStdString(url));
  second.set_url(QString::fromStdString(url));
  ASSERT_TRUE(wait_for([&] { return !first.file().isEmpty() && !second.file().isEmpty(); }));
  EXPECT_EQ(first.file(), second.file());
  EXPECT_EQ(first.file().toLocalFile(), cache_file(url));
  EXPECT_EQ(requests_for("/logo.png"), 1u);
  // Later loads find the cache file without the network.
  PersistentImageLoader third;
  third.set_url(QString::fromStdString(url));
  ASSERT_TRUE(wait_for([&] { return !third.file().isEmpty(); }));
  EXPECT_EQ(requests_for("/logo.png"), 1u);
}

TEST_F(PersistentImageLoaderTest, AnEmptyCacheFileIsFetchedAgain) {
  const std::string url = portal_.base_url() + "/logo.png";
  // Leaves a file of zero length where the loader looks first.
  QFile(cache_file(url)).open(QIODevice::WriteOnly);
  PersistentImageLoader loader;
  loader.set_url(QString::fromStdString(url));
  ASSERT_TRUE(wait_for([&] { return !loader.file().isEmpty(); }));
  EXPECT_EQ(requests_for("/logo.png"), 1u);
  EXPECT_GT(QFile(cache_file(url)).size(), 0);
}

TEST_F(PersistentImageLoaderTest, WritesNoFileForUnusableAddressesOrAnswers) {
  QTemporaryDir outside;
  QFile secret(outside.filePath("secret.png"));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("not for the cache");
  secret.close();
  const std::string base = portal_.base_url();
  const std::string urls[] = {"logo.png", "//" + base.substr(8) + "/logo.png", "file://" + secret.fileName().toStdString(),
                              "qrc:/qt/qml/x.png", base + "/empty.png", base + "/missing.png", base + "/huge.png"};
  std::vector<std::unique_ptr<PersistentImageLoader>> loaders;
  for (const auto& url : urls) {
    loaders.push_back(std::make_unique<PersistentImageLoader>());
    loaders.back()->set_url(QString::fromStdString(url));
  }
  // Seeing the requests first shows that the answers were really asked for; settle() then covers
  // the downloads still running, the huge one among them.
  ASSERT_TRUE(wait_for([&] { return requests_for("/empty.png") == 1 && requests_for("/missing.png") == 1; }));
  settle();
  for (const auto& loader : loaders) EXPECT_TRUE(loader->file().isEmpty()) << loader->url().toStdString();
  EXPECT_TRUE(QDir(cache_.path()).entryList(QDir::Files).isEmpty());
  // A request here would mean that one of the addresses without a scheme was completed and
  // fetched.
  EXPECT_EQ(requests_for("/logo.png"), 0u);
}

}  // namespace
}  // namespace quillon::ui
