#include "engine/bindings/binding_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "engine/bindings/registration_identity.h"
#include "platform/data_protection.h"
#include "storage/sqlite_db.h"
#include "tests/peers/peer_process.h"

namespace quillon::engine {
namespace {

using namespace std::chrono_literals;

class BindingStore : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_close(db);
    account_.profile_id = 7;
    account_.username = "alice";
    account_.auth_user = "alice";
    account_.password = "secret";
    account_.domain = "pbx.example.com";
    account_.transport = "TCP";
    account_.sip_port = 5060;
  }
  sip::RegistrationBinding binding(std::chrono::nanoseconds left) {
    sip::RegistrationBinding b;
    b.contact = "<sip:alice@192.0.2.1:5060;transport=tcp>;expires=600";
    b.received_contact = "<sip:alice@203.0.113.7:41000;transport=tcp>";
    b.account = account_;
    b.expires_at = sip::steady_ns(std::chrono::steady_clock::now() + left);
    return b;
  }
  void exec(const std::string& sql) {
    storage::Db db;
    std::string error;
    ASSERT_TRUE(open_registration_binding_store(path_, db, error)) << error;
    ASSERT_TRUE(storage::run_statement(db.get(), sql, error)) << error;
  }
  std::string text(const std::string& sql, const std::string& path = "") {
    storage::Db db;
    std::string error;
    EXPECT_TRUE(open_registration_binding_store(path.empty() ? path_ : path, db, error));
    storage::Statement s(db.get(), sql);
    return s.step() == SQLITE_ROW ? s.text(0) : "<none>";
  }
  int64_t column(const std::string& sql) {
    storage::Db db;
    std::string error;
    EXPECT_TRUE(open_registration_binding_store(path_, db, error));
    storage::Statement s(db.get(), sql);
    return s.step() == SQLITE_ROW ? s.int64(0) : -1;
  }

  testing::TempDir dir_{"quillon-bindings"};
  std::string path_ = (dir_.path() / "app.sqlite3").string();
  storage::SipAccount account_;
};

TEST_F(BindingStore, RoundTripKeepsContactsAndNeverStoresThePassword) {
  std::string error;
  ASSERT_TRUE(write_registration_binding(path_, 7, binding(600s), error)) << error;
  EXPECT_EQ(column("SELECT count(*) FROM SipRegistrationBindings WHERE CredentialProof LIKE '%secret%'"), 0);
  sip::RegistrationBinding loaded;
  ASSERT_TRUE(load_registration_binding(path_, account_, loaded, error)) << error;
  EXPECT_EQ(loaded.contact, "<sip:alice@192.0.2.1:5060;transport=tcp>;expires=600");
  EXPECT_EQ(loaded.received_contact, "<sip:alice@203.0.113.7:41000;transport=tcp>");
  ASSERT_TRUE(loaded.account);
  EXPECT_EQ(loaded.account->domain, "pbx.example.com");

  account_.password = "changed";
  EXPECT_FALSE(load_registration_binding(path_, account_, loaded, error));
  EXPECT_EQ(error, "Saved account changed while its previous PBX binding is unresolved.");
}

TEST_F(BindingStore, WriteRules) {
  std::string error;
  sip::RegistrationBinding b = binding(2000500us);  // rounds up to whole milliseconds
  ASSERT_TRUE(write_registration_binding(path_, 7, b, error)) << error;
  const int64_t remaining = column("SELECT RemainingMs FROM SipRegistrationBindings");
  EXPECT_GT(remaining, 1000);  // a loaded machine may take a while to write it
  EXPECT_LE(remaining, 2001);

  struct Case {
    const char* name;
    sip::RegistrationBinding binding;
  } incomplete[] = {{"no snapshot", binding(60s)}, {"other profile", binding(60s)}, {"no expiry", binding(60s)}};
  incomplete[0].binding.account.reset();
  incomplete[1].binding.account->profile_id = 8;
  incomplete[2].binding.expires_at = 0;
  for (const Case& c : incomplete) {
    EXPECT_FALSE(write_registration_binding(path_, 7, c.binding, error)) << c.name;
    EXPECT_EQ(error, "Incomplete registration binding cannot be persisted.");
  }
  ASSERT_TRUE(write_registration_binding(path_, 7, binding(-1s), error));
  EXPECT_EQ(column("SELECT count(*) FROM SipRegistrationBindings"), 0);
  ASSERT_TRUE(write_registration_binding(path_, 7, sip::RegistrationBinding{}, error));
}

