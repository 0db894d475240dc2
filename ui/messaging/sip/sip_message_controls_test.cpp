// The labels, statuses, tiles and badges of SIP conversations.

#include "ui/messaging/sip/sip_message_controls.h"

#include <gtest/gtest.h>

namespace quillon::ui {
namespace {

using nlohmann::json;

// The raw address carries outer spaces, an upper-case scheme, an escaped `%23`, a host and a
// transport parameter. The expected label `1001#` needs the scheme, host and parameter dropped and
// the escape decoded.
TEST(SipMessageLabel, ShortFormOrTheMatchingContactsName) {
  const std::string address = " SIPS:1001%23@pbx.example;transport=tls ";
  EXPECT_EQ(sipMessageLabel(address), "1001#");
  // The contact's peer has neither host nor parameter and uses another scheme, yet it has to
  // match. Its name comes back trimmed, so " Ann " reads "Ann".
  EXPECT_EQ(sipMessageLabel(address, {json{{"messagePeer", "sip:1001#"}, {"name", " Ann "}}}), "Ann");
  // A match with a blank name must not end the search: the next contact, matched by `address`
  // instead of `messagePeer`, supplies "Bo".
  EXPECT_EQ(sipMessageLabel(address, {json{{"messagePeer", "sip:1001#"}, {"name", "  "}},
                                      json{{"address", "sips:1001%23@pbx.example;transport=tls"}, {"name", "Bo"}}}),
            "Bo");
  // An empty peer matches nobody, so the label falls back to the user part.
  EXPECT_EQ(sipMessageLabel("sip:bob@x", {json{{"messagePeer", ""}, {"name", "Nobody"}}}), "bob");
}

// Label and failure are decided separately. With detail "unknown" both 200 and 408 read "Delivery
// unconfirmed" with the error icon, but 408 alone counts as failed. Without a detail the number
// decides: 0 is still sending, 202 is sent, 404 is failed and shown with its number.
TEST(SipSendStatus, LabelIconAndColour) {
  struct Case {
    int status;
    const char* detail;
    const char* label;
    const char* icon;
    bool failed;
  } cases[] = {
      {404, "", "Failed (404)", "error", true},
      {200, "unknown", "Delivery unconfirmed", "error", false},
      {200, "delivered", "Delivered", "done_all", false},
      {100, "queued", "Queued", "schedule", false},
      {0, "", "Sending", "schedule", false},
      {202, "", "Sent", "done", false},
      {408, "unknown", "Delivery unconfirmed", "error", true},
  };
  for (const auto& c : cases) {
    const auto look = sipSendStatus(c.status, c.detail);
    // The status and detail are streamed so that a failing row of the table can be told from the
    // others.
    EXPECT_EQ(look.label, c.label) << c.status << c.detail;
    EXPECT_EQ(look.icon, c.icon) << c.status << c.detail;
    EXPECT_EQ(look.failed, c.failed) << c.status << c.detail;
  }
}

TEST(SipMessageDate, OnlyIsoDatesParse) {
  EXPECT_FALSE(sipMessageDate(json("not a date")));
  // A default-constructed json is null, as when a row has no date at all.
  EXPECT_FALSE(sipMessageDate(json()));
  ASSERT_TRUE(sipMessageDate(json("2026-03-10T12:00:00Z")));
}

// The shown state is trimmed but keeps its spelling, while the colour word is normalised: "
// Ringing " shows "Ringing" and colours as "ringing", and "Idle" takes the colour "available". A
// missing state and a blank one both read "Unavailable". Presence badges have no icon.
TEST(ContactStatusBadge, StatesColoursIconsAndLabels) {
  struct Case {
    std::optional<std::string> state;
    bool blf;
    const char* shown;
    const char* colour;
    const char* icon;
    const char* label;
  } cases[] = {
      {"Idle", true, "Idle", "available", "call", "BLF: Idle"},
      {" Ringing ", true, "Ringing", "ringing", "ring_volume", "BLF: Ringing"},
      {"Do-Not-Disturb", true, "Do-Not-Disturb", "do-not-disturb", "do_not_disturb_on", "BLF: Do-Not-Disturb"},
      {std::nullopt, false, "Unavailable", "unavailable", "", "Presence: Unavailable"},
      {" ", false, "Unavailable", "unavailable", "", "Presence: Unavailable"},
      {"Away", false, "Away", "away", "", "Presence: Away"},
  };
  for (const auto& c : cases) {
    const auto look = contactStatusBadge(c.state, c.blf);
    EXPECT_EQ(look.state, c.shown);
    EXPECT_EQ(look.color_key, c.colour);
    EXPECT_EQ(look.icon, c.icon);
    EXPECT_EQ(look.label, c.label);
  }
}

TEST(SipContactAvatar, WhichBadgesShow) {
  const json contact = {{"id", 5}, {"presence", 0}, {"blf", 1}, {"favorite", 1}, {"presenceState", "Away"}, {"blfState", "Ringing"}};
  // The bare 7 among the contacts is no object; the lookup has to step over it and still find id
  // 5.
  json snapshot = {{"enabled", true}, {"presenceEnabled", true}, {"blfEnabled", true}, {"contacts", json::array({7, contact})}};
  auto b = sipContactBadges(snapshot, 5);
  EXPECT_FALSE(b.presence);
  ASSERT_TRUE(b.busy_lamp);
  // The outer optional says whether the badge shows, the inner one holds its state, hence the two
  // dereferences.
  EXPECT_EQ(**b.busy_lamp, "Ringing");
  snapshot["contacts"][1]["presence"] = 1;  // a presence buddy shows only presence
  b = sipContactBadges(snapshot, 5);
  ASSERT_TRUE(b.presence);
  EXPECT_EQ(**b.presence, "Away");
  EXPECT_FALSE(b.busy_lamp);
  // The snapshot's own switch outranks the contact's flags, and both badges go.
  snapshot["enabled"] = false;
  b = sipContactBadges(snapshot, 5);
  EXPECT_FALSE(b.presence || b.busy_lamp);
  EXPECT_FALSE(sipContactBadges(json::object(), 5).presence);
}

TEST(SipConversationTile, WhatTheRowShows) {
  const QDateTime now = QDateTime::currentDateTime();
  auto tile = sipConversationTile({{"name", "Ann"}, {"unread", 3}, {"lineCount", 2}, {"lineLabel", "Office"},
                                   {"outgoing", 1}, {"status", 404}, {"text", "<b>hi</b>"},
                                   {"date", now.toUTC().toString(Qt::ISODate).toStdString()}},
                                  now);
  // Three unread messages make the row bold, and two lines make the line's label worth showing.
  EXPECT_TRUE(tile["bold"].toBool());
  EXPECT_EQ(tile["unread"].toInt(), 3);
  EXPECT_EQ(tile["lineLabel"].toString(), "Office");
  EXPECT_EQ(tile["statusLabel"].toString(), "Failed (404)");
  EXPECT_EQ(tile["preview"].toString(), "<b>hi</b>");
  EXPECT_FALSE(tile["dateText"].toString().isEmpty());
  EXPECT_NE(tile["dateText"].toString(), "Today");  // today shows the time

  // The body merely repeats the file name, so the preview names the kind of file instead of
  // printing "a.png".
  const std::string photo = R"({"attachments":[{"content-url":"https://r/x","content-type":"image/png","content-size":3,"filename":"a.png"}],"body":"a.png"})";
  tile = sipConversationTile({{"name", "Ann"}, {"unread", 0}, {"lineCount", 1}, {"lineLabel", "Office"}, {"text", photo},
                              {"contentType", "application/x-quillon-filetransfer+json"}},
                             now);
  EXPECT_FALSE(tile["bold"].toBool());
  EXPECT_EQ(tile["unread"].toInt(), 0);
  EXPECT_EQ(tile["lineLabel"].toString(), "");
  // The row has no `outgoing`, so the key itself is absent, not just empty.
  EXPECT_FALSE(tile.contains("statusLabel"));
  EXPECT_EQ(tile["dateText"].toString(), "");
  EXPECT_EQ(tile["preview"].toString(), "Photo");
  EXPECT_EQ(tile["previewIcon"].toString(), "image");
  // The content type promises an attachment envelope but `{}` holds none, so the preview says so
  // and has no icon.
  tile = sipConversationTile({{"text", "{}"}, {"contentType", "application/x-quillon-filetransfer+json"}}, now);
  EXPECT_EQ(tile["preview"].toString(), "Unsupported attachment");
  EXPECT_EQ(tile["previewIcon"].toString(), "");
}

}  // namespace
}  // namespace quillon::ui
