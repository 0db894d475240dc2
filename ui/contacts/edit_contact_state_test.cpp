/*
 * Drives the contact form and the photo crop state through their public methods and checks what
 * reaches the store, the SIP commands and the page host. A fixture struct builds the form with
 * callbacks that record their calls and answer at once from plain fields, so a test sets the
 * answers, calls a method and asserts directly afterwards. Saving and deleting go through the
 * repository and finish later, which is why those tests wait for a close or a message first. The
 * crop tests need no form: they use the geometry function and the state with PNG bytes built in
 * memory.
 */
#include "ui/contacts/edit_contact_state.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "ui/contacts/contact_photo_crop_state.h"
#include "ui/contacts/contact_store_fixture.h"

namespace quillon::ui {
namespace {

using testing::Json;
using testing::wait_for;

// Builds one detail with its first field at 0. In the cases below type 0 stands for phone-like
// details, the kind that may carry the primary mark; 1 and 2 are used for an email address and a
// website.
ContactDetail detail(int64_t label, const std::string& value, int64_t type = 0, bool primary = false,
                     bool favorite = false) {
  return {0, label, value, type, primary, favorite};
}

// The form over the scripted contact store, its pages and notices recorded.
struct Form : testing::ContactStoreFixture {
  // The lists grow for as long as the struct lives. A test that waits for a new entry must start
  // from an empty list, or the wait ends at once on an old one.
  std::vector<std::string> messages;
  std::vector<bool> closed;
  std::vector<std::string> commands;
  std::vector<std::string> routes;
  // Stands in for the opened page. While unset, a push is answered with an empty QVariant, as a
  // page that was left without a result.
  std::function<void(const QVariantMap&, std::function<void(QVariant)>)> on_push;
  Json sip = Json{{"blfEnabled", true}};
  bool sip_fails = false;
  std::optional<bool> confirm = true;
  std::optional<std::string> photo_path;
  // Declared last so that it is destroyed first: its callbacks hold a pointer to this struct and
  // write to the members above, and it uses the repository of the base.
  std::unique_ptr<EditContactState> state;

