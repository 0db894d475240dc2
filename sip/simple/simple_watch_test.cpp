// Watch subscriptions and the NOTIFY and MESSAGE requests the agent takes.

#include "sip/simple/simple_session.h"

#include "sip/core/address.h"
#include "sip/simple/simple_agent_test_util.h"

namespace quillon::sip::testing {
namespace {

// The address the agent makes of the bare extension "alice". watch() builds its map key from it,
// so the two have to agree.
constexpr char kAlice[] = "sip:alice@127.0.0.1";

// Neither argument is escaped, so a test can put broken markup, entity references or raw bytes
// into the document.
std::string pidf(const std::string& entity, const std::string& inner) {
  return "<?xml version=\"1.0\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"" + entity + "\">" +
         inner + "</presence>";
}

std::string open_tuple(const std::string& note = "") {
  return "<tuple id=\"t\"><status><basic>open</basic></status>" +
         (note.empty() ? std::string() : "<note>" + note + "</note>") + "</tuple>";
}

std::string dialog_info(int version, const std::string& state, const std::string& dialogs,
                        const std::string& entity = kAlice) {
  return "<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"" + std::to_string(version) +
         "\" state=\"" + state + "\" entity=\"" + entity + "\">" + dialogs + "</dialog-info>";
}

std::string dialog(const std::string& id, const std::string& state) {
  return "<dialog id=\"" + id + "\"><state>" + state + "</state></dialog>";
}

// Plays the server for one agent: refresh() sends what is due at now_, which the tests move by
// hand, answer() feeds back a response to it, and deliver() brings in a request from the other
// side.
class SimpleWatchTest : public AgentTest {
 protected:
  // Watches alice and answers the SUBSCRIBE with a 2xx; the SUBSCRIBE sent.
  Message subscribed(const std::string& package = "", const std::string& extra = "Expires: 600") {
    // An empty package gives a presence watch, which is why watch() looks under "presence" by
    // default.
    EXPECT_TRUE(run({"watch", "alice", package, "", 0, "text/plain"}));
    EXPECT_TRUE(refresh());
    auto s = take_request("SUBSCRIBE");
    // ASSERT_TRUE needs a void function, so a missing SUBSCRIBE is reported by an empty message
    // instead of dereferencing an empty result.
    if (!s) return {};
    // The tag n1 becomes the remote tag of the dialog. notify() uses the same tag by default, so
    // the two must change together.
    EXPECT_TRUE(answer(reply(*s, 200, "Contact: <sip:alice@127.0.0.1:5070>\r\n" + extra, "n1")));
    return *s;
  }
  SimpleWatch& watch(const std::string& package = "presence") { return agent_->watches.at(package + "|" + kAlice); }

  // Builds a NOTIFY inside the dialog of w. The sides are swapped compared with the SUBSCRIBE: the
  // agent's own local_tag stands in To and the notifier's tag in From. Tags and Call-ID are read
  // at the call, so build it only after the watch has its current dialog.
  Message notify(const SimpleWatch& w, int cseq, const std::string& body, const std::string& state = "active",
                 std::string type = "", const std::string& from_tag = "n1") {
    if (type.empty()) type = w.event == "dialog" ? "application/dialog-info+xml" : "application/pidf+xml";
    std::string text = "NOTIFY sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-n" +
                       std::to_string(++branch_) + "\r\nFrom: <sip:alice@127.0.0.1>;tag=" + from_tag +
                       "\r\nTo: <sip:bob@127.0.0.1>;tag=" + w.local_tag + "\r\nCall-ID: " + w.call_id +
                       "\r\nCSeq: " + std::to_string(cseq) + " NOTIFY\r\nEvent: " + w.event +
                       "\r\nSubscription-State: " + state + "\r\nContact: <sip:alice@127.0.0.1:5070>\r\n";
    if (!body.empty()) text += "Content-Type: " + type + "\r\n";
    return parse_text(text + "\r\n" + body);
  }
  // Delivers and returns the status of the one response written.
  int status_of(const Message& request) {
    deliver(request);
    auto responses = take_responses();
    EXPECT_EQ(responses.size(), 1u);
    // 0 is no SIP status, so a missing response also fails the caller's comparison instead of
    // indexing an empty vector.
    return responses.empty() ? 0 : responses[0].status;
  }
  // Takes the waiting events as "kind:body" in the order posted. This empties the queue, so the
  // next call shows only what came later.
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const SimpleEvent& e : take_events()) out.push_back(e.kind + ":" + e.body);
    return out;
  }

