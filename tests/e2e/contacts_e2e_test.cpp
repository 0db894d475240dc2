// The Contacts tab of the whole program under Xvfb: a contact added through
// the edit form is stored in the program's database and listed, edited (its
// photo cropped) and deleted again; a call from its row reaches baresip
// through kamailio; a favorite's busy lamp follows a call ringing bob and
// its pickup reaches kamailio; the contacts of a hosted profile's portal
// (the fake one) list by their portal groups. The tab's rows, the
// favorites board and what the form holds are read from the program's
// standard output; presses are made where the controls are drawn in the
// 420 by 650 window at 10,10.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "storage/member_tokens.h"
#include "storage/provisioning_state.h"
#include "storage/storage_helpers.h"
#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

class ContactsE2eTest : public ShellE2eTest {
 protected:
  ContactsE2eTest() { extra_env_ = {"QV_CONTACTS_TRACE=1", "QV_FILE_CHOOSER_TRACE=1"}; }
  void SetUp() override {
    for (const char* p : {"xdotool", "import"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    ShellE2eTest::SetUp();
  }

  // The rows of the tab's latest list after `from` ("id=… title=…
  // subtitle=…" each); nullopt while none was printed.
  std::optional<std::vector<std::string>> rows(size_t from) {
    const std::string s = log();
    const size_t at = s.rfind("QV_CONTACTS pill=");
    if (at == std::string::npos || at < from) return std::nullopt;
    std::vector<std::string> out;
    size_t line = s.find('\n', at);
    while (line != std::string::npos && s.compare(line + 1, 16, "QV_CONTACTS row ") == 0) {
      const size_t end = s.find('\n', line + 1);
      out.push_back(s.substr(line + 17, end - line - 17));
      line = end;
    }
    return out;
  }
  // The latest list's first line after `from` ("pill=… state=… rows=…
  // pills=All|…"), empty while none was printed.
  std::string list_head(size_t from) {
    const std::string s = log();
    const size_t at = s.rfind("QV_CONTACTS pill=");
    if (at == std::string::npos || at < from) return {};
    return s.substr(at, s.find('\n', at) - at);
  }
  // Whether the latest list after `from` is one row holding `text`.
  bool listed_alone(size_t from, const std::string& text) {
    const auto r = rows(from);
    return r && r->size() == 1 && r->front().find(text) != std::string::npos;
  }
  // The latest form line after `from`.
  std::string form(size_t from) {
    const std::string s = log();
    const size_t at = s.rfind("QV_EDIT_CONTACT ");
    if (at == std::string::npos || at < from) return {};
    return s.substr(at, s.find('\n', at) - at);
  }
  bool form_holds(size_t from, const std::string& text) { return form(from).find(text) != std::string::npos; }

  bool pushed(const std::string& route, size_t from) {
    return log().find("QV_PAGE push route=" + route + " ", from) != std::string::npos;
  }
  // An item of the "More" menu, picked again until done() holds.
  bool pick_more(std::pair<int, int> item, const std::function<bool()>& done) {
    return wait_until([&] {
      click(kMoreButton);
      std::this_thread::sleep_for(700ms);
      click(item);
      return wait_until(done, 3s);
    }, 60s);
  }
  // The Contacts cell of the rail, pressed until the tab lists its first load.
  bool open_contacts(size_t from) {
    return wait_until([&] {
      click(kContactsTab);
      return wait_until([&] { return rows(from).has_value(); }, 3s);
    });
  }
  // The field at x,y replaced by `text`: whether the form then holds `expect`.
  bool retype(int x, int y, const std::string& text, size_t from, const std::string& expect) {
    click(x, y);
    xdotool("key ctrl+a BackSpace");
    xdotool("type --delay 50 '" + text + "'");
    return wait_until([&] { return form_holds(from, expect); }, 2s);
  }
  // Down column x from `top`, the first text field pressed gets `text`:
  // where it lies, -1 when none took it. Text typed while no field has the
  // keyboard goes nowhere.
  int type_down(int x, int top, int bottom, const std::string& text, size_t from, const std::string& expect) {
    for (int y = top; y <= bottom; y += 12) {
      if (retype(x, y, text, from, expect)) return y;
    }
    return -1;
  }
  // Save at the page bar's right, pressed until `stored` holds.
  bool save(const std::function<bool()>& stored) { return press_down(kSaveX, kBarTop, kBarBottom, stored); }

  // A new contact Ann Lee with the number `number`, through the add button
  // and the form: stored and then listed alone.
  void add_contact(const std::string& number) {
    const size_t from = log().size();
    ASSERT_TRUE(open_contacts(from)) << log().substr(from);
    ASSERT_TRUE(wait_until([&] {
      const auto r = rows(from);
      return r && r->empty();
    })) << log().substr(from);
    screenshot("contacts_empty");
    ASSERT_TRUE(press_down(kAddX, kAddTop, kAddBottom, [&] { return pushed("/contact-edit", from); }))
        << log().substr(from);
    std::this_thread::sleep_for(1s);  // past the page's opening transition
    screenshot("contacts_add_open");
    focus_window();
    const size_t opened = log().size();
    // The first name, under the photo; the last name next and the number's
    // field after the type's drop-down, reached with the keyboard.
    first_name_y_ = type_down(kFieldX, kFormTop, kFormBottom, "Ann", opened, "first=Ann ");
    ASSERT_GT(first_name_y_, 0) << log().substr(opened);
    xdotool("key Tab");
    xdotool("type --delay 50 'Lee'");
    ASSERT_TRUE(wait_until([&] { return form_holds(opened, "last=Lee "); }, 10s)) << log().substr(opened);
    xdotool("key Tab Tab");
    xdotool("type --delay 50 '" + number + "'");
    ASSERT_TRUE(wait_until([&] { return form_holds(opened, "new=" + number + " "); }, 10s)) << log().substr(opened);
    EXPECT_TRUE(form_holds(opened, "first=Ann last=Lee ")) << form(opened);
    screenshot("contacts_add_form");
    const size_t filled = log().size();
    ASSERT_TRUE(save([&] {
      return db_number("SELECT COUNT(*) FROM PersonModels WHERE FirstName='Ann' AND LastName='Lee'") == 1;
    })) << log().substr(filled);
    EXPECT_EQ(db_number("SELECT COUNT(*) FROM PersonDetail d JOIN PersonModels p ON d.PersonModelId=p.Id "
                    "WHERE p.FirstName='Ann' AND d.Detail='" + number + "' AND d.PrimaryDetail=1"),
              1);
    // The page closes and the tab reads the contacts again with it.
    ASSERT_TRUE(wait_until([&] { return listed_alone(filled, "title=Ann Lee subtitle=" + number); }))
        << log().substr(filled);
    std::this_thread::sleep_for(600ms);  // past the page's closing transition
    screenshot("contacts_added");
  }
  // The first row, pressed until its detail page is pushed.
  bool open_first_row(size_t from) {
    return press_down(kRowX, kRowTop, kRowBottom, [&] { return pushed("/contact", from); });
  }

  // On the screen (the window at 10,10, its panes right of the 64 px rail
  // and under the header): the rail's Contacts cell; the tab's add button
  // right of its search field; where the first row is pressed and its call
  // button; the page bar's right-hand buttons (Save on the form; Edit, then
  // Delete left of it, on the detail page); the column of the form's fields
  // and where its first name may lie; the question's "Delete".
  static constexpr std::pair<int, int> kContactsTab{42, 178};
  static constexpr int kAddX = 398, kAddTop = 70, kAddBottom = 130;
  static constexpr int kRowX = 200, kRowTop = 170, kRowBottom = 260;
  static constexpr std::pair<int, int> kCallButton{398, 207};
  static constexpr int kBarTop = 80, kBarBottom = 116;
  static constexpr int kSaveX = 396, kEditX = 402, kDeleteX = 358;
  static constexpr int kFieldX = 400, kFormTop = 200, kFormBottom = 360;
  static constexpr std::pair<int, int> kConfirmDelete{303, 372};
  // The "More" menu's button right of the pills and its entries; the row
  // of pills.
  static constexpr std::pair<int, int> kMoreButton{392, 147};
  static constexpr std::pair<int, int> kNewGroupItem{268, 260};
  static constexpr std::pair<int, int> kDeleteGroupItem{268, 340};
  static constexpr std::pair<int, int> kImportFileItem{268, 180};
  static constexpr std::pair<int, int> kExportItem{268, 220};
  // On the import page: "Browse" under the text, and "Import" under the
  // preview, right of "Cancel".
  static constexpr int kBrowseX = 140, kBrowseTop = 200, kBrowseBottom = 320;
  static constexpr int kStartImportX = 246, kStartImportTop = 530, kStartImportBottom = 640;
  static constexpr int kPillsLeft = 236, kPillsRight = 330, kPillsY = 143;
  // On the form, the photo at its top left; on the crop page, "Use photo"
  // along its foot.
  static constexpr int kAvatarX = 126, kAvatarTop = 130, kAvatarBottom = 220;
  static constexpr int kUsePhotoX = 252, kUsePhotoTop = 596, kUsePhotoBottom = 644;
  // On a contact's page, where its SIP switches (at their tiles' right
  // ends) lie below the calls: Favorite, then BLF.
  static constexpr int kSwitchX = 372, kSwitchTop = 396, kSwitchBottom = 432;
  static constexpr int kBlfTop = 456, kBlfBottom = 504;
  // The page bar's back arrow, where the page covers the tab.
  static constexpr std::pair<int, int> kBackButton{101, 93};
  int first_name_y_ = -1;
};

// Ann Lee is added through the form, stored and listed; renamed on her
// edit page, the database and the list follow; deleted from her detail
// page, both lose her.
TEST_F(ContactsE2eTest, AContactAddedThroughTheFormIsStoredListedEditedAndDeleted) {
  add_contact("1002");
  if (HasFatalFailure()) return;
  const int64_t id = db_number("SELECT Id FROM PersonModels WHERE FirstName='Ann'");

  const size_t listed = log().size();
  ASSERT_TRUE(open_first_row(listed)) << log().substr(listed);
  std::this_thread::sleep_for(1s);
  screenshot("contacts_detail");
  const size_t detail = log().size();
  ASSERT_TRUE(press_down(kEditX, kBarTop, kBarBottom, [&] { return pushed("/contact-edit", detail); }))
      << log().substr(detail);
  std::this_thread::sleep_for(1s);
  const size_t editing = log().size();
  ASSERT_TRUE(wait_until([&] { return retype(kFieldX, first_name_y_, "Anna", editing, "first=Anna last=Lee "); }, 30s))
      << log().substr(editing);
  screenshot("contacts_edit_form");
  const size_t renamed = log().size();
  ASSERT_TRUE(save([&] {
    return db_number("SELECT COUNT(*) FROM PersonModels WHERE Id=" + std::to_string(id) + " AND FirstName='Anna'") == 1;
  })) << log().substr(renamed);
  EXPECT_EQ(db_number("SELECT COUNT(*) FROM PersonModels"), 1);
  EXPECT_EQ(db_number("SELECT COUNT(*) FROM PersonDetail WHERE Detail='1002'"), 1);
  // Saved, the edit page and the detail page below it close, and the tab
  // lists the new name.
  ASSERT_TRUE(wait_until([&] { return listed_alone(renamed, "title=Anna Lee subtitle=1002"); }))
      << log().substr(renamed);
  std::this_thread::sleep_for(1s);
  screenshot("contacts_edited");

  const size_t shown = log().size();
  ASSERT_TRUE(open_first_row(shown)) << log().substr(shown);
  std::this_thread::sleep_for(1s);
  const size_t opened = log().size();
  ASSERT_TRUE(press_down(kDeleteX, kBarTop, kBarBottom, [&] {
    return log().find("QV_PAGE dialog title=Delete contact?", opened) != std::string::npos;
  })) << log().substr(opened);
  std::this_thread::sleep_for(1500ms);  // the question's opening transition
  screenshot("contacts_delete_question");
  const size_t asked = log().size();
  ASSERT_TRUE(wait_until([&] {
    click(kConfirmDelete);
    return wait_until([&] { return db_number("SELECT COUNT(*) FROM PersonModels") == 0; }, 3s);
  })) << log().substr(asked);
  EXPECT_EQ(db_number("SELECT COUNT(*) FROM PersonDetail"), 0);
  EXPECT_TRUE(wait_until([&] {
    const auto r = rows(asked);
    return r && r->empty();
  })) << log().substr(asked);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_deleted");
}

// A contact whose number is baresip's: the call button on her row dials it,
// kamailio routes the INVITE to baresip, which answers; its hang-up ends
// the call.
TEST_F(ContactsE2eTest, CallingAContactFromItsRowReachesBaresip) {
  add_contact("1002");
  if (HasFatalFailure()) return;
  const size_t from = log().size();
  ASSERT_TRUE(wait_until([&] {
    click(kCallButton);
    return wait_until([&] { return log().find("QV_CALL state=", from) != std::string::npos || pushed("/contact", from); },
                      3s);
  })) << log().substr(from);
  ASSERT_FALSE(pushed("/contact", from)) << "the row opened, not its call button";
  ASSERT_TRUE(wait_log("QV_CALL state=3", from)) << log().substr(from) << baresip_->log_text();
  EXPECT_TRUE(wait_text(sip_log_path(), "INVITE sip:1002")) << read_text(sip_log_path());
  screenshot("contacts_call");
  std::string error;
  ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
  EXPECT_TRUE(wait_log("QV_CALL state=6", from)) << log().substr(from);
}

// A group made from the "More" menu is stored and gets its pill; deleted
// from the same menu while its pill is selected, the database and the pills
// lose it.
TEST_F(ContactsE2eTest, AGroupIsMadeAndDeletedFromTheMoreMenu) {
  const size_t from = log().size();
  ASSERT_TRUE(open_contacts(from)) << log().substr(from);
  focus_window();
  const size_t shown = log().size();
  // The menu's "New group", then the name into the question, which has the
  // keyboard; pressed again while nothing was stored.
  ASSERT_TRUE(wait_until([&] {
    click(kMoreButton);
    std::this_thread::sleep_for(700ms);
    screenshot("contacts_more_menu");
    click(kNewGroupItem);
    std::this_thread::sleep_for(700ms);
    screenshot("contacts_group_prompt");
    xdotool("type --delay 50 'Team'");
    xdotool("key Return");
    return wait_until([&] { return db_number("SELECT COUNT(*) FROM Groups WHERE Name='Team'") == 1; }, 3s);
  }, 60s)) << log().substr(shown);
  ASSERT_TRUE(wait_until([&] { return list_head(shown).find("|Team") != std::string::npos; })) << log().substr(shown);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_group_made");

  // Its pill, right of All and Favorites.
  const size_t made = log().size();
  ASSERT_TRUE(wait_until([&] {
    for (int x = kPillsLeft; x <= kPillsRight; x += 16) {
      click(x, kPillsY);
      if (wait_until([&] { return list_head(made).find("pill=localgroup:") == 12; }, 1s)) return true;
    }
    return false;
  })) << log().substr(made);
  const size_t selected = log().size();
  ASSERT_TRUE(wait_until([&] {
    click(kMoreButton);
    std::this_thread::sleep_for(700ms);
    screenshot("contacts_more_menu_group");
    click(kDeleteGroupItem);
    std::this_thread::sleep_for(1000ms);
    screenshot("contacts_group_delete_question");
    click(kConfirmDelete);
    return wait_until([&] { return db_number("SELECT COUNT(*) FROM Groups") == 0; }, 3s);
  })) << log().substr(selected);
  EXPECT_TRUE(wait_until([&] {
    const std::string head = list_head(selected);
    return head.find("pill=all ") != std::string::npos && head.find("Team") == std::string::npos;
  })) << log().substr(selected);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_group_deleted");
}

// Ann's photo, chosen on her edit page from a 400 by 300 picture through
// the file dialog and cropped, is stored as a 512 by 512 PNG.
TEST_F(ContactsE2eTest, AContactsPhotoIsChosenCroppedAndStored) {
  const std::filesystem::path picture = dir_.path() / "photo.png";
  ASSERT_EQ(std::system(("convert -size 400x300 gradient:orange-navy " + picture.string() + " 2>/dev/null").c_str()), 0);
  add_contact("1002");
  if (HasFatalFailure()) return;
  const size_t listed = log().size();
  ASSERT_TRUE(open_first_row(listed)) << log().substr(listed);
  std::this_thread::sleep_for(1s);
  const size_t detail = log().size();
  ASSERT_TRUE(press_down(kEditX, kBarTop, kBarBottom, [&] { return pushed("/contact-edit", detail); }))
      << log().substr(detail);
  std::this_thread::sleep_for(1s);
  const size_t editing = log().size();
  // The photo left of "Choose photo" asks for a file: the dialog, whose
  // path field takes the picture's path.
  ASSERT_TRUE(press_down(kAvatarX, kAvatarTop, kAvatarBottom, [&] { return form_holds(editing, "saving=1"); }))
      << log().substr(editing);
  std::this_thread::sleep_for(1500ms);
  screenshot("contacts_photo_dialog");
  focus_window();
  enter_dialog_path(picture);
  ASSERT_TRUE(wait_until([&] { return pushed("/contact-photo-crop", editing); }, 30s)) << log().substr(editing);
  std::this_thread::sleep_for(1s);
  screenshot("contacts_photo_crop");
  const size_t cropping = log().size();
  ASSERT_TRUE(press_down(kUsePhotoX, kUsePhotoTop, kUsePhotoBottom, [&] { return form_holds(cropping, "photo=1"); }))
      << log().substr(cropping);
  std::this_thread::sleep_for(1s);
  screenshot("contacts_photo_in_form");
  const size_t chosen = log().size();
  ASSERT_TRUE(save([&] { return db_number("SELECT length(Image) FROM PersonModels WHERE FirstName='Ann'") > 0; }))
      << log().substr(chosen);
  // A PNG whose header says 512 by 512.
  EXPECT_EQ(db_number("SELECT substr(Image,1,8)=x'89504E470D0A1A0A' AND substr(Image,17,8)=x'0000020000000200' "
                      "FROM PersonModels WHERE FirstName='Ann'"),
            1);
  std::this_thread::sleep_for(1s);
  screenshot("contacts_photo_saved");
}

// A CSV file imported through the "More" menu's "Import from file", chosen
// in the file dialog and looked over: its two contacts are stored and
// listed.
TEST_F(ContactsE2eTest, ContactsImportedFromACsvFileAreStoredAndListed) {
  const std::filesystem::path csv = dir_.path() / "contacts.csv";
  {
    std::ofstream out(csv);
    out << "First Name,Last Name,Phone\nGrace,Hopper,201\nAlan,Turing,202\n";
  }
  const size_t from = log().size();
  ASSERT_TRUE(open_contacts(from)) << log().substr(from);
  focus_window();
  const size_t shown = log().size();
  ASSERT_TRUE(pick_more(kImportFileItem, [&] { return pushed("/contact-import", shown); })) << log().substr(shown);
  std::this_thread::sleep_for(1s);
  screenshot("contacts_import_page");
  const size_t opened = log().size();
  ASSERT_TRUE(press_down(kBrowseX, kBrowseTop, kBrowseBottom, [&] {
    return log().find("QV_CONTACT_IMPORT busy=1", opened) != std::string::npos;
  })) << log().substr(opened);
  std::this_thread::sleep_for(1500ms);
  screenshot("contacts_import_dialog");
  focus_window();
  enter_dialog_path(csv);
  ASSERT_TRUE(wait_log("QV_CONTACT_IMPORT busy=0 file=contacts.csv contacts=2 ", opened)) << log().substr(opened);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_import_preview");
  const size_t previewed = log().size();
  ASSERT_TRUE(press_down(kStartImportX, kStartImportTop, kStartImportBottom,
                         [&] { return db_number("SELECT COUNT(*) FROM PersonModels") == 2; }))
      << log().substr(previewed);
  EXPECT_EQ(db_number("SELECT COUNT(*) FROM PersonModels p JOIN PersonDetail d ON d.PersonModelId=p.Id "
                      "WHERE p.FirstName='Grace' AND p.LastName='Hopper' AND d.Detail='201'"),
            1);
  // The page closes and the tab lists them.
  EXPECT_TRUE(wait_until([&] {
    const auto r = rows(previewed);
    return r && r->size() == 2 && r->front().find("title=Alan Turing subtitle=202") != std::string::npos &&
           r->back().find("title=Grace Hopper subtitle=201") != std::string::npos;
  })) << log().substr(previewed);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_imported");
}

// Ann Lee exported through the "More" menu to a whole path typed into the
// save dialog, in a folder other than the one it opens in; the file is
// then imported back through the open dialog.
TEST_F(ContactsE2eTest, ContactsExportedToATypedPathImportBack) {
  add_contact("201");
  const std::filesystem::path folder = dir_.path() / "exports";
  std::filesystem::create_directories(folder);
  const std::filesystem::path csv = folder / "team #1.csv";
  focus_window();
  const size_t asked = log().size();
  ASSERT_TRUE(pick_more(kExportItem, [&] {
    return log().find("QV_FILE_CHOOSER open mode=2 ", asked) != std::string::npos;
  })) << log().substr(asked);
  // It starts in the home folder with the suggested name.
  const char* home_env = std::getenv("HOME");
  const std::string home = home_env ? home_env : "";
  EXPECT_NE(log().find("folder=" + home + " name=contacts.csv", asked), std::string::npos) << log().substr(asked);
  std::this_thread::sleep_for(1500ms);
  screenshot("contacts_export_dialog");
  focus_window();
  enter_dialog_path(csv);
  ASSERT_TRUE(wait_log("QV_FILE_CHOOSER chosen path=" + csv.string(), asked)) << log().substr(asked);
  ASSERT_TRUE(wait_until([&] { return read_text(csv).find("Ann") != std::string::npos; })) << log().substr(asked);
  EXPECT_NE(read_text(csv).find("201"), std::string::npos) << read_text(csv);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_exported");

  // Back in through the import page: the open dialog starts where the
  // export ended and takes the typed path.
  const size_t shown = log().size();
  ASSERT_TRUE(pick_more(kImportFileItem, [&] { return pushed("/contact-import", shown); })) << log().substr(shown);
  std::this_thread::sleep_for(1s);
  const size_t opened = log().size();
  ASSERT_TRUE(press_down(kBrowseX, kBrowseTop, kBrowseBottom, [&] {
    return log().find("QV_FILE_CHOOSER open mode=0 ", opened) != std::string::npos;
  })) << log().substr(opened);
  EXPECT_NE(log().find("folder=" + folder.string() + " ", opened), std::string::npos) << log().substr(opened);
  std::this_thread::sleep_for(1500ms);
  screenshot("contacts_import_chooser");
  focus_window();
  enter_dialog_path(csv);
  ASSERT_TRUE(wait_log("QV_CONTACT_IMPORT busy=0 file=team #1.csv contacts=1 ", opened)) << log().substr(opened);
}

// kamailio serves presence and busy lamps, and the account may show them.
class ContactsBusyLampE2eTest : public ContactsE2eTest {
 protected:
  ContactsBusyLampE2eTest() { presence_ = true; }
  int prepare_database(sqlite3* handle) override {
    storage::ensure_columns(handle, "Config", "busylampEnabled", "INTEGER NOT NULL DEFAULT 0");
    // A new database has no Config row yet.
    return sqlite3_exec(handle,
                        "INSERT INTO Config(busylampEnabled) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM Config); "
                        "UPDATE Config SET busylampEnabled=1",
                        nullptr, nullptr, nullptr);
  }

  // The latest favorites board after `from` holds `text`.
  bool board_shows(size_t from, const std::string& text) {
    const std::string s = log();
    const size_t at = s.rfind("QV_FAVORITES status=");
    if (at == std::string::npos || at < from) return false;
    const size_t end = s.find("QV_FAVORITES status=", at + 1);
    return s.substr(at, end == std::string::npos ? std::string::npos : end - at).find(text) != std::string::npos;
  }
  // The latest SIP switches line of a contact page after `from` holds `text`.
  bool options_show(size_t from, const std::string& text) {
    const std::string s = log();
    const size_t at = s.rfind("QV_CONTACT_OPTIONS ");
    return at != std::string::npos && at >= from && s.substr(at, s.find('\n', at) - at).find(text) != std::string::npos;
  }
  // The lowest pixel of the theme's ringing pink inside the window, or
  // {-1, -1}: the tile's "Pick up" under its avatar, whose busy-lamp badge
  // is of the same pink.
  std::pair<int, int> ringing_pink() {
    const Screen screen = grab();
    for (int y = std::min(659, screen.height - 1); y >= 60; --y) {
      for (int x = 80; x < 430; ++x) {
        if (screen.at(x, y) == "190,24,93") return {x, y};
      }
    }
    return {-1, -1};
  }
  static constexpr std::pair<int, int> kPickupField{220, 357};
};

// The contact with bob's number made a favorite and given a busy lamp on
// her page; bob's phone, rung by baresip 1002, shows as "Ringing" with
// "Pick up" on her tile. The first pickup asks for the prefix, the second
// dials *6bob, which kamailio answers; after the caller hangs up, "Idle".
TEST_F(ContactsBusyLampE2eTest, AFavoritesBusyLampRingsAndPicksUpThroughKamailio) {
  BaresipConfig phone;
  phone.user = "bob";
  phone.password = "bobpw";
  phone.registrar_port = kamailio_->udp_port();
  phone.auto_answer = false;
  Baresip bob(phone);
  std::string error;
  ASSERT_TRUE(bob.start(error, 60s)) << error;

  add_contact("bob");
  if (HasFatalFailure()) return;
  const size_t listed = log().size();
  ASSERT_TRUE(open_first_row(listed)) << log().substr(listed);
  ASSERT_TRUE(wait_until([&] { return options_show(listed, "favorite=1/0 blf=0/0 busy=0"); })) << log().substr(listed);
  std::this_thread::sleep_for(1s);
  screenshot("contacts_sip_options");
  const size_t shown = log().size();
  // A press on her number below would call it.
  const auto called = [&](size_t since) { return log().find("QV_CALL state=", since) != std::string::npos; };
  ASSERT_TRUE(press_down(kSwitchX, kSwitchTop, kSwitchBottom, [&] {
    return called(shown) || db_number("SELECT Favorite FROM PersonModels WHERE FirstName='Ann'") == 1;
  })) << log().substr(shown);
  ASSERT_FALSE(called(shown)) << "her number was pressed, not the switch";
  ASSERT_TRUE(wait_until([&] { return options_show(shown, "favorite=1/1 blf=1/0 busy=0"); })) << log().substr(shown);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_sip_options_favorite");
  const size_t favorite = log().size();
  ASSERT_TRUE(press_down(kSwitchX, kBlfTop, kBlfBottom, [&] {
    return called(favorite) || db_number("SELECT BusyLamp FROM PersonModels WHERE FirstName='Ann'") == 1;
  })) << log().substr(favorite);
  ASSERT_FALSE(called(favorite)) << "her number was pressed, not the switch";
  ASSERT_TRUE(wait_until([&] { return options_show(favorite, "blf=1/1"); })) << log().substr(favorite);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_sip_options_blf");

  // Back to the tab, whose Favorites pill shows the board, with her lamp
  // once kamailio told it.
  const size_t lamp = log().size();
  ASSERT_TRUE(wait_until([&] {
    click(kBackButton);
    std::this_thread::sleep_for(800ms);
    for (int x = kPillsLeft - 146; x <= kPillsRight; x += 16) {
      click(x, kPillsY);
      if (wait_until([&] { return list_head(lamp).find("pill=favorites ") != std::string::npos; }, 1s)) return true;
    }
    return false;
  })) << log().substr(lamp);
  ASSERT_TRUE(wait_until([&] { return board_shows(lamp, "name=Ann Lee state=Idle ringing=0"); }))
      << log().substr(lamp) << kamailio_->log_text();
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_favorites_idle");

  // On a loaded machine kamailio may publish bob's new dialog and never its
  // early state; the lamp must ring for one of two calls.
  bool ringing = false;
  const size_t calling = log().size();
  for (int attempt = 0; attempt < 2 && !ringing; ++attempt) {
    if (attempt > 0) ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
    ASSERT_TRUE(baresip_->command("dial", "sip:bob@127.0.0.1", error)) << error;
    ringing = wait_until([&] { return board_shows(calling, "state=Ringing ringing=1"); }, attempt == 0 ? 30s : 60s);
  }
  ASSERT_TRUE(ringing) << log().substr(calling) << kamailio_->log_text();
  std::pair<int, int> pickup{-1, -1};
  ASSERT_TRUE(wait_until([&] { return (pickup = ringing_pink()).first > 0; }, 20s));
  screenshot("contacts_favorites_ringing");

  // No prefix yet: the pickup settings open, and take *6 in their field,
  // in the middle of the window.
  const size_t asked = log().size();
  click(pickup.first + 2, pickup.second - 2);
  std::this_thread::sleep_for(1500ms);
  screenshot("contacts_pickup_settings");
  focus_window();
  click(kPickupField);
  xdotool("type --delay 50 '*6'");
  xdotool("key Return");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(read_text(sip_log_path()).find("INVITE sip:*6bob", 0), std::string::npos);
  ASSERT_TRUE(wait_until([&] {
    if (!board_shows(calling, "state=Ringing ringing=1")) return false;
    const auto at = ringing_pink();
    if (at.first > 0) click(at.first + 2, at.second - 2);
    return wait_text(sip_log_path(), "INVITE sip:*6bob@127.0.0.1", 0, 5s);
  })) << log().substr(asked);
  // kamailio has no *6bob and says so.
  EXPECT_TRUE(wait_text(sip_log_path(), "SIP/2.0 404")) << read_text(sip_log_path());
  screenshot("contacts_pickup_dialled");

  const size_t ending = log().size();
  ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
  EXPECT_TRUE(wait_until([&] { return board_shows(ending, "name=Ann Lee state=Idle ringing=0"); }))
      << log().substr(ending);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_favorites_idle_again");
}

// A hosted profile (of extension 201, not alice's account) whose portal is
// the fake one, trusted through the test CA: its first "/contacts" answer
// fails, every later one lists Pat and Quinn in "Sales" and Rae in no group.
class PortalContactsE2eTest : public ContactsE2eTest {
 protected:
  using ContactsE2eTest::prepare_database;
  void SetUp() override {
    for (const char* p : {"python3", "openssl"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    const std::string number = R"(, "type": "work", "label": "Work", "main": true}])";
    const std::string contacts =
        R"({"cloudTabName": "Acme", "groups": ["Sales"], "contacts": [)"
        R"({"contactId": "p1", "displayName": "Pat Doe", "groupName": "Sales", "numbers": [{"number": "2001")" + number +
        R"(}, {"contactId": "p2", "displayName": "Quinn Roe", "groupName": "Sales", "numbers": [{"number": "2002")" +
        number + R"(}, {"contactId": "p3", "firstName": "Rae", "lastName": "Poe", "numbers": [{"number": "2003")" +
        number + "}]}";
    const std::filesystem::path routes = portal_dir_.write(
        "routes.json", R"({"GET /contacts": {"sequence": [{"status": 500, "json": {"error": "busy"}}, {"json": )" +
                           contacts + "}]}}");
    std::string error;
    // The portal ends when its standard input does: one that stays open.
    ASSERT_TRUE(portal_.start({"sh", "-c", "tail -f /dev/null | python3 \"$0\" \"$@\"",
                               std::string(QUILLON_SOURCE_DIR) + "/tests/fakes/hosted_portal/hosted_portal.py", "--dir",
                               portal_dir_.path().string(), "--name", "127.0.0.1", "--routes", routes.string()},
                              portal_dir_.path() / "portal.log", error))
        << error;
    ASSERT_TRUE(wait_text(portal_dir_.path() / "portal.log", "PORT ")) << read_text(portal_dir_.path() / "portal.log");
    const std::string out = read_text(portal_dir_.path() / "portal.log");
    portal_port_ = std::atoi(out.c_str() + out.find("PORT ") + 5);
    ASSERT_GT(portal_port_, 0) << out;
    extra_env_.push_back("QUILLON_TEST_CA_FILE=" + (portal_dir_.path() / "ca.pem").string());
    ContactsE2eTest::SetUp();
  }
  void TearDown() override {
    ContactsE2eTest::TearDown();
    portal_.stop(10s);
  }
  void prepare_database(const std::string& db) override {
    storage::HostedProfile profile;
    profile.ApiUrl = "https://127.0.0.1:" + std::to_string(portal_port_);
    profile.ExtensionId = "ext-201";
    profile.Extension = "201";
    profile.DisplayName = "Front desk";
    profile.TeamChat = false;
    std::string error;
    ASSERT_TRUE(storage::save_hosted_profiles(db, profile, error)) << error;
    ASSERT_TRUE(storage::save_member_token("ext-201", "tok-201"));
  }
  std::string portal_requests() const { return read_text(portal_dir_.path() / "requests.jsonl"); }
  // The latest list after `from` has `text` in its first line.
  bool head_holds(size_t from, const std::string& text) { return list_head(from).find(text) != std::string::npos; }
  // Presses along the pills' row until the list shows the pill `id`.
  bool choose_pill(const std::string& id) {
    const size_t from = log().size();
    return wait_until([&] {
      for (int x = kPillsLeft - 146; x <= kPillsRight; x += 16) {
        click(x, kPillsY);
        if (wait_until([&] { return head_holds(from, "pill=" + id + " "); }, 1s)) return true;
      }
      return false;
    });
  }

  TempDir portal_dir_{"quillon-e2e-portal"};
  PeerProcess portal_;
  int portal_port_ = 0;
  // The error state's "Retry" in the middle of the list pane; the portal's
  // group tabs under the pills; the star on the page bar, left of its end.
  static constexpr int kRetryX = 252, kRetryTop = 300, kRetryBottom = 480;
  static constexpr int kGroupsLeft = 80, kGroupsRight = 330, kGroupsY = 200;
  static constexpr int kStarX = 402;
};

// The first load fails and the tab says so, with no rows; its retry lists
// the portal's contacts with the member token sent. The portal's pill
// (named by the portal) shows its groups, "Ungrouped" last, and one
// group's contacts with their count; Pat's page stars her, and the
// Favorites pill lists her alone.
TEST_F(PortalContactsE2eTest, PortalContactsListByGroupAndAStarredOneIsAFavorite) {
  const size_t from = 0;  // the tab may have loaded before it is shown
  // Active first: a tab opened by the click that activates the window loads
  // again as the program resumes, and that second load takes the portal's
  // second answer before the first one is shown.
  ASSERT_TRUE(activate_window());
  ASSERT_TRUE(open_contacts(from)) << log().substr(from);
  ASSERT_TRUE(wait_until([&] { return head_holds(from, "error=Unable to load portal contacts."); }))
      << log().substr(from) << portal_requests();
  EXPECT_TRUE(head_holds(from, "state=error rows=0 ")) << list_head(from);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_portal_error");
  const size_t failed = log().size();
  // "Retry" under the error's text, in the middle of the list pane.
  ASSERT_TRUE(press_down(kRetryX, kRetryTop, kRetryBottom, [&] {
    const auto r = rows(failed);
    return r && r->size() == 3;
  })) << log().substr(failed) << portal_requests();
  const auto listed = rows(failed);
  ASSERT_TRUE(listed);
  EXPECT_NE(listed->at(0).find("favorite=0 title=Pat Doe subtitle=2001"), std::string::npos) << listed->at(0);
  EXPECT_NE(listed->at(1).find("title=Quinn Roe subtitle=2002"), std::string::npos) << listed->at(1);
  EXPECT_NE(listed->at(2).find("title=Rae Poe subtitle=2003"), std::string::npos) << listed->at(2);
  EXPECT_TRUE(head_holds(failed, "|Acme")) << list_head(failed);
  EXPECT_EQ(head_holds(failed, " error="), false) << list_head(failed);
  EXPECT_NE(portal_requests().find("tok-201"), std::string::npos) << portal_requests();
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_portal_all");

  ASSERT_TRUE(choose_pill("source:portal")) << log().substr(failed);
  const size_t portal = log().size();
  ASSERT_TRUE(wait_until([&] { return head_holds(failed, "groups=Sales|Ungrouped group=Sales count=2 contacts"); }))
      << list_head(failed);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_portal_sales");
  // The group tabs under the pills: "Ungrouped" right of "Sales".
  ASSERT_TRUE(wait_until([&] {
    for (int x = kGroupsLeft; x <= kGroupsRight; x += 16) {
      click(x, kGroupsY);
      if (wait_until([&] { return head_holds(portal, "group= count=1 contact"); }, 1s)) return true;
    }
    return false;
  })) << log().substr(portal);
  EXPECT_TRUE(listed_alone(portal, "title=Rae Poe subtitle=2003")) << log().substr(portal);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_portal_ungrouped");

  // Back to all of them; Pat's page, and its star.
  ASSERT_TRUE(choose_pill("all")) << log().substr(portal);
  const size_t all = log().size();
  ASSERT_TRUE(press_down(kRowX, kRowTop, kRowBottom, [&] { return pushed("/server-contact", all); }))
      << log().substr(all);
  std::this_thread::sleep_for(1s);
  screenshot("contacts_portal_detail");
  const size_t detail = log().size();
  // The tab reads the contacts again with her mark.
  ASSERT_TRUE(press_down(kStarX, kBarTop, kBarBottom, [&] {
    const auto r = rows(detail);
    return r && !r->empty() && r->front().find("favorite=1 title=Pat Doe") != std::string::npos;
  })) << log().substr(detail);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_portal_starred");
  click(kBackButton);
  std::this_thread::sleep_for(800ms);
  ASSERT_TRUE(choose_pill("favorites")) << log().substr(detail);
  const size_t favorites = log().size();
  EXPECT_TRUE(wait_until([&] { return listed_alone(detail, "title=Pat Doe subtitle=2001"); }))
      << log().substr(favorites);
  std::this_thread::sleep_for(600ms);
  screenshot("contacts_portal_favorites");
}

}  // namespace
}  // namespace quillon::testing
