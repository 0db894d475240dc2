// The XMPP command service and its row readers over a scripted native side.

#include "ui/xmpp/xmpp_service.h"

#include <gtest/gtest.h>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Runs an XmppService against a scripted channel and turns its asynchronous replies into return
// values. The channel is declared before the service because members are initialised in that order
// and the service is built from the channel's startup end. The destructor body closes the channel
// while both members still exist.
struct Native {
  testing::ScriptedChannel channel;
  XmppService service{channel.startup()};
  ~Native() { channel.close(); }

  // Sets one fixed text as the answer to every "xmpp" call, whatever its op; a later call swaps it
  // between two commands. A test that never calls this leaves "xmpp" without a handler, which is
  // how the fallback to the SIP side is reached.
  void xmpp(const std::string& reply) { channel.table().set_reply("xmpp", MethodReply::success(Value(reply))); }
  // The SIP side answers its snapshot with `snapshot` and any other op with {}.
  void sip(std::string snapshot) {
    // The handler keeps its own copy of the text, since it runs after this function has returned
    // and its parameter is gone.
    channel.table().set_handler("sipSimple", [snapshot](const uikit::MethodCall& call, auto result) {
      const bool is_snapshot = json::parse(call.arguments.as_string()).value("op", "") == "snapshot";
      result->success(Value(is_snapshot ? snapshot : std::string("{}")));
    });
  }
  // Blocks until the reply callback has filled `out`, so a test reads as a plain sequence of
  // commands and results.
  Result<json> run(const json& command) {
    std::optional<Result<json>> out;
    service.command(command, [&](Result<json> r) { out = std::move(r); });
    // ASSERT_TRUE cannot be used in a function that returns a value, so a timeout is recorded here
    // and the next line returns an error rather than reading an empty optional.
    EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
    return out ? *out : Result<json>(AppError::of(AppError::Kind::kOther, "no reply"));
  }
  // Gives the argument texts of one method in the order in which the calls were recorded, leaving
  // out calls to other methods.
  std::vector<std::string> sent(const std::string& method) {
    std::vector<std::string> out;
    for (const auto& c : channel.table().calls())
      if (c.call.method == method) out.push_back(c.call.arguments.as_string());
    return out;
  }
};