  // Numbers the Via branches. In SIP a repeated branch marks a retransmission, so each NOTIFY gets
  // a new one and a repeated CSeq arrives as a request of its own.
  int branch_ = 0;
};

TEST_F(SimpleWatchTest, SubscribeCarriesItsHeadersAndRoutesRefreshesInTheDialog) {
  ASSERT_TRUE(run({"watch", "alice", "", "", 0, "text/plain"}));
  ASSERT_TRUE(refresh());
  auto s = take_request("SUBSCRIBE");
  ASSERT_TRUE(s);
  // The whole list is compared, so a header that is added, dropped or moved fails here.
  EXPECT_EQ(header_names(*s), (std::vector<std::string>{"Via", "Max-Forwards", "From", "To", "Call-ID", "CSeq",
                                                        "Contact", "Event", "User-Agent", "Accept", "Expires"}));
  EXPECT_EQ(header_value(*s, "User-Agent"), "Quillon (digium-presence)");
  EXPECT_EQ(header_value(*s, "Accept"), "application/pidf+xml");
  EXPECT_EQ(header_value(*s, "Expires"), "600");
  ASSERT_TRUE(answer(reply(*s, 200,
                           "Record-Route: <sip:p1.example;lr>\r\nRecord-Route: <sip:p2.example;lr>\r\n"
                           "Contact: <sip:alice@127.0.0.1:5070>\r\nExpires: 600")));
  EXPECT_EQ(watch().remote_tag, "n1");
  // The refresh is due 120 seconds before the 600 second grant runs out. The steps below check
  // both sides of that point: nothing at 479 seconds, a SUBSCRIBE at 480.
  EXPECT_EQ(agent_->next_refresh_in(), 480s) << "the worker sleeps until then";
  now_ += 479s;
  ASSERT_TRUE(refresh());
  EXPECT_TRUE(take_requests().empty());
  now_ += 1s;
  ASSERT_TRUE(refresh());
  auto r = take_request("SUBSCRIBE");
  ASSERT_TRUE(r);
  // Inside the dialog the request goes to the Contact of the answer, no longer to the address that
  // was watched.
  EXPECT_EQ(r->request_uri, "sip:alice@127.0.0.1:5070");
  EXPECT_EQ(header_value(*r, "To"), "<sip:alice@127.0.0.1>;tag=n1");
  EXPECT_EQ(header_value(*r, "CSeq"), "2 SUBSCRIBE");
  std::vector<std::string> routes;
  for (const Header& h : r->headers) {
    if (h.name == "Route") routes.push_back(h.value);
  }
  // The Record-Route order is reversed, as SIP asks of the side that sent the request: p2 is
  // nearest to the agent here.
  EXPECT_EQ(routes, (std::vector<std::string>{"<sip:p2.example;lr>", "<sip:p1.example;lr>"}));

  // A strict first route takes the request URI; the remote target goes last.
  watch().route_set = {{"Route", "<sip:strict.example>"}, {"Route", "<sip:p3.example;lr>"}};
  // A grant of one second brings the next refresh on quickly. The remote target learned from the
  // first answer is kept and shows up in the routes below.
  ASSERT_TRUE(answer(reply(*r, 200, "Expires: 1")));
  now_ += 1s;
  ASSERT_TRUE(refresh());
  auto strict = take_request("SUBSCRIBE");
  ASSERT_TRUE(strict);
  // strict.example has no lr parameter, unlike p1, p2 and p3. That alone makes it a strict route.
  EXPECT_EQ(strict->request_uri, "sip:strict.example");
  routes.clear();
  for (const Header& h : strict->headers) {
    if (h.name == "Route") routes.push_back(h.value);
  }
  EXPECT_EQ(routes, (std::vector<std::string>{"<sip:p3.example;lr>", "<sip:alice@127.0.0.1:5070>"}));
}