TEST_F(BindingStore, AnotherProcessRowIsRebasedAndBadLifetimesRefused) {
  std::string error;
  ASSERT_TRUE(write_registration_binding(path_, 7, binding(600s), error));
  exec("UPDATE SipRegistrationBindings SET BootId='process:1:1', RemainingMs=600000");
  sip::RegistrationBinding loaded;
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(load_registration_binding(path_, account_, loaded, error)) << error;
  const int64_t expected = sip::steady_ns(before + 600s);
  EXPECT_NEAR(static_cast<double>(loaded.expires_at), static_cast<double>(expected), 1e9);
  EXPECT_EQ(column("SELECT count(*) FROM SipRegistrationBindings WHERE BootId='process:1:1'"), 0);

  for (const char* remaining : {"0", "172800001"}) {
    exec("UPDATE SipRegistrationBindings SET BootId='process:2:2', RemainingMs=" + std::string(remaining));
    EXPECT_FALSE(load_registration_binding(path_, account_, loaded, error)) << remaining;
    EXPECT_EQ(error, "Invalid previous PBX binding lifetime.");
  }
}

TEST_F(BindingStore, RowForAnotherRegistrarIsDropped) {
  std::string error;
  ASSERT_TRUE(write_registration_binding(path_, 7, binding(600s), error));
  account_.proxy = "other.example.com";
  sip::RegistrationBinding loaded;
  ASSERT_TRUE(load_registration_binding(path_, account_, loaded, error)) << error;
  EXPECT_TRUE(loaded.contact.empty());
  EXPECT_EQ(column("SELECT count(*) FROM SipRegistrationBindings"), 0);
}

TEST_F(BindingStore, OldTableGetsTheLaterColumns) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE SipRegistrationBindings (ProfileId INTEGER PRIMARY KEY,Contact TEXT NOT "
                           "NULL,Username TEXT NOT NULL,AuthUser TEXT NOT NULL,Domain TEXT NOT NULL,Subdomain TEXT NOT "
                           "NULL,Proxy TEXT NOT NULL,Transport TEXT NOT NULL,SipPort INTEGER NOT NULL,CallId TEXT NOT "
                           "NULL,FromTag TEXT NOT NULL,ExpiresAtMs INTEGER NOT NULL,BootId TEXT NOT NULL,"
                           "SteadyExpiresNs INTEGER NOT NULL,RemainingMs INTEGER NOT NULL)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  std::string error;
  ASSERT_TRUE(write_registration_binding(path_, 7, binding(60s), error)) << error;
  EXPECT_EQ(column("SELECT count(*) FROM pragma_table_info('SipRegistrationBindings')"), 18);
}

TEST_F(BindingStore, CredentialProofForms) {
  std::string error;
  ASSERT_TRUE(write_registration_binding(path_, 7, binding(600s), error)) << error;
  const std::string proof = text("SELECT CredentialProof FROM SipRegistrationBindings");
  ASSERT_EQ(proof.size(), 6u + 64u) << proof;
  EXPECT_EQ(proof.substr(0, 6), "hmac1:");
  sip::RegistrationBinding loaded;

  // Another install has a key of its own: the same password gives another
  // proof, and that proof does not pass here.
  const std::string other = (dir_.path() / "other.sqlite3").string();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_TRUE(write_registration_binding(other, 7, binding(600s), error)) << error;
  const std::string foreign = text("SELECT CredentialProof FROM SipRegistrationBindings", other);
  EXPECT_NE(foreign, proof);
  exec("UPDATE SipRegistrationBindings SET CredentialProof='" + foreign + "'");
  EXPECT_FALSE(load_registration_binding(path_, account_, loaded, error));
  EXPECT_EQ(error, "Saved account changed while its previous PBX binding is unresolved.");

  // An earlier form (a Digest value over a fixed challenge) counts as no
  // proof: the server settings decide, compared exactly, and the row then
  // gets a proof of the current form.
  const std::string old_form =
      "Digest username=\"alice\", realm=\"quillon-binding-proof\", nonce=\"5b1f\", uri=\"sip:binding-proof.invalid\", "
      "response=\"00ff\", algorithm=SHA-256";
  exec("UPDATE SipRegistrationBindings SET CredentialProof='" + old_form + "'");
  account_.transport = "tcp";  // the same registrar, written otherwise
  EXPECT_FALSE(load_registration_binding(path_, account_, loaded, error));
  EXPECT_EQ(error, "Saved account changed while its previous PBX binding is unresolved.");
  account_.transport = "TCP";
  account_.password = "changed meanwhile";  // an old-form proof cannot tell
  ASSERT_TRUE(load_registration_binding(path_, account_, loaded, error)) << error;
  EXPECT_EQ(loaded.contact, "<sip:alice@192.0.2.1:5060;transport=tcp>;expires=600");
  const std::string renewed = text("SELECT CredentialProof FROM SipRegistrationBindings");
  EXPECT_EQ(renewed.substr(0, 6), "hmac1:");
  EXPECT_NE(renewed, proof);
  ASSERT_TRUE(load_registration_binding(path_, account_, loaded, error)) << error;
  account_.password = "secret";
  EXPECT_FALSE(load_registration_binding(path_, account_, loaded, error));
  EXPECT_EQ(error, "Saved account changed while its previous PBX binding is unresolved.");

  // The user's protection key is lost: the stored proof key no longer
  // opens, so it is replaced and the proofs made under it count as none.
  account_.password = "changed meanwhile";
  const std::string stored_key = text("SELECT ProtectedKey FROM SipRegistrationProofKey");
  ASSERT_TRUE(std::filesystem::remove(platform::data_protection_key_path()));
  ASSERT_TRUE(load_registration_binding(path_, account_, loaded, error)) << error;
  EXPECT_NE(text("SELECT ProtectedKey FROM SipRegistrationProofKey"), stored_key);
  const std::string after_loss = text("SELECT CredentialProof FROM SipRegistrationBindings");
  EXPECT_EQ(after_loss.substr(0, 6), "hmac1:");
  EXPECT_NE(after_loss, renewed);
  ASSERT_TRUE(load_registration_binding(path_, account_, loaded, error)) << error;
}

