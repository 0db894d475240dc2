#include "platform/data_protection.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace quillon::platform {
namespace {

class DataProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-dp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("LOCALAPPDATA", root_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string root_;
};

TEST_F(DataProtectionTest, RoundTripsAndBindsDescriptionAndEntropy) {
  std::string blob;
  ASSERT_TRUE(protect_data("s3cret token", "Brevant member token", "", blob));
  EXPECT_EQ(blob.find("s3cret"), std::string::npos);
  std::string plain;
  ASSERT_TRUE(unprotect_data(blob, "Brevant member token", "", plain));
  EXPECT_EQ(plain, "s3cret token");
  EXPECT_FALSE(unprotect_data(blob, "other", "", plain));
  EXPECT_FALSE(unprotect_data(blob, "Brevant member token", "x", plain));

  std::string empty_blob;
  ASSERT_TRUE(protect_data("", "d", "", empty_blob));
  ASSERT_TRUE(unprotect_data(empty_blob, "d", "", plain));
  EXPECT_EQ(plain, "");
}

TEST_F(DataProtectionTest, KeyFileIsPrivateAndStable) {
  std::string first, second, plain;
  ASSERT_TRUE(protect_data("a", "d", "", first));
  ASSERT_TRUE(protect_data("a", "d", "", second));
  EXPECT_NE(first, second);  // fresh nonce each time
  struct stat st {};
  ASSERT_EQ(stat(data_protection_key_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(unprotect_data(first, "d", "", plain));
  EXPECT_EQ(plain, "a");
}

TEST_F(DataProtectionTest, RefusesDamagedBlobsAndExposedKeys) {
  std::string blob, plain;
  ASSERT_TRUE(protect_data("abc", "d", "", blob));
  for (size_t i = 0; i < blob.size(); i += 7) {
    std::string damaged = blob;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x40);
    EXPECT_FALSE(unprotect_data(damaged, "d", "", plain)) << i;
  }
  EXPECT_FALSE(unprotect_data(blob.substr(0, 10), "d", "", plain));
  EXPECT_FALSE(unprotect_data("plain text", "d", "", plain));

  // A key readable by others is not used.
  chmod(data_protection_key_path().c_str(), 0644);
  EXPECT_FALSE(unprotect_data(blob, "d", "", plain));
  EXPECT_FALSE(protect_data("abc", "d", "", blob));
}

TEST_F(DataProtectionTest, AnotherKeyCannotOpenTheBlob) {
  std::string blob, plain;
  ASSERT_TRUE(protect_data("abc", "d", "", blob));
  std::filesystem::remove(data_protection_key_path());
  std::string other;
  ASSERT_TRUE(protect_data("x", "d", "", other));  // makes a new key
  EXPECT_FALSE(unprotect_data(blob, "d", "", plain));
}

}  // namespace
}  // namespace quillon::platform