TEST_F(SimpleWatchTest, FinalAnswersMoveTheWatch) {
  // Dialog watch: its own Accept, no suffix on the user agent.
  ASSERT_TRUE(run({"watch", "alice", "dialog", "", 0, "text/plain"}));
  ASSERT_TRUE(refresh());
  auto d = take_request("SUBSCRIBE");
  ASSERT_TRUE(d);
  EXPECT_EQ(header_value(*d, "Accept"), "application/dialog-info+xml");
  EXPECT_EQ(header_value(*d, "User-Agent"), "Quillon");
  ASSERT_TRUE(answer(reply(*d, 404)));
  EXPECT_TRUE(watch("dialog").stopped);
  EXPECT_EQ(bodies(), std::vector<std::string>{"dialog:Unavailable"});
  // An hour is far beyond the one minute pause that other failures get, so a pending retry would
  // show up here.
  now_ += 3600s;
  ASSERT_TRUE(refresh());
  EXPECT_TRUE(take_requests().empty()) << "a 404 stops the watch for the session";

  // 423 raises the expiry, a 481 forgets the dialog and waits a minute.
  ASSERT_TRUE(run({"watch", "alice", "", "", 0, "text/plain"}));
  ASSERT_TRUE(refresh());
  auto s = take_request("SUBSCRIBE");
  ASSERT_TRUE(answer(reply(*s, 423, "Min-Expires: 7200")));
  // There is no refresh() in between: the SUBSCRIBE with the longer expiry goes out while the 423
  // is handled.
  auto longer = take_request("SUBSCRIBE");
  ASSERT_TRUE(longer);
  EXPECT_EQ(header_value(*longer, "Expires"), "7200");
  EXPECT_EQ(header_value(*longer, "CSeq"), "2 SUBSCRIBE");
  ASSERT_TRUE(answer(reply(*longer, 481)));
  // Taken from the request that was sent, because the watch may have moved on to a new Call-ID
  // once the 481 was handled.
  const std::string old_call = header_value(*longer, "Call-ID");
  EXPECT_FALSE(watch().stopped);
  EXPECT_EQ(bodies(), std::vector<std::string>{"presence:Unavailable"});
  now_ += 59s;
  ASSERT_TRUE(refresh());
  EXPECT_TRUE(take_requests().empty());
  now_ += 1s;
  ASSERT_TRUE(refresh());
  auto fresh = take_request("SUBSCRIBE");
  ASSERT_TRUE(fresh);
  EXPECT_NE(header_value(*fresh, "Call-ID"), old_call);
  // The expiry raised by the 423 outlives the dialog. Falling back to 600 would only earn another
  // 423.
  EXPECT_EQ(header_value(*fresh, "Expires"), "7200");
  EXPECT_EQ(header_value(*fresh, "CSeq"), "3 SUBSCRIBE") << "the count goes on";

  // A forked second 2xx stops the watch; the first dialog stays.
  ASSERT_TRUE(answer(reply(*fresh, 200, "Expires: 600", "first")));
  // A zero time point is always in the past, so the next refresh() sends at once without moving
  // the clock.
  watch().refresh_at = {};
  ASSERT_TRUE(refresh());
  auto refresh_request = take_request("SUBSCRIBE");
  // The refresh belongs to the dialog tagged "first". An answer with another To tag comes from a
  // different dialog, even though Call-ID and CSeq match.
  Message forked = reply(*refresh_request, 200, "Expires: 600");
  forked.set_header("To", "<sip:alice@127.0.0.1>;tag=second");
  ASSERT_TRUE(answer(forked));
  EXPECT_TRUE(watch().stopped);
  EXPECT_EQ(watch().remote_tag, "first");
  auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].body, "Forked subscription is unsupported");
  EXPECT_EQ(events[0].status, 489);
}