class Identity : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE SIPAccounts (ProfileId INTEGER, Config INTEGER, RegCallId TEXT, RegFromTag "
                           "TEXT, registerCseq INTEGER); INSERT INTO SIPAccounts VALUES (3, 0, NULL, NULL, NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  void set(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  testing::TempDir dir_{"quillon-identity"};
  std::string path_ = (dir_.path() / "app.sqlite3").string();
};

TEST_F(Identity, ReservesBlocksOfTenTwentyFour) {
  storage::RegistrationIdentity identity(path_, 3);
  uint32_t cseq = 0;
  std::string error;
  ASSERT_TRUE(identity.next(cseq, error)) << error;
  EXPECT_EQ(cseq, 1u);
  EXPECT_EQ(identity.call_id().size(), 32u);
  EXPECT_EQ(identity.from_tag().size(), 16u);
  for (int i = 0; i < 1023; ++i) ASSERT_TRUE(identity.next(cseq, error));
  EXPECT_EQ(cseq, 1024u);
  ASSERT_TRUE(identity.next(cseq, error)) << error;
  EXPECT_EQ(cseq, 1025u);
  EXPECT_EQ(identity.cseq_limit(), 2049u);

  set("UPDATE SIPAccounts SET RegCallId='someone-else'");
  storage::RegistrationIdentity same = identity;
  EXPECT_FALSE(same.reserve(error));
  EXPECT_EQ(error.rfind("Unable to reserve a safe REGISTER sequence; phase=identity-changed", 0), 0u) << error;
}

TEST_F(Identity, MissingDatabaseNamesTheDatabaseError) {
  storage::RegistrationIdentity identity((dir_.path() / "absent.sqlite3").string(), 3);
  std::string error;
  EXPECT_FALSE(identity.reserve(error));
  EXPECT_EQ(error.rfind("Unable to open registration state SQLite code=14 ", 0), 0u) << error;
}

TEST_F(Identity, ValidatesStoredValues) {
  struct Case {
    std::string update;
    bool ok;
  } cases[] = {{"registerCseq=2147482622, RegCallId='c', RegFromTag='t'", true},
               {"registerCseq=2147482623, RegCallId='c', RegFromTag='t'", false},
               {"registerCseq=1, RegCallId='c', RegFromTag='a+b'", false},
               {"registerCseq=1, RegCallId='a b', RegFromTag='t'", false}};
  for (const Case& c : cases) {
    set("UPDATE SIPAccounts SET " + c.update);
    storage::RegistrationIdentity identity(path_, 3);
    std::string error;
    EXPECT_EQ(identity.reserve(error), c.ok) << c.update << " " << error;
    if (!c.ok) {
      EXPECT_EQ(error.rfind("Unable to reserve a safe REGISTER sequence; phase=validate", 0), 0u);
    }
  }
  storage::SipAccount a;
  a.sip_instance = "instance";
  int32_t port = local_sip_port(a);
  EXPECT_GE(port, 30000);
  EXPECT_LT(port, 50000);
  EXPECT_EQ(local_sip_port(a), port);
}

}  // namespace
}  // namespace quillon::engine
