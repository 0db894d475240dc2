/*
 * Tests how presence documents are read, along with the URI comparison beneath the identity
 * checks. The helpers build XML fragments, and read wraps them in a presence root and runs them
 * through read_watch_document with a new watch for each call. It folds the word and the rejection
 * reason into one string, so a case is a single comparison and no state passes from one case to
 * the next.
 */
#include "sip/simple/presence_document.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace quillon::sip {
namespace {

// Ends inside the entity attribute; read appends the entity and the closing quote.
constexpr char kPidfOpen[] =
    "<presence xmlns='urn:ietf:params:xml:ns:pidf' xmlns:dm='urn:ietf:params:xml:ns:pidf:data-model' "
    "xmlns:rpid='urn:ietf:params:xml:ns:pidf:rpid' entity='";

// Has no contact unless extra supplies one, so by itself it suits documents whose entity names the
// target directly.
std::string tuple(const std::string& basic, const std::string& note = "", const std::string& extra = "") {
  return "<tuple id='t'><status><basic>" + basic + "</basic></status>" +
         (note.empty() ? "" : "<note>" + note + "</note>") + extra + "</tuple>";
}

// The unprefixed digium_presence takes the default PIDF namespace, which is where the reader looks
// for it.
std::string digium(const std::string& type) {
  return "<tuple id='digium-presence'><status><digium_presence type='" + type + "'/></status></tuple>";
}

std::string person(const std::string& activities) {
  return "<dm:person id='p'><rpid:activities>" + activities + "</rpid:activities></dm:person>";
}

// The word a presence document gives, or "!" and the rejection reason.
std::string read(const std::string& entity, const std::string& inner, const std::string& target = "sip:alice@127.0.0.1",
                 const std::string& from = "<sip:alice@127.0.0.1>;tag=1",
                 const std::string& contact = "<sip:alice@127.0.0.1:5070>") {
  storage::SipAccount account;
  account.username = "bob";
  account.domain = "127.0.0.1";
  SimpleWatch watch;
  watch.target_uri = target;
  watch.event = "presence";
  Message notify;
  // The default Contact has port 5070 while the target has none, so the notifier's address can be
  // told from the target's.
  notify.headers = {{"From", from}, {"Contact", contact}};
  try {
    const XmlElement root = parse_xml_document(kPidfOpen + entity + "'>" + inner + "</presence>");
    auto event = read_watch_document(watch, notify, root, account);
    return event ? event->body : "(none)";
  } catch (const std::runtime_error& e) {
    return std::string("!") + e.what();
  }
}

TEST(PresenceDocument, StatusWords) {
  const std::string alice = "sip:alice@127.0.0.1";
  struct Case {
    std::string inner;
    const char* word;
  } cases[] = {
      {tuple("open"), "Available"},
      {tuple("open", "iDLE"), "Available"},
      {tuple("open", "ready"), "Available"},
      {tuple("open", "on the PHONE"), "On The Phone"},
      {tuple("open", "At lunch"), "At lunch"},
      {tuple("closed", "At lunch"), "Offline"},
      {digium("dnd") + tuple("closed"), "Do Not Disturb"},
      {digium("unavailable") + tuple("open"), "Busy"},
      {digium("xa"), "Away"},
      {digium("sleeping") + tuple("open", "Out"), "Out"},
      {tuple("open") + person("<rpid:busy/><rpid:on-the-phone/>"), "On The Phone"},
      {tuple("open") + person("<rpid:away/>"), "Away"},
      {tuple("open") + person("<rpid:vacation/><rpid:busy/>"), "Away"},
      {tuple("open") + "<note>Root note</note>" + person("<rpid:busy/>"), "Root note"},
      {digium("dnd") + digium("away"), "!Duplicate personal presence"},
  };
  // The entity equals the target in these cases, so identity passes and the word alone is under
  // test.
  for (const Case& c : cases) EXPECT_EQ(read(alice, c.inner), c.word) << c.inner;
}

TEST(PresenceDocument, IdentityOfTheWatchedUser) {
  const std::string alice = "sip:alice@127.0.0.1";
  const std::string contact_alice = "<contact>sip:alice@127.0.0.1</contact>";
  const std::string contact_bob = "<contact>sip:bob@127.0.0.1</contact>";
  // A target with a port matches an entity without one; not the reverse.
  EXPECT_EQ(read(alice, tuple("open"), "sip:alice@127.0.0.1:5060", "<sip:alice@127.0.0.1:5060>"), "Available");
  // Here the entity has the port and the target does not; port 5060 also differs from the
  // Contact's 5070, so the notifier form fails as well.
  EXPECT_EQ(read("sip:alice@127.0.0.1:5060", tuple("open")), "!Wrong event identity");
  EXPECT_EQ(read("sip:mallory@127.0.0.1", tuple("open")), "!Wrong event identity");
  // An empty entity fails in the normalizer, so its message appears instead of "Wrong event
  // identity".
  EXPECT_EQ(read("", tuple("open")), "!Enter a SIP extension or address");
  // The subscriber's own address with tuples that vouch for the target.
  EXPECT_EQ(read("sip:bob@127.0.0.1", tuple("open", "", contact_alice)), "Available");
  // A Digium tuple cannot vouch for the watched user.
  EXPECT_EQ(read("sip:bob@127.0.0.1", digium("dnd")), "!Missing tuple identity");
  EXPECT_EQ(read("sip:bob@127.0.0.1", tuple("open", "", contact_bob)), "!Wrong tuple identity");
  // The tuple is right, but From names someone else.
  EXPECT_EQ(read("sip:bob@127.0.0.1", tuple("open", "", contact_alice), alice, "<sip:mallory@127.0.0.1>;tag=1"),
            "!Wrong event identity");
  // The notifier's own address: IP host of its Contact, tuple id the user.
  const std::string by_notifier = "<tuple id='alice'><status><basic>open</basic></status>" + contact_bob + "</tuple>";
  EXPECT_EQ(read("sip:alice@127.0.0.1:5070", by_notifier), "Available");
  // Same document as before; only the Contact port moved from 5070 to 5080.
  EXPECT_EQ(read("sip:alice@127.0.0.1:5070", by_notifier, alice, "<sip:alice@127.0.0.1>;tag=1",
                 "<sip:alice@127.0.0.1:5080>"),
            "!Wrong event identity");
}

TEST(PresenceDocument, SameUri) {
  EXPECT_TRUE(same_uri("sip:a@h", "sip:a@h:5060"));
  EXPECT_FALSE(same_uri("sip:a@h:5060", "sip:a@h"));
  // URI parameters take part in the comparison.
  EXPECT_FALSE(same_uri("sip:a@h;transport=tcp", "sip:a@h"));
  // Text that does not parse is not even equal to itself.
  EXPECT_FALSE(same_uri("not a uri", "not a uri"));
}

}  // namespace
}  // namespace quillon::sip