  // Builds the form and returns a reference that holds until the next call, which replaces the
  // state. The callbacks read the answer fields when they run, not here, so a test may change them
  // between two actions on the same form.
  EditContactState& make(ContactSummary contact, bool quick = false) {
    EditContactInputs in;
    in.contact = std::move(contact);
    in.repository = repository.get();
    in.groups = {{1, "Family", "g-fam"}, {2, "Work", "g-work"}};
    in.quick_favorite = quick;
    in.page_host.push = [this](const QString& route, const QVariantMap& p, std::function<void(QVariant)> done) {
      routes.push_back(route.toStdString());
      // The handler takes over the answer completely; returning here keeps the callback from being
      // called a second time with an empty value.
      if (on_push) return on_push(p, std::move(done));
      done(QVariant());
    };
    in.page_host.show_message = [this](const QString& m) { messages.push_back(m.toStdString()); };
    in.sip_command = [this](const nlohmann::ordered_json& c, std::function<void(Result<nlohmann::json>)> done) {
      // Recorded before the failure check, so a refused command is listed as well.
      commands.push_back(c.dump());
      if (sip_fails) return done(AppError::of(AppError::Kind::kOther, "no"));
      done(nlohmann::json::object());
    };
    in.sip_snapshot = [this](std::function<void(Result<nlohmann::json>)> done) {
      if (sip_fails) return done(AppError::of(AppError::Kind::kOther, "no"));
      done(nlohmann::json(sip));
    };
    in.confirm_deletion = [this](std::function<void(std::optional<bool>)> done) { done(confirm); };
    in.pick_photo = [this](std::function<void(std::optional<std::string>)> done) { done(photo_path); };
    in.close = [this](bool r) { closed.push_back(r); };
    state = std::make_unique<EditContactState>(std::move(in));
    return *state;
  }
  // The JSON of each saveContactFull sent.
  std::vector<Json> saves() {
    std::vector<Json> out;
    for (const auto& c : channel.table().calls())
      if (c.call.method == "saveContactFull") out.push_back(Json::parse(*c.call.arguments.get_if<std::string>()));
    return out;
  }
  // Waits for either outcome, a closed page or a message, then gives the last save sent. The
  // result is a null value when the form stopped before sending anything.
  Json saved() {
    EXPECT_TRUE(wait_for([&] { return !closed.empty() || !messages.empty(); }));
    const auto all = saves();
    return all.empty() ? Json() : all.back();
  }
  // "label:value[:P][:F]" per detail sent.
  static std::vector<std::string> details(const Json& save) {
    // Flattens details so that order, label, value and marks are compared in one go: label 2 with
    // value 202, not primary but favorite, gives "2:202:F".
    std::vector<std::string> out;
    for (const auto& d : save["details"]) {
      out.push_back(std::to_string(d["label"].get<int>()) + ":" + d["value"].get<std::string>() +
                    (d["primary"].get<bool>() ? ":P" : "") + (d["favorite"].get<bool>() ? ":F" : ""));
    }
    return out;
  }
};

// Leading blanks are skipped before the first letter is taken, and a name of blanks counts as
// empty. The accented name shows that a whole character is upper-cased, not the first byte of its
// UTF-8 form.
TEST(EditContact, InitialsAndIvrTones) {
  EXPECT_EQ(edit_form_initials("  anna maria "), "A");
  EXPECT_EQ(edit_form_initials("\u00e9lise"), "\u00c9");
  EXPECT_EQ(edit_form_initials("   "), "?");
  // The returned cursor stands just after the tone. For "2015" with selection 1 to 3, the
  // characters "01" go and "2;5" remains with the cursor at 2. An end of 9 is past the four
  // characters, so the tone is appended and the cursor becomes 5.
  struct Case {
    std::string text;
    int start, end;
    char tone;
    IvrInsertion want;
  } cases[] = {
      {"2015", 2, 2, ',', {"20,15", 3}},
      {"2015", 1, 3, ';', {"2;5", 2}},     // replaces the selection
      {"2015", -1, -1, ',', {"2015,", 5}},  // no cursor: at the end
      {"2015", 3, 9, ',', {"2015,", 5}},    // out of range: at the end
      {"", 0, 0, ';', {";", 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(insert_ivr_tone(c.text, c.start, c.end, c.tone), c.want) << c.text;
}

// The text in the new-detail field counts without pressing add: it enables saving and is sent
// trimmed, under the preselected label 1. As the sole number it also becomes primary.
TEST(EditContact, ANewContactWithOnlyAPendingDetailSavesItAsItsMainNumber) {
  Form f;
  auto& s = f.make(new_contact({"g-work"}));
  EXPECT_EQ(s.title(), "New contact");
  EXPECT_FALSE(s.can_save());
  s.setNewDetailValue("  201 ");
  EXPECT_TRUE(s.can_save());
  s.save();
  const Json j = f.saved();
  EXPECT_EQ(j["id"], 0);
  EXPECT_EQ(Form::details(j), (std::vector<std::string>{"1:201:P"}));
  EXPECT_EQ(j["groups"], Json::array({"g-work"}));
  EXPECT_EQ(j["imageHex"], "");
  EXPECT_FALSE(j.contains("number"));
  EXPECT_EQ(f.closed, (std::vector<bool>{true}));
}

// Blank details are dropped before the primary mark is settled. In the first case the marked
// detail is blank, so the mark passes over the email address to 202. In the second no phone-like
// detail is left, so the email address loses its mark and nothing is primary.
TEST(EditContact, SavingTrimsDropsEmptiesAndMovesTheMainNumber) {
  struct Case {
    const char* name;
    std::vector<ContactDetail> details;
    std::vector<std::string> want;
  } cases[] = {
      {"primary emptied",
       {detail(0, "  ", 0, true), detail(4, " a@example.com ", 1), detail(2, " 202 ")},
       {"4:a@example.com", "2:202:P"}},
      {"non-phone never primary", {detail(4, "a@example.com", 1, true), detail(8, " example.com", 2)},
       {"4:a@example.com", "8:example.com"}},
      {"two numbers keep the main one", {detail(0, "201"), detail(2, "202", 0, true)}, {"0:201", "2:202:P"}},
  };
  for (const auto& c : cases) {
    // A fresh form per case, because the wait for the outcome would be met by the close of the
    // case before.
    Form f;
    ContactSummary contact;
    contact.id = 5;
    contact.first_name = " Ann ";
    contact.last_name = " Lee";
    contact.details = c.details;
    auto& s = f.make(contact);
    s.save();
    const Json j = f.saved();
    EXPECT_EQ(j["id"], 5) << c.name;
    EXPECT_EQ(j["firstName"], "Ann") << c.name;
    EXPECT_EQ(j["lastName"], "Lee") << c.name;
    EXPECT_EQ(Form::details(j), c.want) << c.name;
    EXPECT_EQ(j["favorite"], false) << c.name;
  }
}

TEST(EditContact, QuickFavoriteNamesAndNumbers) {
  {  // A new favorite without details: one home number, primary and favorite.
    Form f;
    auto& s = f.make(new_contact({}), true);
    EXPECT_EQ(s.title(), "New favorite");
    EXPECT_FALSE(s.can_save());
    s.setFirstName(" Desk ");
    s.setFavoriteNumber(" sip:300@example.com ");
    s.save();
    const Json j = f.saved();
    EXPECT_EQ(Form::details(j), (std::vector<std::string>{"1:sip:300@example.com:P:F"}));
    EXPECT_EQ(j["firstName"], "Desk");
    EXPECT_EQ(j["lastName"], "");
    EXPECT_EQ(j["favorite"], true);
  }
  // The primary and the favorite number differ on purpose: the quick form must show and change
  // 202, the favorite one, and leave 201 with its primary mark.
  ContactSummary fav;
  fav.id = 9;
  fav.first_name = "Bob";
  fav.last_name = "Stone";
  fav.favorite = true;
  fav.details = {detail(0, "201", 0, true), detail(2, "202", 0, false, true)};
  {  // The name as shown: its own first and last name stay; the number changes in place.
    Form f;
    auto& s = f.make(fav, true);
    EXPECT_EQ(s.first_name(), "Bob Stone");
    EXPECT_EQ(s.favorite_number(), "202");
    EXPECT_EQ(s.title(), "Edit favorite");
    s.setFavoriteNumber("203");
    s.save();
    const Json j = f.saved();
    EXPECT_EQ(j["firstName"], "Bob");
    EXPECT_EQ(j["lastName"], "Stone");
    EXPECT_EQ(Form::details(j), (std::vector<std::string>{"0:201:P", "2:203:F"}));
  }
  {  // A changed name is stored whole as the first name.
    Form f;
    auto& s = f.make(fav, true);
    // The form shows "Bob Stone" in one field. Once that text differs, the last name must be
    // emptied too; keeping "Stone" beside "Bobby Stone" would repeat it.
    s.setFirstName("Bobby Stone");
    s.save();
    const Json j = f.saved();
    EXPECT_EQ(j["firstName"], "Bobby Stone");
    EXPECT_EQ(j["lastName"], "");
  }
}

// Switching the favorite off clears the contact's flag and sends BLF as off, although the contact
// came with it on. The mark on the number stays, so the earlier choice is not lost.
TEST(EditContact, FavoriteOffKeepsTheMarksAndARemovedPhotoIsSentEmpty) {
  Form f;
  ContactSummary c;
  c.id = 4;
  c.first_name = "Ann";
  c.favorite = true;
  c.blf = true;
  // These bytes are no decodable image; the form reports a photo all the same, so presence does
  // not depend on decoding.
  c.image_bytes = Bytes{1, 2, 3};
  c.details = {detail(0, "201", 0, true, true)};
  auto& s = f.make(c);
  EXPECT_TRUE(s.favorite());
  EXPECT_FALSE(s.photo().isEmpty());
  s.setFavorite(false);
  s.removePhoto();
  s.save();
  const Json j = f.saved();
  EXPECT_EQ(j["favorite"], false);
  EXPECT_EQ(j["blf"], false);
  EXPECT_EQ(j["imageHex"], "");
  EXPECT_EQ(Form::details(j), (std::vector<std::string>{"0:201:P:F"}));

  // A kept photo goes as lower-case hex.
  Form g;
  // The second byte checks the padding: 0x01 must become "01", since a single digit would shift
  // the rest of the hex text.
  c.image_bytes = Bytes{0xAB, 0x01};
  g.make(c).save();
  EXPECT_EQ(g.saved()["imageHex"], "ab01");
}

// With BLF on and just an email address, saving stops with a notice before the repository is
// called. The busy flag must be down after both failures, or the form could not be saved again.
TEST(EditContact, BlfNeedsANumberAndAFailedSaveKeepsTheForm) {
  Form f;
  ContactSummary c;
  c.id = 4;
  c.first_name = "Ann";
  c.favorite = true;
  c.blf = true;
  c.details = {detail(4, "ann@example.com", 1)};
  auto& s = f.make(c);
  s.save();
  EXPECT_EQ(f.messages, (std::vector<std::string>{"Enter a phone number for BLF"}));
  EXPECT_TRUE(f.saves().empty());
  EXPECT_FALSE(s.saving());

  // Cleared because the wait below looks for a non-empty list and would otherwise end on the
  // earlier notice.
  f.messages.clear();
  // The refused attempt above sent nothing, so the next save is the first one the store sees.
  f.store.fail_at_save = 1;
  s.setBlf(false);
  s.setNewDetailValue("201");
  s.save();
  ASSERT_TRUE(wait_for([&] { return !f.messages.empty(); }));
  EXPECT_EQ(f.messages, (std::vector<std::string>{"Unable to save contact"}));
  EXPECT_TRUE(f.closed.empty());
  EXPECT_FALSE(s.saving());
  EXPECT_EQ(s.detail_list().size(), 2u);  // the pending detail was added and stays
}

TEST(EditContact, TheFavoriteSwitchPicksTheNumberAndMovesTheMark) {
  Form f;
  ContactSummary c;
  c.id = 4;
  c.first_name = "Ann";
  c.details = {detail(0, "201", 0, true), detail(2, "202")};
  auto& s = f.make(c);
  EXPECT_FALSE(s.favorite());
  // The picker answers with its second row.
  f.on_push = [](const QVariantMap&, std::function<void(QVariant)> done) { done(QVariant(1)); };
  s.setFavorite(true);
  EXPECT_EQ(f.routes, (std::vector<std::string>{kFavoriteNumberPickerRoute}));
  EXPECT_TRUE(s.favorite());
  EXPECT_TRUE(s.favorite_number_row_shown());
  EXPECT_EQ(s.favorite_number_row(), "202");
  f.on_push = [](const QVariantMap&, std::function<void(QVariant)> done) { done(QVariant(0)); };
  // Switching on while already on asks for the number again. The new choice must take the mark
  // away from 202, so that two details are never marked at once.
  s.setFavorite(true);
  EXPECT_EQ(s.favorite_number_row(), "201");
  EXPECT_FALSE(s.detail_list()[1].favorite);

  // Without a number: the picker's notice and the switch stays off.
  Form g;
  ContactSummary none;
  none.id = 6;
  none.first_name = "Zed";
  auto& t = g.make(none);
  t.setFavorite(true);
  EXPECT_FALSE(t.favorite());
  EXPECT_EQ(g.messages, (std::vector<std::string>{"Add a phone number before enabling Favorite"}));
}

// Before the capabilities are loaded the switch is hidden for all cases. Afterwards it needs a
// boolean true: the string "yes" and a failed snapshot both leave it hidden, and a contact with an
// XMPP address stays without it even when BLF is enabled.
TEST(EditContact, TheBlfSwitchWaitsForTheSnapshotAndNeverShowsForBuddies) {
  ContactSummary c;
  c.id = 4;
  c.favorite = true;
  c.details = {detail(0, "201", 0, true)};
  struct Case {
    bool buddy;
    Json sip;
    bool fails;
    bool shown;
  } cases[] = {
      {false, Json{{"blfEnabled", true}}, false, true},
      {false, Json{{"blfEnabled", "yes"}}, false, false},
      {false, Json::object(), true, false},
      {true, Json{{"blfEnabled", true}}, false, false},
  };
  for (const auto& k : cases) {
    Form f;
    f.sip = k.sip;
    f.sip_fails = k.fails;
    ContactSummary contact = c;
    if (k.buddy) contact.xmpp_jid = "ann@example.com";
    auto& s = f.make(contact);
    EXPECT_FALSE(s.blf_shown());
    s.loadCapabilities();
    EXPECT_EQ(s.blf_shown(), k.shown) << k.sip.dump();
  }
}

TEST(EditContact, DeletingAndRemovingTheFavorite) {
  ContactSummary c;
  c.id = 101;
  c.first_name = "Ann";
  c.favorite = true;
  c.details = {detail(0, "201", 0, true, true)};
  {
    Form f;
    // Puts the contact into the store, so that the empty row list at the end proves a removal.
    f.seed(Json::array({{{"id", 101}, {"firstName", "Ann"}, {"lastName", ""}, {"details", Json::array()}, {"groups", ""}}}));
    // A dismissed question counts as no. The total of one call after the second attempt shows that
    // the first left nothing behind.
    f.confirm = std::nullopt;  // dismissed
    auto& s = f.make(c);
    s.deleteContact();
    EXPECT_EQ(f.count("deleteContact"), 0u);
    f.confirm = true;
    s.deleteContact();
    ASSERT_TRUE(wait_for([&] { return !f.closed.empty(); }));
    EXPECT_EQ(f.count("deleteContact"), 1u);
    EXPECT_TRUE(f.rows().empty());
  }
  {
    Form f;
    auto& s = f.make(c, true);
    s.removeFavorite();
    // Compares the serialized text, so the order of the keys matters; the command type is the
    // ordered JSON, which keeps insertion order. No wait is needed, as this goes through the SIP
    // callback and not the repository.
    EXPECT_EQ(f.commands,
              (std::vector<std::string>{R"({"op":"contact","contactId":101,"feature":"favorite","enabled":false})"}));
    EXPECT_EQ(f.closed, (std::vector<bool>{true}));
    f.sip_fails = true;
    s.removeFavorite();
    EXPECT_EQ(f.messages, (std::vector<std::string>{"Unable to remove favorite"}));
  }
}

TEST(EditContact, ChoosingAContactRefillsTheNewFavorite) {
  Form f;
  auto& s = f.make(new_contact({"g-fam"}), true);
  EXPECT_FALSE(s.choose_contact_shown());  // no chooser given

  ContactSummary book;
  book.first_name = "Phone";
  book.last_name = "Book";
  book.identifier = "remote:web:7";
  // Same digits as the linked contact's second number but spelled with a space. The result must
  // hold that number once, in the picked spelling, and not as a third detail.
  book.details = {detail(2, "555 1234")};
  ContactSummary existing;
  existing.id = 12;
  existing.first_name = "Linked";
  existing.favorite = true;
  existing.blf = true;
  existing.favorite_source = "old";
  existing.groups = {"g-work"};
  existing.details = {detail(0, "+1 555", 0, true), detail(2, "5551234")};

  // Without a linked contact the form stays new: id 0, the preset group, and the picked number
  // both primary and favorite. With one, its id, name, groups and BLF flag replace the form's, and
  // +1 555 stays primary. The source comes from the picked contact in both cases and replaces
  // "old".
  struct Case {
    std::optional<ContactSummary> existing;
    std::vector<std::string> details;
    std::string name;
  } cases[] = {
      {std::nullopt, {"2:555 1234:P:F"}, "Phone Book"},
      {existing, {"0:+1 555:P", "2:555 1234:F"}, "Linked"},
  };
  for (const auto& k : cases) {
    // Lends its store and records; the form itself is built by hand because the shared builder
    // sets no chooser.
    Form g;
    EditContactInputs in;
    in.contact = new_contact({"g-fam"});
    in.repository = g.repository.get();
    in.quick_favorite = true;
    in.close = [&](bool r) { g.closed.push_back(r); };
    in.choose_contact = [&](std::function<void(Result<std::optional<FavoriteContactSelection>>)> done) {
      done(std::optional<FavoriteContactSelection>(FavoriteContactSelection{book, detail(2, "555 1234"), k.existing}));
    };
    EditContactState u(std::move(in));
    EXPECT_TRUE(u.choose_contact_shown());
    u.chooseFavoriteContact();
    EXPECT_EQ(u.first_name().toStdString(), k.name);
    EXPECT_EQ(u.favorite_number(), "555 1234");
    u.save();
    ASSERT_TRUE(wait_for([&] { return !g.closed.empty(); }));
    const Json j = g.saves().back();
    EXPECT_EQ(Form::details(j), k.details) << k.name;
    EXPECT_EQ(j["favoriteSource"], "device:remote:web:7");
    EXPECT_EQ(j["id"], k.existing ? 12 : 0);
    EXPECT_EQ(j["groups"], k.existing ? Json::array({"g-work"}) : Json::array({"g-fam"}));
    EXPECT_EQ(j["blf"], k.existing.has_value());
  }

  // A failed chooser says so and changes nothing.
  Form h;
  EditContactInputs in;
  in.contact = new_contact({});
  in.quick_favorite = true;
  in.page_host.show_message = [&](const QString& m) { h.messages.push_back(m.toStdString()); };
  in.choose_contact = [](std::function<void(Result<std::optional<FavoriteContactSelection>>)> done) {
    done(AppError::of(AppError::Kind::kOther, "down"));
  };
  EditContactState v(std::move(in));
  v.chooseFavoriteContact();
  EXPECT_EQ(h.messages, (std::vector<std::string>{"Unable to load contacts. Retry"}));
  // The busy flag must drop on failure too, so that the chooser can be opened again.
  EXPECT_FALSE(v.favorite_busy());
}

QByteArray png_of(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  // A new QImage has uninitialized pixels, so it is filled before encoding. The colour is
  // irrelevant; the tests look at sizes.
  image.fill(Qt::red);
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  image.save(&b, "PNG");
  return out;
}

TEST(EditContact, APickedPhotoIsCroppedIntoTheForm) {
  QTemporaryDir dir;
  const QString path = dir.filePath("p.png");
  {
    // The inner block closes the file, which flushes it to disk before the form reads the path.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png_of(100, 80));
  }
  Form f;
  ContactSummary c;
  c.id = 4;
  c.first_name = "Ann";
  auto& s = f.make(c);
  f.photo_path = path.toStdString();
  // Plays the crop page. The form passes the crop state as a QObject pointer; the photo must be
  // saved on it before the page answers true, because the form takes the result from there. A
  // failed assertion leaves just this lambda, and the missing image then fails the test further
  // down.
  f.on_push = [](const QVariantMap& p, std::function<void(QVariant)> done) {
    auto* crop = qobject_cast<ContactPhotoCropState*>(p.value("crop").value<QObject*>());
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(crop->status(), "shown");
    EXPECT_TRUE(crop->save());
    done(QVariant(true));
  };
  s.pickPhoto();
  EXPECT_EQ(f.routes, (std::vector<std::string>{kContactPhotoCropRoute}));
  ASSERT_TRUE(s.image().has_value());
  const QImage photo = QImage::fromData(QByteArray(reinterpret_cast<const char*>(s.image()->data()),
                                                   static_cast<qsizetype>(s.image()->size())), "PNG");
  EXPECT_EQ(photo.size(), QSize(512, 512));
  EXPECT_FALSE(s.saving());

  // Leaving the crop page keeps the photo; a missing file says so.
  const auto before = *s.image();
  // The answer false means the page was left, so the earlier photo must survive byte for byte.
  f.on_push = [](const QVariantMap&, std::function<void(QVariant)> done) { done(QVariant(false)); };
  s.pickPhoto();
  EXPECT_EQ(*s.image(), before);
  f.photo_path = dir.filePath("gone.png").toStdString();
  s.pickPhoto();
  EXPECT_EQ(f.messages, (std::vector<std::string>{"Unable to open contact photo"}));
  EXPECT_FALSE(s.saving());
}

// The side is the shorter image side divided by the zoom, with the zoom held between 1 and 4 and
// the centre moved so that the square stays inside. For 200 x 100 at zoom 4 the side is 25, and
// centre (100, 50) gives the corner (87.5, 37.5). At zoom 0.5, taken as 1, centre x 500 is pulled
// back to 150, so the left edge is 100.
TEST(ContactPhotoCrop, TheCropSquare) {
  struct Case {
    QSizeF image;
    double zoom;
    QPointF centre;
    QRectF want;
  } cases[] = {
      {{100, 100}, 1, {50, 50}, {0, 0, 100, 100}},
      {{100, 100}, 1, {0, 0}, {0, 0, 100, 100}},   // a square at zoom 1 does not move
      {{200, 100}, 1, {100, 50}, {50, 0, 100, 100}},
      {{200, 100}, 4, {100, 50}, {87.5, 37.5, 25, 25}},
      {{200, 100}, 9, {0, 0}, {0, 0, 25, 25}},     // zoom past 4 stops at 4
      {{200, 100}, 0.5, {500, 50}, {100, 0, 100, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(crop_square(c.image, c.zoom, c.centre), c.want) << c.zoom;
}

TEST(ContactPhotoCrop, ArrowsGesturesZoomAndTheSpokenValue) {
  ContactPhotoCropState s(png_of(200, 100), {});
  ASSERT_EQ(s.status(), "shown");
  EXPECT_EQ(s.zoom_text(), "1.0 times zoom");
  EXPECT_EQ(s.square(), QRectF(50, 0, 100, 100));
  // "left" by a tenth of the height until the edge.
  std::vector<double> lefts;
  // Seven steps of 10 from x = 50: five reach the edge, and two more must not push the square past
  // it.
  for (int i = 0; i < 7; ++i) {
    s.move("left");
    lefts.push_back(s.square().x());
  }
  EXPECT_EQ(lefts, (std::vector<double>{40, 30, 20, 10, 0, 0, 0}));
  // At zoom 1 the square fills the height of this image, so there is no room to move up.
  s.move("up");
  EXPECT_EQ(s.square().y(), 0);

  // A drag moves the image with the finger; a pinch clamps at 1 and 4.
  s.gestureStarted({100, 100});
  // The 200 px preview shows 100 image pixels, so 50 px of drag are 25 image pixels. The image
  // follows the finger to the left, so the square moves right from 0 to 25.
  s.gestureUpdated(1, {50, 100}, 200);  // 50 px left on a 200 px preview of a 100 px crop
  EXPECT_EQ(s.square().x(), 25);
  s.gestureStarted({0, 0});
  s.gestureUpdated(10, {0, 0}, 200);
  EXPECT_EQ(s.zoom(), 4);
  EXPECT_EQ(s.square().width(), 25);
  EXPECT_EQ(s.zoom_text(), "4.0 times zoom");
  s.gestureUpdated(0.1, {0, 0}, 200);
  EXPECT_EQ(s.zoom(), 1);
  s.setZoom(2);
  EXPECT_EQ(s.square().width(), 50);
}

TEST(ContactPhotoCrop, ThePhotoIs512SquareOnceAndBadFilesFail) {
  // One size below and one above the output, so that both enlarging and shrinking end at 512 x
  // 512.
  for (const auto& size : {QSize(100, 80), QSize(4000, 3000)}) {
    ContactPhotoCropState s(png_of(size.width(), size.height()), {});
    ASSERT_TRUE(s.save());
    EXPECT_FALSE(s.save());  // a second press gives nothing more
    const QImage out = QImage::fromData(s.result(), "PNG");
    EXPECT_EQ(out.size(), QSize(512, 512)) << size.width();
  }
  // Not an image, and a header declaring 30000 x 30000 pixels.
  QByteArray huge = png_of(1, 1);
  // The IHDR width and height sit at bytes 16-23, its CRC at 29-32.
  auto put = [&](int at, uint32_t v) {
    // PNG integers are big-endian: 30000 is 0x7530 and is written as 00 00 75 30.
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
  };
  put(16, 30000);
  put(20, 30000);
  uint32_t crc = 0xffffffffu;
  // The checksum covers the chunk type and its 13 data bytes, 12 to 28. It is recomputed so that
  // the header is not rejected for a wrong checksum before its size matters.
  for (int i = 12; i < 29; ++i) {
    // The cast to unsigned prevents sign extension, which would disturb the upper bits of the sum
    // for bytes from 0x80 on.
    crc ^= static_cast<uint8_t>(huge[i]);
    // The subtraction gives a mask of all ones when the lowest bit is set and zero otherwise, so
    // the polynomial is applied just in the first case.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  put(29, ~crc);
  for (const QByteArray& bytes : {QByteArray("not an image"), huge}) {
    ContactPhotoCropState s(bytes, {});
    EXPECT_EQ(s.status(), "failed");
    EXPECT_FALSE(s.save());
  }
}

}  // namespace
}  // namespace quillon::ui
