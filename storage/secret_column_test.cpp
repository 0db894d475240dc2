#include "storage/secret_column.h"

#include <gtest/gtest.h>

#include "storage/db_test_util.h"
#include "storage/sqlite_db.h"

namespace quillon::storage {
namespace {

class SecretColumnTest : public testing::StorageTest {};

TEST_F(SecretColumnTest, PlainSecretOnlyForDirectStatements) {
  std::string stored;
  ASSERT_TRUE(protect_secret("s3cret", stored));
  std::filesystem::create_directories(root_ + "/local/quillon");
  exec("CREATE TABLE SIPAccounts(Password TEXT); INSERT INTO SIPAccounts VALUES('" + stored + "');"
       "CREATE VIEW Leak AS SELECT quillon_plain_secret(Password) AS p FROM SIPAccounts;");
  std::string error;
  Db db = open_db(db_, SQLITE_OPEN_READONLY, 0, "", error);
  ASSERT_TRUE(db);
  ASSERT_TRUE(register_secret_functions(db.get()));
  {
    Statement direct(db.get(), "SELECT quillon_plain_secret(Password) FROM SIPAccounts");
    ASSERT_EQ(direct.step(), SQLITE_ROW);
    EXPECT_EQ(direct.text(0), "s3cret");
  }
  // A view stored in the file must not be able to hand the secret out.
  Statement through_view(db.get(), "SELECT p FROM Leak");
  EXPECT_TRUE(!through_view.ok() || through_view.step() != SQLITE_ROW);
}

TEST_F(SecretColumnTest, LegacyPlainXmppPasswordsAreProtected) {
  std::filesystem::create_directories(root_ + "/local/quillon");
  exec("CREATE TABLE XmppProfiles(Id INTEGER PRIMARY KEY, Password TEXT NOT NULL DEFAULT '');"
       "INSERT INTO XmppProfiles(Password) VALUES('alicepw'),('');");
  std::string error;
  Db db = open_db(db_, SQLITE_OPEN_READWRITE, 0, "", error);
  ASSERT_TRUE(db);
  ASSERT_TRUE(protect_plain_password_columns(db.get(), error)) << error;
  const std::string stored = q("SELECT Password FROM XmppProfiles WHERE Id=1");
  EXPECT_TRUE(is_protected_secret(stored)) << stored;
  EXPECT_EQ(unprotect_secret(stored), "alicepw");
  EXPECT_EQ(q("SELECT Password FROM XmppProfiles WHERE Id=2"), "");
}

}  // namespace
}  // namespace quillon::storage