TEST_F(SimpleWatchTest, AGrantOfZeroWaitsAMinuteBeforeAskingAgain) {
  // The answer is a success, yet it grants no time. A refresh time computed from it alone would be
  // due at once and have the agent ask in a tight loop.
  const Message first = subscribed("", "Expires: 0");
  EXPECT_NE(watch().call_id, header_value(first, "Call-ID")) << "a fresh dialog";
  ASSERT_TRUE(refresh());
  EXPECT_TRUE(take_requests().empty());
  now_ += 60s;
  ASSERT_TRUE(refresh());
  auto again = take_request("SUBSCRIBE");
  ASSERT_TRUE(again);
  // The count starts over here, while after a 481 it goes on from the old dialog.
  EXPECT_EQ(header_value(*again, "CSeq"), "1 SUBSCRIBE");
}

TEST_F(SimpleWatchTest, UnwatchEndsTheSubscriptionAndWatchOpensANewDialog) {
  const Message first = subscribed();
  // Unwatching only marks the work: the next refresh() sends the SUBSCRIBE with Expires 0 that
  // ends the subscription.
  ASSERT_TRUE(run({"unwatch", "alice", "", "", 0, "text/plain"}));
  ASSERT_TRUE(refresh());
  auto removal = take_request("SUBSCRIBE");
  ASSERT_TRUE(removal);
  EXPECT_EQ(header_value(*removal, "Expires"), "0");
  ASSERT_TRUE(answer(reply(*removal, 200, "Expires: 0")));
  // The entry stays in the map as stopped, which is why the size below is still 1. For carol, who
  // was never watched, no entry is made.
  EXPECT_TRUE(watch().stopped);
  ASSERT_TRUE(run({"unwatch", "carol", "", "", 0, "text/plain"}));
  EXPECT_EQ(agent_->watches.size(), 1u) << "nothing to stop";
  ASSERT_TRUE(run({"watch", "alice", "", "", 0, "text/plain"}));
  ASSERT_TRUE(refresh());
  auto renewed = take_request("SUBSCRIBE");
  ASSERT_TRUE(renewed);
  EXPECT_NE(header_value(*renewed, "Call-ID"), header_value(first, "Call-ID"));
  EXPECT_EQ(header_value(*renewed, "CSeq"), "1 SUBSCRIBE");
  // Covers the whole test, as nothing took events before: a wanted end and a renewal are both
  // silent.
  EXPECT_TRUE(take_events().empty());
}

TEST_F(SimpleWatchTest, RefreshRejectedWithoutChallengeRestartsTheWatch) {
  subscribed();
  watch().refresh_at = {};
  ASSERT_TRUE(refresh());
  auto r = take_request("SUBSCRIBE");
  // A 401 without a challenge leaves nothing to compute credentials from, so the agent cannot
  // simply repeat the request.
  ASSERT_TRUE(answer(reply(*r, 401)));
  // Sent while the 401 is handled, without waiting for a refresh().
  auto restarted = take_request("SUBSCRIBE");
  ASSERT_TRUE(restarted);
  EXPECT_NE(header_value(*restarted, "Call-ID"), header_value(*r, "Call-ID"));
  auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "subscription-recovery");
  EXPECT_EQ(events[0].status, 401);
}

TEST_F(SimpleWatchTest, WatchLimitCountsUnwatchedEntries) {
  // u0 to u95 fill the 96 places. Unwatching u0 keeps its entry, so u96 would be the 97th and is
  // refused. run() still succeeds, and the refusal arrives only as an event.
  for (int i = 0; i < 96; ++i) ASSERT_TRUE(run({"watch", "u" + std::to_string(i), "", "", 0, "text/plain"}));
  ASSERT_TRUE(run({"unwatch", "u0", "", "", 0, "text/plain"}));
  ASSERT_TRUE(run({"watch", "u96", "", "", 0, "text/plain"}));
  auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].body, "Subscription limit reached");
  EXPECT_EQ(events[0].status, 503);
}

