/*
 * Checks the choice of a favorite's number against a fake page host that records pushed pages and
 * messages, and then checks the picker's state directly. The first test plays the user by calling
 * the recorded page's done with a chosen result. The second covers the order and label text of the
 * rows and the results that name no row.
 */
#include "ui/contacts/favorite_number_picker.h"

#include <gtest/gtest.h>

#include "ui/contacts/contact_favorite_links.h"
#include "ui/contacts/contact_page_test_host.h"

namespace quillon::ui {
namespace {

// The type argument matters to these tests: entries given type 1 hold an address and are expected
// to be left out of the numbers.
ContactDetail phone(const std::string& value, int64_t label, int64_t type = 0) {
  ContactDetail d;
  d.id = 7;
  d.label = label;
  d.value = value;
  d.type = type;
  return d;
}

ContactSummary contact(const std::string& number, std::vector<ContactDetail> details) {
  ContactSummary c;
  c.id = 3;
  c.first_name = "Ann";
  c.last_name = "Lee";
  c.number = number;
  c.details = std::move(details);
  return c;
}

// The contact's own number takes row 0, so closing with 1 picks the detail "201". With two rows, 2
// is the first index past the end.
TEST(ChooseFavoriteNumber, OneNumberAtOnceSeveralOnThePickerNoneWithAMessage) {
  struct Case {
    const char* name;
    ContactSummary contact;
    QVariant closed_with;  // the number picker's result, when it opens
    std::optional<std::string> chosen;
    bool asks;
  } const kCases[] = {
      {"no number", contact(" ", {phone("a@x.example", 4, 1)}), {}, std::nullopt, false},
      {"one number, written twice", contact("201", {phone(" 201 ", 2)}), {}, "201", false},
      {"several, the second chosen", contact("100", {phone("201", 2)}), QVariant(1), "201", true},
      {"several, left by the back button", contact("100", {phone("201", 2)}), QVariant(), std::nullopt, true},
      {"several, a result that is no row", contact("100", {phone("201", 2)}), QVariant(2), std::nullopt, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ContactPageTestHost screen;
    // The outer optional tells whether done ran at all, the inner one whether it brought a number.
    // A single optional could not tell a pending page from a cancelled one.
    std::optional<std::optional<ContactDetail>> result;
    chooseContactFavoriteNumber(screen.host(), c.contact, [&](std::optional<ContactDetail> d) { result = d; });
    ASSERT_EQ(screen.pushes.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_FALSE(result);
      EXPECT_EQ(screen.pushes[0].route, kFavoriteNumberPickerRoute);
      EXPECT_EQ(screen.pushes[0].properties.value("qml").toString(),
                "qrc:/qt/qml/Quillon/Shell/FavoriteNumberPicker.qml");
      EXPECT_EQ(screen.page_state<FavoriteNumberPickerState>(0)->title(), "Choose favorite number");
      screen.pushes[0].done(c.closed_with);
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->has_value(), c.chosen.has_value());
    if (*result && c.chosen) EXPECT_EQ((*result)->value, *c.chosen);
    EXPECT_EQ(screen.messages, c.contact.number == " " ? std::vector<QString>{"Add a phone number before enabling Favorite"}
                                                        : std::vector<QString>{});
  }
}

TEST(FavoriteNumberPicker, ListsTheNumbersWithTheirLabelsText) {
  const ContactSummary c = contact("100", {phone("201", 0), phone("202", 8), phone("203", 42), phone("x@y", 4, 1)});
  FavoriteNumberPickerState picker(c, "Choose number");
  EXPECT_EQ(picker.name(), "Ann Lee");
  EXPECT_EQ(picker.title(), "Choose number");
  QStringList rows;
  for (const auto& row : picker.rows()) rows << row.toMap()["number"].toString() + " " + row.toMap()["label"].toString();
  // The own number comes first as Home; a label outside the table reads Other.
  EXPECT_EQ(rows, (QStringList{"100 Home", "201 Mobile", "202 Website", "203 Other"}));
  // A whole double is accepted like an int; 3.0 is the fourth row.
  EXPECT_EQ(picker.chosen(QVariant(3.0))->value, "203");
  // A bool would convert to 1 and pick the second row, so it has to be refused by its type.
  EXPECT_FALSE(picker.chosen(QVariant(true)));
  EXPECT_FALSE(picker.chosen(QVariant(-1)));
  EXPECT_FALSE(picker.chosen(QVariant(0.5)));
}

}  // namespace
}  // namespace quillon::ui