// Compares the exact text that crosses the channel, so an identifier sent as "3" instead of 3
// fails. The expected texts list their keys alphabetically because nlohmann::json objects keep
// their keys sorted.
TEST(XmppService, CommandTableSendsIntegersFlagsAndTexts) {
  XmppAccountFields account;
  account.id = 4;
  account.name = "Work";
  account.jid = "alice@example.org";
  // The spaces are deliberate: a password must arrive untouched, as must the message text " hi ",
  // while the room name and topic below are trimmed.
  account.password = " pw ";
  account.port = "5222";
  account.priority = "5";
  // A private room keeps its invites, and " Team Room " is sent as "Team Room". The new room has
  // no address yet, so createRoom sends a null jid.
  XmppRoomSettings room{" Team Room ", "d", " t ", false, {"bob@example.org"}};
  // Same invite, but the room is public, so the expected command carries an empty invites array
  // rather than leaving the key out.
  XmppRoomSettings open_room{"Lobby", "", "", true, {"bob@example.org"}};
  const std::vector<std::pair<json, std::string>> table = {
      {xmpp_commands::messages(3, "bob@x", true), R"({"group":true,"jid":"bob@x","op":"messages","profileId":3})"},
      {xmpp_commands::send(3, "bob@x", false, " hi "), R"({"group":false,"jid":"bob@x","op":"send","profileId":3,"text":" hi "})"},
      {xmpp_commands::deleteMessage(9, 3, "bob@x", false),
       R"({"group":false,"id":9,"jid":"bob@x","op":"deleteMessage","profileId":3})"},
      {xmpp_commands::deleteConversation(9, 0, ""), R"({"id":9,"jid":"","op":"deleteConversation","profileId":0})"},
      {xmpp_commands::history(3, "r@muc", true), R"({"group":true,"jid":"r@muc","op":"history","profileId":3})"},
      {xmpp_commands::rooms(3), R"({"op":"rooms","profileId":3})"},
      {xmpp_commands::rooms(3, true), R"({"browse":true,"op":"rooms","profileId":3})"},
      {xmpp_commands::discoverRooms(3), R"({"op":"discoverRooms","profileId":3})"},
      {xmpp_commands::joinRoom(3, "r@muc"), R"({"jid":"r@muc","op":"joinRoom","profileId":3})"},
      {xmpp_commands::declineRoom(3, "r@muc"), R"({"jid":"r@muc","op":"declineRoom","profileId":3})"},
      {xmpp_commands::createRoom(3, room),
       R"({"description":"d","invites":["bob@example.org"],"jid":null,"name":"Team Room","op":"createRoom","profileId":3,"public":false,"topic":"t"})"},
      {xmpp_commands::configureRoom(3, "r@muc", open_room),
       R"({"description":"","invites":[],"jid":"r@muc","name":"Lobby","op":"configureRoom","profileId":3,"public":true,"topic":""})"},
      {xmpp_commands::leaveRoom(3, "r@muc"), R"({"jid":"r@muc","op":"leaveRoom","profileId":3})"},
      {xmpp_commands::destroyRoom(3, "r@muc"), R"({"jid":"r@muc","op":"destroyRoom","profileId":3})"},
      {xmpp_commands::inviteRoom(3, "r@muc", "bob@x"), R"({"jid":"r@muc","op":"inviteRoom","profileId":3,"to":"bob@x"})"},
      {xmpp_commands::kickRoom(3, "r@muc", "bob"), R"({"jid":"r@muc","nick":"bob","op":"kickRoom","profileId":3})"},
      {xmpp_commands::save(account),
       R"({"displayName":"","domain":"","enabled":true,"id":4,"jid":"alice@example.org","name":"Work","op":"save","password":" pw ","port":"5222","priority":"5","pushEnabled":false,"resource":"","server":"","useTLS":true,"verifyCert":true})"},
      {xmpp_commands::deleteAccount(4), R"({"op":"delete","profileId":4})"},
      {xmpp_commands::presenceAll(2), R"({"op":"presenceAll","state":2})"},
      {xmpp_commands::subscription(3, "bob@x", false), R"({"accept":false,"jid":"bob@x","op":"subscription","profileId":3})"},
      {xmpp_commands::saveBuddy(3, "bob@x", "Bob", std::nullopt), R"({"jid":"bob@x","name":"Bob","op":"saveBuddy","profileId":3})"},
      {xmpp_commands::saveBuddy(3, "bob@x", "Bob", ""),
       R"({"imageHex":"","jid":"bob@x","name":"Bob","op":"saveBuddy","profileId":3})"},
      {xmpp_commands::deleteBuddy(3, "bob@x", "Bob"), R"({"jid":"bob@x","name":"Bob","op":"deleteBuddy","profileId":3})"},
      {xmpp_commands::invitations(), R"({"op":"invitations"})"},
      {xmpp_commands::claimInvitation(5, 1), R"({"id":5,"op":"claimInvitation","profileId":1})"},
      {xmpp_commands::releaseInvitationAlert(5, 1), R"({"id":5,"op":"releaseInvitationAlert","profileId":1})"},
      {xmpp_commands::respondInvitation(5, 1, true), R"({"accept":true,"id":5,"op":"respondInvitation","profileId":1})"},
      {xmpp_commands::requestUploadSlot(3, "a.png", 12, "image/png"),
       R"({"contentType":"image/png","filename":"a.png","op":"requestUploadSlot","profileId":3,"size":12})"},
      {xmpp_commands::uploadSlot(3, "r1"), R"({"op":"uploadSlot","profileId":3,"requestId":"r1"})"},
      {xmpp_commands::cancelUploadSlot(3, "r1"), R"({"op":"cancelUploadSlot","profileId":3,"requestId":"r1"})"},
  };
  Native native;
  // An empty object holds no "error" text, so each command in the table counts as successful.
  native.xmpp("{}");
  // Each run waits for its reply before the next command starts, which keeps the recorded calls in
  // table order for the comparison by index below.
  for (const auto& [command, text] : table) {
    ASSERT_TRUE(native.run(command).ok()) << text;
  }
  const auto sent = native.sent("xmpp");
  // Must stop the test on a mismatch, because the loop below indexes `sent` by the table's size.
  ASSERT_EQ(sent.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(sent[i], table[i].second);
}

TEST(XmppService, RoomNamesLoseTheirSuffix) {
  Native native;
  // The suffix needs a space before the bracket and a count: "Lab (public)" and "B(public, 1)"
  // stay whole. Letter case, a missing space after the comma and trailing blanks do not matter, so
  // "Ops (PRIVATE,3) " becomes "Ops". Only the last suffix goes, leaving "A (public, 1)". The row
  // 7 is dropped, and the row without a name gets an empty one. Conversations are changed only
  // where `group` is 1 or true.
  native.xmpp(R"j({"rooms":[{"name":"Sales (public, 12)"},{"name":"Ops (PRIVATE,3) "},{"name":"Lab (public)"},7,
                 {"jid":"x@muc"},{"name":"A (public, 1) (private, 2)"},{"name":"B(public, 1)"}],
                 "conversations":[{"name":"C (public, 1)","group":0},{"name":"D (public, 1)","group":1},
                 {"name":"E (private, 2)","group":true},{"name":"F (public, 1)"}]})j");
  const auto r = native.run({{"op", "rooms"}});
  ASSERT_TRUE(r.ok());
  std::vector<std::string> rooms, conversations;
  for (const auto& row : r.value()["rooms"]) rooms.push_back(row["name"]);
  for (const auto& row : r.value()["conversations"]) conversations.push_back(row["name"]);
  EXPECT_EQ(rooms, (std::vector<std::string>{"Sales", "Ops", "Lab (public)", "", "A (public, 1)", "B(public, 1)"}));
  EXPECT_EQ(conversations, (std::vector<std::string>{"C (public, 1)", "D", "E", "F (public, 1)"}));

  // A `rooms` value that is not an array passes through unchanged, even when its text looks like a
  // room name with a suffix.
  native.xmpp(R"j({"rooms":"Sales (public, 1)"})j");
  EXPECT_EQ(native.run({{"op", "rooms"}}).value(), json::parse(R"j({"rooms":"Sales (public, 1)"})j"));
}