TEST_F(SimpleWatchTest, HostileOrWrongBodiesAreRejectedAndLeaveTheWatch) {
  subscribed();
  // Sets the state that the rejected bodies must leave alone, and uses up CSeq 1.
  ASSERT_EQ(status_of(notify(watch(), 1, pidf(kAlice, open_tuple("Busy")))), 200);
  EXPECT_EQ(bodies(), std::vector<std::string>{"presence:Busy"});
  std::string deep = open_tuple();
  // The wrappers sit below the presence root, so with the root as level 1 the last one is at level
  // 26, and the basic element inside the tuple at 29.
  for (int i = 0; i < 25; ++i) deep = "<x>" + deep + "</x>";
  std::string many;
  // Together with the presence root these make 2,049 elements.
  for (int i = 0; i < 2048; ++i) many += "<x/>";
  // Each row gives 400, so the reason is compared too: it tells a malformed document from bad
  // UTF-8, a wrong identity or the wrong kind of document.
  struct Case {
    const char* what;
    std::string body;
    const char* reason;
  } cases[] = {
      {"nested entities", "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\">]>" +
                              pidf(kAlice, "&b;"), "Malformed presence document"},
      {"comment before the root", "<!-- x -->" + pidf(kAlice, open_tuple()), "Malformed presence document"},
      {"65,537 bytes", pidf(kAlice, open_tuple() + std::string(65537, ' ')), "Malformed presence document"},
      {"depth 25", pidf(kAlice, deep), "Malformed presence document"},
      {"2,049 elements", pidf(kAlice, many), "Malformed presence document"},
      {"reference to 0", pidf(kAlice, open_tuple("&#0;")), "Malformed presence document"},
      {"surrogate", pidf(kAlice, open_tuple("&#xD800;")), "Malformed presence document"},
      {"nbsp", pidf(kAlice, open_tuple("&nbsp;")), "Malformed presence document"},
      {"bad UTF-8", pidf(kAlice, open_tuple("\xC3\x28")), "Invalid UTF-8"},
      {"another user", pidf("sip:mallory@127.0.0.1", open_tuple()), "Wrong event identity"},
      {"no entity", pidf("", open_tuple()), "Enter a SIP extension or address"},
      {"dialog document", dialog_info(1, "full", ""), "Wrong event document"},
  };
  // Counts on from the accepted NOTIFY. Each case needs a higher CSeq, because a repeated one is
  // answered 200 without reading the body.
  int cseq = 1;
  for (const Case& c : cases) {
    // A copy, not a reference, so it still holds the state from before the request.
    const SimpleWatch before = watch();
    EXPECT_EQ(status_of(notify(watch(), ++cseq, c.body)), 400) << c.what;
    auto events = take_events();
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0].kind, "notification-rejected");
    EXPECT_EQ(events[0].body, c.reason) << c.what;
    EXPECT_EQ(events[0].status, 400);
    // A refused NOTIFY does not use up its number: the last accepted CSeq remains 1 through all
    // the cases.
    EXPECT_EQ(watch().notify_cseq, before.notify_cseq) << c.what;
  }
  // Another XML type is 415 with Accept, and posts nothing.
  deliver(notify(watch(), ++cseq, pidf(kAlice, open_tuple()), "active", "text/xml"));
  auto responses = take_responses();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status, 415);
  EXPECT_EQ(header_value(responses[0], "Accept"), "text/plain");
  EXPECT_TRUE(take_events().empty());
}

