// Group chat rooms and invitations against prosody's group chat service.

#include <gtest/gtest.h>

#include <string>

#include "xmpp/runtime/runtime_impl.h"
#include "xmpp/runtime/test_side.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

using namespace std::chrono_literals;
using testing::Side;
using testing::XmppTwoAccounts;

// Drives clients with the JSON commands the application uses, against a running prosody, and
// checks the replies, the SQLite tables and the log. A Side is a full client with its own
// database, while a peer sends and reads raw stanzas and so shows what the server really holds or
// lets through. Since answers arrive in their own time, the tests poll with wait_state, wait_sql
// or wait_reply before they compare exact values. The last test needs no server: it calls the
// handlers directly and makes a chosen write fail.
constexpr char kRoom[] = "team-room@conference.localhost";

// With browse the listing also shows rooms the user knows of but has not joined.
std::string rooms_of(Side& side, bool browse = false) {
  return side.command(std::string("{\"op\":\"rooms\",\"profileId\":1") + (browse ? ",\"browse\":true" : "") + "}");
}

// Polls the room listings (normal and browse) until the room shows the state.
bool wait_state(Side& side, const std::string& room, const std::string& state) {
  const auto deadline = std::chrono::steady_clock::now() + xmpp::testing::kTestPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    // Both listings are fetched in every round, because a room whose join failed or ended may be
    // missing from one of them.
    for (const std::string& rooms : {rooms_of(side), rooms_of(side, true)}) {
      // The opening brace ties the match to the start of a room's object. A room absent from this
      // listing is skipped, and the other listing is still tried.
      const size_t at = rooms.find("{\"jid\":\"" + room + "\"");
      if (at == std::string::npos) continue;
      // The search stops at the room's occupant list, so the state of the next room in the listing
      // cannot be taken for this one's.
      const size_t end = rooms.find("\"occupants\"", at);
      if (rooms.substr(at, end - at).find("\"state\":\"" + state + "\"") != std::string::npos) return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// alice and bob connected, both in each other's roster.
class XmppRooms : public XmppTwoAccounts {
 protected:
  // Takes the server's settings so that a derived fixture can start prosody with others.
  explicit XmppRooms(quillon::testing::ProsodyConfig config = {}) : XmppTwoAccounts(std::move(config)) {}
  void friends(Side& a, const std::string& b_jid, Side& b, const std::string& a_jid) {
    ASSERT_EQ(a.command("{\"op\":\"addContact\",\"profileId\":1,\"jid\":\"" + b_jid + "\"}"), "{}");
    ASSERT_TRUE(b.wait_sql("SELECT count(*) FROM XmppInvitations WHERE Kind='buddy' AND Pending=1", "1", 5s));
    ASSERT_EQ(b.command("{\"op\":\"subscription\",\"profileId\":1,\"jid\":\"" + a_jid + "\",\"accept\":true}"), "{}");
    ASSERT_TRUE(a.wait_sql("SELECT Subscription FROM XmppRoster WHERE Jid='" + b_jid + "'", "1", 5s));
  }
};

// Follows one room from creation to destruction, with alice as owner, bob as an invited member and
// carol as an outsider. The steps build on each other, so ASSERT is used where the rest would make
// no sense after a failure.
TEST_F(XmppRooms, CreateConfigureTalkKickAndDestroy) {
  Side alice("alice"), bob("bob");
  connect(alice, "alice");
  connect(bob, "bob");
  // The address comes from the name: "Team Room" becomes "team-room" on the conference service.
  ASSERT_EQ(alice.command("{\"op\":\"createRoom\",\"profileId\":1,\"name\":\"Team Room\",\"topic\":\"Plans\","
                          "\"description\":\"All of us\",\"invites\":[\"bob@localhost\"]}"),
            std::string("{\"jid\":\"") + kRoom + "\"}");
  ASSERT_TRUE(wait_state(alice, kRoom, "Joined")) << rooms_of(alice) << alice.log_text();
  // The new room went through its configuration before it counted as joined.
  const std::string log = alice.log_text();
  ASSERT_NE(log.find("XMPP room configuration submitted"), std::string::npos) << log;
  // The order of the two log lines shows that the state did not skip the configuration.
  EXPECT_LT(log.find("XMPP room configuration submitted"), log.find("XMPP room configuration accepted"));
  const std::string listed = rooms_of(alice);
  // Affiliation 3 is the owner, and the brackets on both sides show that alice is alone in the
  // room.
  EXPECT_NE(listed.find("\"occupants\":[{\"nick\":\"alice\",\"affiliation\":3}]"), std::string::npos) << listed;
  EXPECT_NE(listed.find("\"name\":\"Team Room\""), std::string::npos) << listed;

  // The server holds the form's settings, and the topic as the subject.
  auto carol = peer("carol@localhost/x", "carolpw");
  carol->send(std::string("<iq type='get' id='i1' to='") + kRoom +
              "'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>");
  ASSERT_TRUE(carol->wait_for("id=\"i1\""));
  // These are the features by which the service describes a persistent, publicly listed room that
  // is open to everyone.
  for (const char* feature : {"muc_persistent", "muc_public", "muc_open"}) {
    EXPECT_TRUE(carol->received(feature)) << feature;
  }
  // Carol has no invitation, so getting in also shows that the room is open. The service sends the
  // subject to newcomers, which proves that the topic was set.
  carol->send(std::string("<presence to='") + kRoom + "/carol'><x xmlns='http://jabber.org/protocol/muc'/></presence>");
  EXPECT_TRUE(carol->wait_for("<subject>Plans</subject>"));

  // The invitation reached bob once the room was configured; bob finds
  // the room by discovery, then joins through the invitation.
  ASSERT_TRUE(bob.wait_reply("{\"op\":\"invitations\"}", "\"kind\":\"room\"", 5s)) << bob.log_text();
  ASSERT_EQ(bob.command("{\"op\":\"discoverRooms\",\"profileId\":1}"), "{}");
  ASSERT_TRUE(bob.wait_reply("{\"op\":\"rooms\",\"profileId\":1,\"browse\":true}",
                             std::string("\"jid\":\"") + kRoom + "\",\"name\":\"Team Room\"", 5s));
  // Discovery alone stores the room but does not enter it.
  EXPECT_NE(rooms_of(bob, true).find("\"state\":\"Not joined\""), std::string::npos);
  const std::string id = bob.sql("SELECT Id FROM XmppInvitations WHERE Kind='room'");
  ASSERT_EQ(bob.command("{\"op\":\"respondInvitation\",\"profileId\":1,\"id\":" + id + ",\"accept\":true}"),
            std::string("{\"jid\":\"") + kRoom + "\",\"kind\":\"room\"}");
  ASSERT_TRUE(wait_state(bob, kRoom, "Joined")) << bob.log_text();
  // Joining has closed the invitation, as on_room_joined does in the same transaction that sets
  // Rejoin.
  EXPECT_EQ(bob.sql("SELECT Pending FROM XmppInvitations WHERE Id=" + id), "0");

  // One message, stored once on each side, the room's echo included.
  ASSERT_EQ(alice.command(std::string("{\"op\":\"send\",\"profileId\":1,\"group\":true,\"jid\":\"") + kRoom +
                          "\",\"text\":\"hello team\"}"),
            "{}");
  // The expected text is Incoming followed by the sender's nickname: 1 and "alice".
  ASSERT_TRUE(bob.wait_sql("SELECT Incoming||RemoteUser FROM TextMessage WHERE Text='hello team'", "1alice", 5s));
  ASSERT_TRUE(carol->wait_for("hello team"));
  ASSERT_EQ(bob.command(std::string("{\"op\":\"send\",\"profileId\":1,\"group\":true,\"jid\":\"") + kRoom +
                        "\",\"text\":\"hi alice\"}"),
            "{}");
  ASSERT_TRUE(alice.wait_sql("SELECT count(*) FROM TextMessage WHERE Text='hi alice' AND Incoming=1", "1", 5s));
  ASSERT_TRUE(bob.wait_sql("SELECT count(*) FROM TextMessage WHERE Text='hi alice'", "1", 5s));
  // A duplicate can only be ruled out by giving it time to arrive; there is no event to wait for.
  std::this_thread::sleep_for(500ms);
  // Each text is followed by its Incoming flag, so alice has sent "hello team" (0) and received
  // "hi alice" (1). An echo stored as a second message would lengthen the list.
  EXPECT_EQ(alice.sql("SELECT group_concat(Text||Incoming,'|') FROM TextMessage ORDER BY Id"), "hello team0|hi alice1");
  EXPECT_EQ(bob.sql("SELECT group_concat(Text||Incoming,'|') FROM TextMessage ORDER BY Id"), "hello team1|hi alice0");

  // Only an administrator kicks; the owner can.
  EXPECT_EQ(bob.command(std::string("{\"op\":\"kickRoom\",\"profileId\":1,\"jid\":\"") + kRoom + "\",\"nick\":\"carol\"}"),
            "{\"error\":\"Only room administrators can do this\"}");
  ASSERT_EQ(alice.command(std::string("{\"op\":\"kickRoom\",\"profileId\":1,\"jid\":\"") + kRoom +
                          "\",\"nick\":\"carol\"}"),
            "{}");
  // Status 307 tells an occupant that they were kicked, which sets this apart from an ordinary
  // departure.
  EXPECT_TRUE(carol->wait_for("code=\"307\""));
  // The closing bracket right after bob makes him the last in the list, with no carol behind him.
  ASSERT_TRUE(alice.wait_reply("{\"op\":\"rooms\",\"profileId\":1}", "{\"nick\":\"bob\",\"affiliation\":1}]", 5s))
      << rooms_of(alice);

  EXPECT_EQ(bob.command(std::string("{\"op\":\"destroyRoom\",\"profileId\":1,\"jid\":\"") + kRoom + "\"}"),
            "{\"error\":\"Only the room owner can do this\"}");
  ASSERT_EQ(alice.command(std::string("{\"op\":\"destroyRoom\",\"profileId\":1,\"jid\":\"") + kRoom + "\"}"), "{}");
  EXPECT_TRUE(wait_state(alice, kRoom, "Left"));
  // The two flags are read as one text: "10" is DeletedOnServer 1 and Rejoin 0, as
  // mark_room_deleted writes them.
  ASSERT_TRUE(bob.wait_sql(std::string("SELECT DeletedOnServer||Rejoin FROM XmppRooms WHERE Jid='") + kRoom + "'", "10",
                           5s))
      << bob.log_text();
  EXPECT_EQ(bob.sql("SELECT IsArchived FROM MessageSummaries WHERE IsGroupChat=1"), "1");
  EXPECT_EQ(rooms_of(bob), "{\"rooms\":[]}");
}

// Covers the ways expire_room_operations ends an operation early or late: a creation that meets an
// existing room, a configuration without an answer and a join without an answer.
TEST_F(XmppRooms, UnansweredJoinsAndConfigurationsEndAfterFifteenSeconds) {
  Side alice("alice");
  connect(alice, "alice");
  ASSERT_EQ(alice.command("{\"op\":\"createRoom\",\"profileId\":1,\"name\":\"quiet\"}"),
            "{\"jid\":\"quiet@conference.localhost\"}");
  ASSERT_TRUE(wait_state(alice, "quiet@conference.localhost", "Joined")) << alice.log_text();
  // The name and the Public flag are read as one text; a room created without saying otherwise is
  // public, hence "quiet1".
  EXPECT_EQ(alice.sql("SELECT Name||Public FROM XmppRooms"), "quiet1");
  // Creating it again elsewhere reaches the room that is there: carol leaves it.
  Side carol("carol");
  connect(carol, "carol");
  // "Quiet" leads to the same address as "quiet". Carol enters a room alice made, so no "created"
  // arrives and her creation ends with an error text.
  ASSERT_EQ(carol.command("{\"op\":\"createRoom\",\"profileId\":1,\"name\":\"Quiet\"}"),
            "{\"jid\":\"quiet@conference.localhost\"}");
  EXPECT_TRUE(wait_state(carol, "quiet@conference.localhost", "Room already exists; join it instead"))
      << rooms_of(carol);

  // With the server frozen nothing is answered: the clock alone ends the
  // configuration and the join.
  prosody_.pause();
  const std::string configure =
      "{\"op\":\"configureRoom\",\"profileId\":1,\"jid\":\"quiet@conference.localhost\",\"name\":\"Loud\","
      "\"topic\":\"t\",\"public\":false}";
  EXPECT_EQ(alice.command(configure), "{}");
  // The second request is refused while the first one waits, so one answer cannot be taken for two
  // configurations.
  EXPECT_EQ(alice.command(configure), "{\"error\":\"Room configuration is still pending\"}");
  // The new settings are stored at once, before the server has agreed, which is why a timeout has
  // to undo them.
  EXPECT_EQ(alice.sql("SELECT Name||Public FROM XmppRooms"), "Loud0");
  // The reply gives the bare room address, without the part after the slash.
  EXPECT_EQ(alice.command("{\"op\":\"joinRoom\",\"profileId\":1,\"jid\":\"nobody@conference.localhost/x\"}"),
            "{\"jid\":\"nobody@conference.localhost\"}");
  // Moves the client's clock instead of waiting. At 14 s both operations are within the 15 s
  // limit; the 2 s added next take them past it.
  alice.advance(14s);
  EXPECT_TRUE(rooms_of(alice).find("\"state\":\"Configuring\"") != std::string::npos) << rooms_of(alice);
  alice.advance(2s);
  EXPECT_TRUE(wait_state(alice, "quiet@conference.localhost", "Room configuration timed out")) << rooms_of(alice);
  EXPECT_TRUE(wait_state(alice, "nobody@conference.localhost", "Room join timed out")) << rooms_of(alice);
  // The name and visibility from before the configuration are back: "quiet1", not "Loud0".
  EXPECT_EQ(alice.sql("SELECT Name||Public FROM XmppRooms WHERE Jid='quiet@conference.localhost'"), "quiet1");
  prosody_.resume();
}

// Compares a room that survives a server restart with one the server does not know, then tests the
// regular check and a deliberate departure.
TEST_F(XmppRooms, RejoinAfterRestartAndRoomsGoneMeanwhile) {
  Side alice("alice");
  connect(alice, "alice");
  ASSERT_EQ(alice.command("{\"op\":\"createRoom\",\"profileId\":1,\"name\":\"keep\"}"),
            "{\"jid\":\"keep@conference.localhost\"}");
  ASSERT_TRUE(wait_state(alice, "keep@conference.localhost", "Joined"));
  // A room alice was in that the server has lost.
  alice.sql("INSERT INTO XmppRooms(ProfileId,Jid,Nick,Rejoin) VALUES(1,'gone@conference.localhost','alice',1)");
  // The conversation is added as well, so that its archiving can be observed later.
  alice.sql("INSERT INTO MessageSummaries(Name,Jid,IsXmpp,XmppProfileId,IsGroupChat) "
            "VALUES('gone','gone@conference.localhost',1,1,1)");
  prosody_.stop();
  // Waiting for this makes sure that the "Joined" seen after the restart is a new one and not left
  // over from before.
  ASSERT_TRUE(wait_state(alice, "keep@conference.localhost", "Disconnected"));
  std::string error;
  ASSERT_TRUE(prosody_.start(error)) << error;
  EXPECT_TRUE(wait_state(alice, "keep@conference.localhost", "Joined")) << alice.log_text();
  EXPECT_TRUE(alice.wait_sql("SELECT DeletedOnServer||Rejoin FROM XmppRooms WHERE Jid='gone@conference.localhost'",
                             "10", 5s));
  EXPECT_EQ(alice.sql("SELECT IsArchived FROM MessageSummaries WHERE Jid='gone@conference.localhost'"), "1");
  // Losing the connection does not count as leaving, so the flag is still set for the next
  // connect.
  EXPECT_EQ(alice.sql("SELECT Rejoin FROM XmppRooms WHERE Jid='keep@conference.localhost'"), "1");
  // While connected the rooms are checked again once a minute.
  alice.sql("INSERT INTO XmppRooms(ProfileId,Jid,Nick) VALUES(1,'lost@conference.localhost','alice')");
  alice.advance(61s);
  EXPECT_TRUE(alice.wait_sql("SELECT DeletedOnServer FROM XmppRooms WHERE Jid='lost@conference.localhost'", "1", 5s));
  // Left by the user: neither listed nor rejoined, its conversation archived.
  ASSERT_EQ(alice.command("{\"op\":\"leaveRoom\",\"profileId\":1,\"jid\":\"keep@conference.localhost\"}"), "{}");
  EXPECT_EQ(rooms_of(alice), "{\"rooms\":[]}");
  // "01" is Rejoin 0 and LeftByUser 1.
  EXPECT_EQ(alice.sql("SELECT Rejoin||LeftByUser FROM XmppRooms WHERE Jid='keep@conference.localhost'"), "01");
}

// Only a real room may produce group messages, occupants or room invitations; carol is a plain
// account sending stanzas of the same shape.
TEST_F(XmppRooms, ContactsCannotPoseAsRooms) {
  Side alice("alice");
  connect(alice, "alice");
  auto carol = peer("carol@localhost/x", "carolpw");
  // A groupchat message, room presence and a mediated invitation, all
  // from an address that is no room alice joined.
  carol->send("<message type='groupchat' to='alice@localhost/desk' from='carol@localhost/x' id='g1'>"
              "<body>fake room talk</body></message>");
  // Status 110 marks a presence as the receiver's own, so a client that took carol for a room
  // would think it had joined as owner.
  carol->send("<presence to='alice@localhost/desk'><x xmlns='http://jabber.org/protocol/muc#user'>"
              "<item affiliation='owner'/><status code='110'/></x></presence>");
  carol->send("<message to='alice@localhost/desk' id='inv1'><x xmlns='http://jabber.org/protocol/muc#user'>"
              "<invite from='bob@localhost'><reason>come</reason></invite></x></message>");
  // Sent last over the same stream. XMPP keeps the order of stanzas, so once the marker is stored
  // the three before it have been delivered too.
  carol->send("<message type='chat' to='alice@localhost/desk' id='c1'><body>marker</body></message>");
  carol->pump(300ms);
  ASSERT_TRUE(alice.wait_sql("SELECT count(*) FROM TextMessage WHERE Text='marker'", "1", 5s));
  // Asked whether it is a room, carol's bare address does not answer as one.
  carol->pump(300ms);
  // The marker does not show that the question about carol's address has been answered. The log
  // line does, and only after it do the zero counts below mean anything.
  const auto deadline = std::chrono::steady_clock::now() + xmpp::testing::kTestPatience;
  while (alice.log_text().find("is no room") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(alice.log_text().find("is no room"), std::string::npos) << alice.log_text();
  EXPECT_EQ(alice.sql("SELECT count(*) FROM TextMessage WHERE Text='fake room talk'"), "0");
  // Not even a row for carol's address may appear, as it would take part in the later existence
  // checks.
  EXPECT_EQ(alice.sql("SELECT count(*) FROM XmppRooms"), "0");
  EXPECT_EQ(alice.command("{\"op\":\"invitations\"}"), "{\"invitations\":[]}");
}

// A room made with the server's defaults hides real addresses: its
// invitation names the inviter by occupant address, not as the room.
TEST_F(XmppRooms, AnInvitationFromARoomThatHidesAddressesNamesTheOccupant) {
  Side alice("alice");
  connect(alice, "alice");
  auto carol = peer("carol@localhost/x", "carolpw");
  carol->send("<presence to='hidden@conference.localhost/carol'><x xmlns='http://jabber.org/protocol/muc'/></presence>");
  // Status 201 tells the first occupant that the room is new and waits for its configuration.
  ASSERT_TRUE(carol->wait_for("code=\"201\""));
  // An empty submitted form accepts the server's defaults and opens the room to others.
  carol->send("<iq type='set' id='cfg' to='hidden@conference.localhost'><query "
              "xmlns='http://jabber.org/protocol/muc#owner'><x xmlns='jabber:x:data' type='submit'/></query></iq>");
  ASSERT_TRUE(carol->wait_for("id=\"cfg\""));
  // The invitation goes to the room, which passes it on to alice; that is why the sender she sees
  // depends on the room's settings.
  carol->send("<message to='hidden@conference.localhost'><x xmlns='http://jabber.org/protocol/muc#user'>"
              "<invite to='alice@localhost'><reason>come</reason></invite></x></message>");
  carol->pump(300ms);
  ASSERT_TRUE(alice.wait_sql("SELECT count(*) FROM XmppInvitations WHERE Kind='room'", "1", 5s)) << alice.log_text();
  // The inviter is named as an occupant, room address and nickname together. The bare room address
  // would not tell who invited.
  EXPECT_EQ(alice.sql("SELECT Sender FROM XmppInvitations"), "hidden@conference.localhost/carol");
  EXPECT_EQ(alice.sql("SELECT InvitedBy FROM XmppRooms"), "hidden@conference.localhost/carol");
}

// Messages to an offline user wait in offline storage as well as the archive.
class XmppOfflineRooms : public XmppRooms {
 protected:
  // Only offline storage differs from the other room tests.
  XmppOfflineRooms() : XmppRooms(quillon::testing::ProsodyConfig{.offline_storage = true}) {}
};

// The same invitation reaches bob by two routes, and by two kinds of stanza, yet may appear only
// once in his list.
TEST_F(XmppOfflineRooms, InvitationsClaimedOnceAndRecordedOnceFromOfflineAndArchive) {
  Side alice("alice"), bob("bob");
  connect(alice, "alice");
  connect(bob, "bob");
  ASSERT_EQ(alice.command("{\"op\":\"createRoom\",\"profileId\":1,\"name\":\"lobby\"}"),
            "{\"jid\":\"lobby@conference.localhost\"}");
  ASSERT_TRUE(wait_state(alice, "lobby@conference.localhost", "Joined"));
  bob.command("{\"op\":\"online\",\"value\":false}");
  // Bob has to be offline before alice invites him, or the invitation would be delivered live.
  ASSERT_TRUE(bob.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Disconnected\"", 5s));
  ASSERT_EQ(alice.command("{\"op\":\"inviteRoom\",\"profileId\":1,\"jid\":\"lobby@conference.localhost\","
                          "\"to\":\"bob@localhost\",\"reason\":\"join us\"}"),
            "{}");
  // Gives the server time to store the invitation before bob returns.
  std::this_thread::sleep_for(500ms);
  // bob comes back: the invitation arrives offline and again in the archive.
  bob.command("{\"op\":\"online\",\"value\":true}");
  // A filled InvitationArchiveSince is awaited first. Counting earlier could find one invitation
  // simply because the copy from the archive had not come yet.
  ASSERT_TRUE(bob.wait_sql("SELECT InvitationArchiveSince<>'' FROM XmppProfiles", "1", 10s)) << bob.log_text();
  ASSERT_TRUE(bob.wait_sql("SELECT count(*) FROM XmppInvitations", "1", 5s)) << bob.log_text();
  const std::string list = bob.command("{\"op\":\"invitations\"}");
  EXPECT_NE(list.find("\"kind\":\"room\",\"jid\":\"lobby@conference.localhost\""), std::string::npos) << list;
  EXPECT_NE(list.find("\"reason\":\"join us\",\"alerted\":0"), std::string::npos) << list;
  // The mediated invitation came twice under one id; the direct one (sent
  // without id) under its archive id.
  EXPECT_EQ(bob.sql("SELECT count(*) FROM XmppInvitationDeliveries WHERE Delivery LIKE 'invite-%'"), "1");
  const std::string id = bob.sql("SELECT Id FROM XmppInvitations");
  const std::string claim = "{\"op\":\"claimInvitation\",\"profileId\":1,\"id\":" + id + "}";
  // The first claim wins and a repeated one gets false, so an alert is shown once. Releasing it
  // makes the invitation claimable again.
  EXPECT_EQ(bob.command(claim), "{\"claimed\":true}");
  EXPECT_EQ(bob.command(claim), "{\"claimed\":false}");
  EXPECT_EQ(bob.command("{\"op\":\"releaseInvitationAlert\",\"profileId\":1,\"id\":" + id + "}"), "{}");
  EXPECT_EQ(bob.command(claim), "{\"claimed\":true}");
  // Declining works offline; the invitation is then gone.
  bob.command("{\"op\":\"online\",\"value\":false}");
  // Accepting means joining the room, which needs a connection. The refusal leaves the invitation
  // in place, as the decline that follows shows.
  EXPECT_EQ(bob.command("{\"op\":\"respondInvitation\",\"profileId\":1,\"id\":" + id + ",\"accept\":true}"),
            "{\"error\":\"XMPP account is not connected\"}");
  EXPECT_EQ(bob.command("{\"op\":\"respondInvitation\",\"profileId\":1,\"id\":" + id + ",\"accept\":false}"),
            "{\"jid\":\"lobby@conference.localhost\",\"kind\":\"room\"}");
  EXPECT_EQ(bob.command("{\"op\":\"respondInvitation\",\"profileId\":1,\"id\":" + id + ",\"accept\":false}"),
            "{\"error\":\"This invitation is no longer available\"}");
  // Declining also clears the inviter from the room's row, not only the invitation itself.
  EXPECT_EQ(bob.sql("SELECT InvitedBy FROM XmppRooms"), "");
}


// The writes of one room event or command go together: when the last of
// them fails, the room is as it was. A kill between them used to leave a
// room rejoined with its invitation still pending and no conversation, a
// left room with its conversation shown again, or an invitation hidden but
// still pending.
TEST(XmppRoomWrites, AFailingLastWriteLeavesTheRoomAsItWas) {
  quillon::testing::TempDir dir("quillon-xmpp-room-writes");
  const std::string path = (dir.path() / "app.sqlite3").string();
  std::string error;
  ASSERT_TRUE(storage::open_app_database(path, error)) << error;
  Runtime::Impl r;  // no worker and no server: the handlers called directly
  ASSERT_EQ(sqlite3_open(path.c_str(), &r.db), SQLITE_OK);
  // The first row in the new database becomes profile 1, the number all the cases use.
  exec(r.db, "INSERT INTO XmppProfiles(Jid,Domain) VALUES('me','localhost')");
  // Puts everything the writes touch into one text, with "-" for a missing row.
  // "ann@localhost00|1|-" means invited by ann, Rejoin 0, LeftByUser 0, one pending invitation and
  // no conversation.
  const auto room_row = [&](const std::string& room) {
    return query_value(r.db,
                       "SELECT coalesce((SELECT InvitedBy||Rejoin||LeftByUser FROM XmppRooms WHERE Jid=?1),'-')||'|'||"
                       "coalesce((SELECT group_concat(Pending) FROM XmppInvitations WHERE Jid=?1),'-')||'|'||coalesce(("
                       "SELECT IsArchived FROM MessageSummaries WHERE Jid=?1),'-')",
                       {room});
  };
  const auto command = [&](const std::string& op, const std::string& room) {
    r.dispatch(R"({"op":")" + op + R"(","profileId":1,"jid":")" + room + "\"}");
  };
  // Each case names a setup, the statement to refuse and the write under test. The refused
  // statement comes after others in the same transaction, so there is something to undo.
  struct Case {
    const char* room;
    std::function<void(const std::string&)> before;
    const char* refused;  // the statement the trigger fails
    std::function<void(const std::string&)> write;
    const char* state;  // as before the write
  } cases[] = {
      {"joined@conference.localhost",
       [&](const std::string& room) {
         // The invitation is recorded before the join, so on_room_joined has already closed it
         // when creating the conversation fails.
         r.record_invitation(1, "room", room, "ann@localhost", "", "", "");
         r.join_room(1, room, "me", false, {});
       },
       "INSERT ON MessageSummaries", [&](const std::string& room) { r.on_room_joined(1, room); }, "ann@localhost00|1|-"},
      {"rejoined@conference.localhost",
       [&](const std::string& room) {
         // Joining, confirming and leaving produce a room with an archived conversation. "01|-|1"
         // stands for no inviter, Rejoin 0, LeftByUser 1, no invitation and IsArchived 1.
         r.join_room(1, room, "me", false, {});
         r.on_room_joined(1, room);
         command("leaveRoom", room);
       },
       "UPDATE ON XmppRooms", [&](const std::string& room) { r.join_room(1, room, "me", false, {}); }, "01|-|1"},
      {"declined@conference.localhost",
       [&](const std::string& room) { r.record_invitation(1, "room", room, "ann@localhost", "", "", ""); },
       "UPDATE ON XmppInvitations", [&](const std::string& room) { command("declineRoom", room); },
       "ann@localhost00|1|-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    c.before(c.room);
    // Checks the setup first; otherwise an unchanged state after the failure could be unchanged
    // for the wrong reason.
    ASSERT_EQ(room_row(c.room), c.state);
    // RAISE(ABORT) undoes only the statement it stops and leaves the transaction open. The earlier
    // writes vanish only if the code rolls them back itself.
    exec(r.db, std::string("CREATE TRIGGER refuse BEFORE ") + c.refused + " BEGIN SELECT RAISE(ABORT,'disk full'); END");
    EXPECT_THROW(c.write(c.room), std::runtime_error);
    // Removed before the second attempt, and also because the next case creates a trigger of the
    // same name.
    exec(r.db, "DROP TRIGGER refuse");
    EXPECT_EQ(room_row(c.room), c.state);
    // Once storage is back the same write goes through whole.
    c.write(c.room);
    // A changed state shows that the failure left nothing in memory to block a retry. Had
    // join_room already noted "Joining", the second call would have returned without writing.
    EXPECT_NE(room_row(c.room), c.state);
  }
}

}  // namespace
}  // namespace quillon::xmpp
