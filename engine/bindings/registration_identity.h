#pragma once

// A stable REGISTER identity per account: the Call-ID and From tag kept in
// SIPAccounts and CSeq numbers reserved there in blocks of 1024 before use,
// so a number never repeats for that Call-ID, crashes included.

#include <cstdint>
#include <memory>
#include <string>

#include "sip/calls/registration_binding.h"
#include "storage/account/sip_account.h"

namespace quillon::storage {

class RegistrationIdentity {
 public:
  RegistrationIdentity(std::string database_path, int32_t profile_id)
      : database_path_(std::move(database_path)), profile_id_(profile_id) {}

  bool reserve(std::string& error);
  // The next CSeq, reserving a new block when this one is used up.
  bool next(uint32_t& cseq, std::string& error);

  const std::string& call_id() const { return call_id_; }
  const std::string& from_tag() const { return from_tag_; }
  uint32_t next_cseq() const { return next_cseq_; }
  uint32_t cseq_limit() const { return cseq_limit_; }

 private:
  std::string database_path_;
  int32_t profile_id_ = 0;
  uint32_t next_cseq_ = 0;
  uint32_t cseq_limit_ = 0;
  std::string call_id_;
  std::string from_tag_;
};

}  // namespace quillon::storage

namespace quillon::engine {

// The configured local SIP port, else a stable port in 30000..49999 drawn
// from the SIP instance (or the REGISTER Call-ID); 0 when both are empty.
int32_t local_sip_port(const storage::SipAccount& account);

// Gives an account without a REGISTER sequence provider its identity (Call-ID,
// From tag, provider) and its local SIP port.
bool prepare_binding_account(const std::string& database_path, storage::SipAccount& account, std::string& error);

// Loads the account's stored binding with its persist callback installed.
bool load_account_binding(const std::string& database_path, const storage::SipAccount& account,
                          sip::RegistrationBinding& binding, std::string& error);

}  // namespace quillon::engine