TEST_F(SimpleWatchTest, NotifyMatchingOrderAndTermination) {
  subscribed();
  SimpleWatch& w = watch();
  // Not its dialog, or not its package: 481 and not taken.
  Message stranger = notify(w, 1, "", "active", "", "n1");
  // The tags still fit, so the Call-ID alone makes this a foreign dialog.
  stranger.set_header("Call-ID", "other");
  EXPECT_EQ(status_of(stranger), 481);
  // The false tells deliver() that the agent should not take this request. "Presence" with a
  // capital P does not count as the presence package.
  deliver(parse_text("NOTIFY sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-x\r\n"
                     "From: <sip:a@b>;tag=1\r\nTo: <sip:bob@127.0.0.1>;tag=2\r\nCall-ID: c\r\nCSeq: 1 NOTIFY\r\n"
                     "Event: Presence\r\n\r\n"),
          false);
  EXPECT_TRUE(take_responses().empty());
  EXPECT_EQ(status_of(notify(w, 2, "", "bogus")), 400);
  // CSeq may jump, here to 5. It only has to be higher than the last one accepted.
  EXPECT_EQ(status_of(notify(w, 5, pidf(kAlice, open_tuple("Idle")), "active;expires=600")), 200);
  // The body without a tuple would read as Offline. That no such event follows shows the repeat
  // was dropped, although it is answered 200.
  EXPECT_EQ(status_of(notify(w, 5, pidf(kAlice, ""))), 200) << "a repeated CSeq is ignored";
  // The note Idle is posted as Available, whereas Busy is posted under its own name.
  EXPECT_EQ(bodies(), std::vector<std::string>{"presence:Available"});
  // The body is handled before the termination, so the last state is posted first and Unavailable
  // after it.
  EXPECT_EQ(status_of(notify(w, 6, pidf(kAlice, ""), "terminated;reason=timeout")), 200);
  EXPECT_EQ(bodies(), (std::vector<std::string>{"presence:Offline", "presence:Unavailable"}));
  // The reason decides: after a timeout the watch subscribes again a minute later, while
  // noresource further down stops it.
  EXPECT_FALSE(watch().stopped);
  now_ += 60s;
  ASSERT_TRUE(refresh());
  auto again = take_request("SUBSCRIBE");
  ASSERT_TRUE(again);
  ASSERT_TRUE(answer(reply(*again, 200, "Expires: 600", "n2")));
  // CSeq 1 is accepted although the old dialog had reached 6, as the new dialog counts for itself.
  // The sender's tag must now be n2.
  EXPECT_EQ(status_of(notify(watch(), 1, "", "terminated;reason=noresource", "", "n2")), 200);
  EXPECT_TRUE(watch().stopped);
  EXPECT_EQ(bodies(), std::vector<std::string>{"presence:Unavailable"});
}

TEST_F(SimpleWatchTest, BusyLampFollowsFullAndPartialDocuments) {
  subscribed("dialog");
  SimpleWatch& w = watch("dialog");
  int cseq = 0;
  // w is captured by reference, so each NOTIFY carries the dialog values the watch holds at that
  // moment.
  auto send = [&](const std::string& body) { return status_of(notify(w, ++cseq, body)); };
  EXPECT_EQ(send(dialog_info(1, "partial", dialog("a", "confirmed"))), 200);
  EXPECT_TRUE(bodies().empty()) << "no base for a partial document";
  // The zero time makes a refresh due at once, which asks the server for a full document to start
  // from.
  EXPECT_EQ(w.refresh_at, SimpleClock::time_point{});
  // The first full document sets the base, whatever its version. Partial ones must then follow one
  // by one, so 4 is applied next.
  EXPECT_EQ(send(dialog_info(3, "full", dialog("a", "confirmed"))), 200);
  EXPECT_EQ(send(dialog_info(4, "partial", dialog("a", "terminated"))), 200);
  // Version 2 is older than 4, so even a full document is ignored. Taking it would turn the
  // following version 5 into a gap.
  EXPECT_EQ(send(dialog_info(2, "full", dialog("b", "early"))), 200);
  // One early and one confirmed dialog at the same time give Ringing: a waiting call outranks a
  // running one.
  EXPECT_EQ(send(dialog_info(5, "partial", dialog("b", "early") + dialog("c", "confirmed"))), 200);
  EXPECT_EQ(bodies(), (std::vector<std::string>{"dialog:On The Phone", "dialog:Idle", "dialog:Ringing"}));
  // Moved into the future on purpose, as the zero left from the first partial document would
  // otherwise satisfy the check below.
  w.refresh_at = now_ + 100s;
  // Version 6 is missing between 5 and 7, so a change may have been lost and the known dialogs
  // can't be relied on.
  EXPECT_EQ(send(dialog_info(7, "partial", "")), 200);
  EXPECT_TRUE(bodies().empty()) << "a gap";
  EXPECT_EQ(w.dialog_version, -1);
  EXPECT_EQ(w.refresh_at, SimpleClock::time_point{});
  // With the version back at -1 there is no base, so a full document numbered 1 is accepted
  // although 5 was seen before.
  EXPECT_EQ(send(dialog_info(1, "full", "")), 200);
  EXPECT_EQ(bodies(), std::vector<std::string>{"dialog:Idle"});
  const auto states = w.dialog_states;
  // Version 2 would be the next in order, so it is the missing state that gets this one refused,
  // not its number.
  EXPECT_EQ(send(dialog_info(2, "full", "<dialog id=\"x\"/>")), 400);
  EXPECT_EQ(send(dialog_info(2, "full", dialog("a", "confirmed"), "sip:mallory@127.0.0.1")), 400);
  // -1 stands for "no base" in dialog_version, so it must never come in as the version of a
  // document.
  EXPECT_EQ(send(dialog_info(-1, "full", "")), 400);
  EXPECT_EQ(bodies(), (std::vector<std::string>{"notification-rejected:Invalid dialog",
                                                "notification-rejected:Wrong event identity",
                                                "notification-rejected:Invalid dialog version"}));
  EXPECT_EQ(w.dialog_states, states);
  EXPECT_EQ(w.dialog_version, 1);
}