TEST(XmppService, ErrorsAndBadReplies) {
  Native native;
  native.xmpp(R"({"error":"Enter a room name"})");
  auto r = native.run({{"op", "createRoom"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "xmpp_error");
  EXPECT_EQ(XmppService::errorText(r.error()), "Enter a room name");

  // An "error" that is not text does not make the reply a failure; the caller still gets the whole
  // object.
  native.xmpp(R"({"error":7,"jid":"r@muc"})");
  r = native.run({{"op", "joinRoom"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()["jid"], "r@muc");

  // A reply that cannot be parsed has no sentence from the engine, so the generic text is shown.
  native.xmpp("not json");
  r = native.run({{"op", "rooms"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(XmppService::errorText(r.error()), "Unable to complete the XMPP action.");
}

TEST(XmppService, WithoutHandlerSnapshotAndPresenceGoToSip) {
  Native native;
  // No "xmpp" handler is set in this test. The SIP snapshot is reshaped: presenceEnabled comes
  // back as imPresenceEnabled, the roster is kept, and accounts and conversations come back empty
  // although the SIP side sent one of each.
  native.sip(R"({"presenceEnabled":true,"accounts":[{"profileId":1}],"conversations":[{"id":1}],"roster":[{"jid":"a"}]})");
  auto r = native.run({{"op", "snapshot"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()["xmppEnabled"], false);
  EXPECT_EQ(r.value()["imPresenceEnabled"], true);
  EXPECT_EQ(r.value()["accounts"], json::array());
  EXPECT_EQ(r.value()["conversations"], json::array());
  EXPECT_EQ(r.value()["roster"], json::parse(R"([{"jid":"a"}])"));

  ASSERT_TRUE(native.run(xmpp_commands::presenceAll(2)).ok());
  EXPECT_EQ(native.sent("sipSimple").back(), R"({"op":"presence","state":2})");

  // Counts the SIP calls first to prove that any op without a fallback, here "rooms", fails as a
  // missing handler and is not passed on to the SIP side.
  const auto before = native.sent("sipSimple").size();
  r = native.run(xmpp_commands::rooms(1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, AppError::Kind::kMissingHandler);
  EXPECT_EQ(native.sent("sipSimple").size(), before);
}

TEST(XmppService, BuddyNames) {
  // A name that merely repeats the address, ignoring case, gives way to the capitalised local
  // part: "ALICE@X" becomes "Alice". `address` stands in for a missing jid, "@x" stays whole
  // because its local part is empty, and fields that are not text count as absent.
  const std::vector<std::pair<std::string, std::string>> table = {
      {R"({"jid":"alice@x","name":" Alice Smith "})", "Alice Smith"},
      {R"({"jid":"alice@x","name":"ALICE@X"})", "Alice"},
      {R"({"address":" bob@x ","name":""})", "Bob"},
      {R"({"jid":"@x"})", "@x"},
      {R"({"jid":"carol"})", "Carol"},
      {R"({})", ""},
      {R"({"jid":5,"name":["x"]})", ""},
  };
  for (const auto& [row, name] : table) EXPECT_EQ(XmppService::buddyName(json::parse(row)), name) << row;
}

TEST(XmppService, BuddyImages) {
  EXPECT_EQ(XmppService::buddyImage(json{{"imageHex", "89504eFF"}}), std::string("\x89\x50\x4e\xff"));
  // The largest accepted photo: 4194304 digits make 2097152 bytes, exactly 2 MiB. The list below
  // adds two digits, one byte more, and is refused.
  EXPECT_EQ(XmppService::buddyImage(json{{"imageHex", std::string(4194304, 'a')}})->size(), 2097152u);
  for (const json& hex : {json(""), json("abc"), json(std::string(4194306, 'a')), json("zz"), json("0g"), json(12)}) {
    // The dump is cut to 20 characters so that a failure on the oversized text does not print
    // millions of digits.
    EXPECT_EQ(XmppService::buddyImage(json{{"imageHex", hex}}), std::nullopt) << hex.dump().substr(0, 20);
  }
  EXPECT_EQ(XmppService::buddyImage(json::object()), std::nullopt);
}

TEST(XmppService, RoomBuddies) {
  // Rows overlap on purpose: "sam" is the name of bob@x and the local part of sam@y, so it matches
  // two people and must give none.
  const std::vector<json> roster = {json{{"jid", "Alice@x"}, {"name", "Al"}}, json{{"jid", "bob@x"}, {"name", "Sam"}},
                                    json{{"jid", "sam@y"}, {"name", "Samuel"}}, json{{"jid", "al@z"}}};
  // Returns "-" when no row was chosen, which keeps that case apart from a row with an empty jid.
  auto jid_of = [&](const std::string& key) {
    const auto row = XmppService::roomBuddy(key, roster);
    return row ? row->value("jid", "") : std::string("-");
  };
  EXPECT_EQ(jid_of(" alice@X "), "Alice@x");
  EXPECT_EQ(jid_of("alice"), "Alice@x");
  EXPECT_EQ(jid_of("samuel"), "sam@y");
  EXPECT_EQ(jid_of("sam"), "-");  // bob's name and sam's local part
  EXPECT_EQ(jid_of("al"), "-");   // alice's name and al's local part
  EXPECT_EQ(jid_of("  "), "-");
  EXPECT_EQ(jid_of("nobody"), "-");
}

TEST(XmppService, ConfiguredAccounts) {
  // A bare "alice" passes only with a domain beside it. A missing hasPassword is accepted, while 0
  // and false are both refused. The number 1 enables an account but the boolean true does not. A
  // blank inside the address or a resource such as "/home" also refuses the row.
  const std::vector<std::pair<std::string, bool>> table = {
      {R"({"jid":"alice","domain":"x.org","enabled":1})", true},
      {R"({"jid":"alice@x.org","enabled":1,"hasPassword":1})", true},
      {R"({"jid":"alice@x.org","enabled":1,"hasPassword":0})", false},
      {R"({"jid":"alice@x.org","enabled":1,"hasPassword":false})", false},
      {R"({"jid":"alice@x.org","enabled":0})", false},
      {R"({"jid":"alice@x.org","enabled":true})", false},
      {R"({"jid":"al ice@x.org","enabled":1})", false},
      {R"({"jid":"alice@x.org/home","enabled":1})", false},
      {R"({"jid":"alice","enabled":1})", false},
  };
  for (const auto& [row, ok] : table) EXPECT_EQ(XmppService::configuredAccount(json::parse(row)), ok) << row;
}

}  // namespace
}  // namespace quillon::ui
