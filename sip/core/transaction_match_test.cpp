#include "sip/core/transaction_match.h"

#include <gtest/gtest.h>

#include "sip/core/builders.h"

namespace quillon::sip {
namespace {

Message request_with_via(const std::string& via) {
  Message m;
  m.method = "INVITE";
  m.request_uri = "sip:b@x";
  m.headers = {{"Via", via}, {"Call-ID", "c1"}, {"CSeq", "3 INVITE"}};
  return m;
}

TEST(TopViaBranch, AcceptsOnlyTheRfc3261Form) {
  struct Case {
    const char* via;
    const char* branch;  // null when refused
  } kCases[] = {
      {"SIP/2.0/UDP h:5060;branch=z9hG4bK-776asdhds;rport", "z9hG4bK-776asdhds"},
      {"SIP/2.0/UDP h;BRANCH=Z9HG4BK", "Z9HG4BK"},
      {"SIP/2.0/UDP h;branch=z9hG4bKa, SIP/2.0/UDP g;branch=z9hG4bKb", "z9hG4bKa"},
      {"SIP/2.0/UDP h", nullptr},
      {"SIP/2.0/UDP h;rport", nullptr},
      {"SIP/2.0/UDP h;branch=1234abcd", nullptr},
      {"SIP/2.0/UDP h;branch", nullptr},
      {"SIP/2.0/UDP h;branch=\"z9hG4bK1\"", nullptr},
      {"SIP/2.0/UDP h;branch=z9hG4bK1;branch=z9hG4bK2", nullptr},
      {"SIP/2.0/UDP h;;branch=z9hG4bK1", nullptr},
  };
  for (const Case& c : kCases) {
    std::string branch = "old";
    const bool ok = top_via_branch(request_with_via(c.via), branch);
    EXPECT_EQ(ok, c.branch != nullptr) << c.via;
    if (ok) {
      EXPECT_EQ(branch, c.branch);
    }
  }
  std::string branch;
  EXPECT_FALSE(top_via_branch(Message{}, branch));
}

TEST(MatchesTransaction, ComparesCallIdCSeqAndBranch) {
  const Message request = request_with_via("SIP/2.0/UDP h;branch=z9hG4bK1");
  const Message response = make_response(request, 200, "OK", "t");
  EXPECT_TRUE(matches_transaction(request, response));
  EXPECT_FALSE(matches_transaction(request, request));
  EXPECT_FALSE(matches_transaction(response, response));

  struct Case {
    const char* name;
    size_t header;
    const char* value;
  } kCases[] = {
      {"call id", 1, "c2"},
      {"number", 2, "4 INVITE"},
      {"method case", 2, "3 invite"},
      {"branch", 0, "SIP/2.0/UDP h;branch=z9hG4bK2"},
      {"old branch", 0, "SIP/2.0/UDP h;branch=1"},
  };
  for (const Case& c : kCases) {
    Message other = response;
    other.headers[c.header].value = c.value;
    EXPECT_FALSE(matches_transaction(request, other)) << c.name;
  }
  Message no_call_id = response;
  no_call_id.headers.erase(no_call_id.headers.begin() + 1);
  EXPECT_FALSE(matches_transaction(request, no_call_id));
}

}  // namespace
}  // namespace quillon::sip