TEST_F(SimpleWatchTest, IncomingMessagesAreCheckedAndStoredOnce) {
  auto message = [](const std::string& call_id, const std::string& from, const std::string& type,
                    const std::string& body) {
    // Branch and Call-ID both come from call_id, so delivering the same message twice looks like a
    // true retransmission.
    return parse_text("MESSAGE sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-" +
                      call_id + "\r\nFrom: " + from + "\r\nTo: <sip:bob@127.0.0.1>\r\nCall-ID: " + call_id +
                      "\r\nCSeq: 7 MESSAGE\r\nContent-Type: " + type + "\r\n\r\n" + body);
  };
  struct Case {
    Message request;
    int status;
  } refused[] = {
      {message("a", "<sip:alice@127.0.0.1>;tag=1", "text/html", "x"), 415},
      {message("b", "<sip:alice@127.0.0.1>;tag=1", "text/plain", std::string(65537, 'x')), 413},
      {message("c", "<sip:alice@127.0.0.1>;tag=1", "text/plain", "\xC3\x28"), 400},
      {message("d", "<sip:127.0.0.1>;tag=1", "text/plain", "x"), 400},
      {message("e", "not an address", "text/plain", "x"), 400},
  };
  for (const Case& c : refused) {
    deliver(c.request);
    auto responses = take_responses();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, c.status);
    // The requests carry no To tag, so the agent has to add one to its answer, for refusals too.
    EXPECT_FALSE(tag_param_of(header_value(responses[0], "To")).empty());
  }
  EXPECT_TRUE(take_events().empty());

  const Message hello = message("f", "\"Al #1\" <sip:al#1@127.0.0.1>;tag=1", "TEXT/Plain; charset=utf-8", "hello");
  deliver(hello);
  // The sender repeats a MESSAGE when the answer is lost. It needs a 200 again to stop, but the
  // text must not be stored a second time.
  deliver(hello);
  auto responses = take_responses();
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].status, 200);
  EXPECT_EQ(responses[1].status, 200);
  auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "message");
  // The # in the user part is escaped as %23, and the one in the quoted display name does no harm
  // to the parsing.
  EXPECT_EQ(events[0].uri, "sip:al%231@127.0.0.1");
  EXPECT_EQ(events[0].body, "hello");
  // Call-ID and the CSeq value joined by a bar, which are equal in both deliveries.
  EXPECT_EQ(events[0].wire_id, "f|7 MESSAGE");
  // The type is matched without regard to case and stored as written, with the charset parameter
  // cut off.
  EXPECT_EQ(events[0].content_type, "TEXT/Plain");
}

}  // namespace
}  // namespace quillon::sip::testing
