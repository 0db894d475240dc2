/*
 * Checks the CSV writer and reader against exact bytes, exact error sentences and whole detail
 * lists. Small builders make the input, and details_of flattens a contact's details into one
 * string, so a single comparison covers labels, values, order and the primary mark. The tests go
 * from the export layout and the round trip to refusals, encodings, splitting, headings and cells.
 * The last one swaps the installed translations, which are shared by the process, and puts empty
 * ones back.
 */
#include "ui/contacts/io/contact_csv.h"

#include <gtest/gtest.h>

#include "ui/l10n/translations.h"

namespace quillon::ui {
namespace {

using contact_csv::field;

const std::string kBom = "\xEF\xBB\xBF";

// The type is taken from the label, so a built detail agrees with what the reader derives for the
// same label.
ContactDetail detail(int64_t label, std::string value, bool primary = false) {
  ContactDetail d;
  d.label = label;
  d.value = std::move(value);
  d.type = contact_detail_label(label).type;
  d.primary = primary;
  return d;
}

ContactSummary contact(std::string first, std::string last, std::vector<ContactDetail> details = {},
                       std::vector<std::string> groups = {}, std::string number = {}) {
  ContactSummary c;
  c.first_name = std::move(first);
  c.last_name = std::move(last);
  c.details = std::move(details);
  c.groups = std::move(groups);
  c.number = std::move(number);
  return c;
}

GroupSummary group(std::string name, std::string identifier) {
  GroupSummary g;
  g.name = std::move(name);
  g.identifier = std::move(identifier);
  return g;
}

// "label:value*" for each detail, * marking the primary one.
std::string details_of(const ImportedContact& c) {
  // Two phones with the second one primary read "0:1 2:5*". A star that belongs to the value
  // itself also appears, before the one added here.
  std::string out;
  for (const ContactDetail& d : c.draft.details) {
    if (!out.empty()) out += " ";
    out += std::to_string(d.label) + ":" + d.value + (d.primary ? "*" : "");
  }
  return out;
}

ContactCsvResult parsed(const std::string& text) { return parseContactCsv(text); }

TEST(ContactCsvExport, WritesTheLayoutByteForByte) {
  // With no contacts the heading row is still written, and it has one group column but no label
  // columns.
  EXPECT_EQ(encodeContactCsv({}, {}), kBom + "\"First Name\",\"Last Name\",\"Group 1\",\"Primary Phone\"\r\n");

  // Two groups share the identifier "c", so the later name "C" is expected in the output and "Old"
  // is not.
  const std::vector<GroupSummary> groups = {group("A", "a"), group("Old", "c"), group("C", "c")};
  // Covers the odd cases of the layout: quotes, a comma and a line break in names, an unknown
  // group "b", the label 12 that has no column, a phone without a primary mark, and a contact with
  // just a number.
  const std::vector<ContactSummary> contacts = {
      contact("Ann \"Q\"", "Lee, Jr.\nII",
              {detail(0, "1"), detail(0, "2", true), detail(0, "3"), detail(4, "ann@example.org"), detail(12, "lost")},
              {"a", "b", "c"}),
      contact("Bob", "", {detail(0, "9")}),
      contact("", "", {}, {}, "1234"),
  };
  // The first contact's three mobiles set the width, so Bob's single number is followed by two
  // empty mobile cells. His Primary Phone is empty because nothing is marked and his number is
  // empty. The last contact's 1234 appears under Primary Phone and Home 1, and that alone creates
  // the Home column.
  EXPECT_EQ(encodeContactCsv(contacts, groups),
            kBom +
                "\"First Name\",\"Last Name\",\"Group 1\",\"Group 2\",\"Primary Phone\",\"Mobile 1\",\"Mobile 2\","
                "\"Mobile 3\",\"Home 1\",\"Email 1\"\r\n"
                "\"Ann \"\"Q\"\"\",\"Lee, Jr.\nII\",\"A\",\"C\",\"2\",\"1\",\"2\",\"3\",\"\",\"ann@example.org\"\r\n"
                "\"Bob\",\"\",\"\",\"\",\"\",\"9\",\"\",\"\",\"\",\"\"\r\n"
                "\"\",\"\",\"\",\"\",\"1234\",\"\",\"\",\"\",\"1234\",\"\"\r\n");
}

TEST(ContactCsvImport, ReadsTheExportBack) {
  const std::vector<GroupSummary> groups = {group("Friends", "f"), group("Work", "w")};
  // Ann's details are deliberately out of label order, and her address holds a comma and a line
  // break.
  const std::vector<ContactSummary> contacts = {
      contact("Ann", "Lee",
              {detail(0, "+1 555 0100"), detail(2, "555 0199", true), detail(4, "ann@example.org"),
               detail(5, "555 0111"), detail(6, "1 Main St,\r\nTown"), detail(8, "https://ann.example"),
               detail(3, "200"), detail(7, "x\"y")},
              {"f", "w"}),
      contact("Bob", "", {detail(1, "300")}, {}),
  };
  const ContactCsvResult result = parseContactCsv(encodeContactCsv(contacts, groups));
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result.contacts.size(), 2u);
  const ImportedContact& ann = result.contacts[0];
  EXPECT_EQ(ann.draft.first_name, "Ann");
  EXPECT_EQ(ann.draft.last_name, "Lee");
  EXPECT_EQ(ann.draft.id, 0);
  // The second phone was marked primary in the export, and the Primary Phone column brings that
  // choice back over the mobile that stands before it.
  EXPECT_EQ(ann.number, "555 0199");
  EXPECT_EQ(ann.group_names(), (std::vector<std::string>{"Friends", "Work"}));
  // The details return in label order, because the export writes its columns by label and the
  // reader goes from left to right.
  EXPECT_EQ(details_of(ann),
            "0:+1 555 0100 2:555 0199* 3:200 4:ann@example.org 5:555 0111 6:1 Main St,\r\nTown 7:x\"y "
            "8:https://ann.example");
  for (const ContactDetail& d : ann.draft.details) EXPECT_EQ(d.type, contact_detail_label(d.label).type);
  EXPECT_EQ(result.contacts[1].group_name, "");  // the file has group columns
  // Bob's phone was not marked before the export; the reader marks the first phone when nothing
  // else chooses one.
  EXPECT_EQ(details_of(result.contacts[1]), "1:300*");
}

TEST(ContactCsvImport, RefusesFilesWithTheirMessage) {
  // The first literal is split in two because a, b and c are hex digits and would otherwise join
  // the \xFE escape. Its five bytes leave an odd one after the UTF-16 mark. In the second case the
  // byte E9 opens a longer UTF-8 sequence that the line break cuts short.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"\xFF\xFE" "abc", "Invalid contact file encoding."},
      {"Name\nJos\xE9\n", "Save the contact file as UTF-8 CSV."},
      {"Name,Phone\nx,\"y\"z\n", "Invalid quotes in the CSV file."},
      {"Name,Phone\nx, \"y\"\n", "Invalid quotes in the CSV file."},
      {"Name,Phone\nx,y\"z\n", "Invalid quotes in the CSV file."},
      {"Name,Phone\nx,\"y\n", "An unfinished quoted field was found in the CSV file."},
      {"", "The contact file is empty."},
      {kBom, "The contact file is empty."},
      {"Notes,Group\nx,y\n", "No contact columns were found. Include a name, phone or email header."},
      {"Name,Phone\nAnn,1,2\n", "A CSV row has a different number of columns from the header."},
      {"Name,Phone\r\n", "No contacts were found in the file."},
      {"Primary Phone\n555\n", "No contacts were found in the file."},
  };
  for (const auto& c : cases) {
    const ContactCsvResult result = parseContactCsv(c.text);
    EXPECT_EQ(result.error, c.error) << c.text;
    // A refusal must not hand over contacts along with its message.
    EXPECT_TRUE(result.contacts.empty());
  }
}

TEST(ContactCsvImport, TakesTwentyMebibytesAndNoMore) {
  const std::string heading = "Name\n";
  // The sum is exactly the limit: 5 bytes of heading, 2 quotes and 20971513 letters make 20971520.
  std::string text = heading + "\"" + std::string(kContactCsvMaxBytes - heading.size() - 2, 'x') + "\"";
  ContactCsvResult result = parseContactCsv(text);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.contacts[0].draft.first_name.size(), kContactCsvMaxBytes - heading.size() - 2);
  text += "\xFF";  // one more byte, and not UTF-8: refused for its size before decoding
  EXPECT_EQ(parseContactCsv(text).error, "Contact file is too large (maximum 20 MB).");
}

// Writes the byte order mark and then two bytes per code unit, low byte first when little is set.
// "ü" (00FC) becomes FC 00 or 00 FC.
std::string utf16(const std::u16string& text, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : text) {
    const char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
    out += little ? lo : hi;
    out += little ? hi : lo;
  }
  return out;
}

TEST(ContactCsvImport, ReadsUtf16AsItReadsUtf8) {
  const std::u16string text = u"First Name;Mobile\r\nJürgen;\"+49 1\"\r\nZoë;2\r\n";
  // The same file as UTF-8, which serves as the reference for both byte orders. The escapes spell
  // ü and ë as bytes.
  const ContactCsvResult want = parsed("First Name;Mobile\r\nJ\xC3\xBCrgen;\"+49 1\"\r\nZo\xC3\xAB;2\r\n");
  ASSERT_TRUE(want.ok()) << want.error;
  // Both byte orders have to give the same contacts.
  for (bool little : {true, false}) {
    const ContactCsvResult got = parseContactCsv(utf16(text, little));
    ASSERT_TRUE(got.ok()) << got.error;
    ASSERT_EQ(got.contacts.size(), 2u);
    EXPECT_EQ(got.contacts[0].draft.first_name, "J\xC3\xBCrgen");
    EXPECT_EQ(details_of(got.contacts[0]), details_of(want.contacts[0]));
    EXPECT_EQ(details_of(got.contacts[1]), "0:2*");
  }
  // A lone surrogate is kept as a code unit, not refused; a NUL is a character.
  EXPECT_TRUE(parseContactCsv(utf16(u"Name\nA\xD800" u"B\n", true)).ok());
  // The length is passed because a plain literal would end at the NUL. It counts 8 of the 9
  // characters, so the final line break is left out and the row is closed by the end of the text.
  const ContactCsvResult nul = parseContactCsv(std::string("Name\nA\0B\n", 8));
  ASSERT_TRUE(nul.ok()) << nul.error;
  // The length 3 keeps the NUL in the expected name; without it the string would be just "A".
  EXPECT_EQ(nul.contacts[0].draft.first_name, std::string("A\0B", 3));
}

TEST(ContactCsvImport, SeparatorsQuotesAndLineBreaks) {
  // A plain Phone heading gives label 7, hence the "7:" in most results. A wrong separator would
  // show at once, as the name or the value would then hold the rest of the line. The case with a
  // lone CR after the heading has a CR LF and a doubled quote inside a quoted name, and both must
  // survive.
  const struct {
    std::string text;
    std::string first;   // first name of the first contact
    std::string detail;  // its details
  } cases[] = {
      {"Name,Phone,Notes;x;y\nAnn,1,a;b;c\n", "Ann", "7:1*"},           // two commas, two semicolons: comma
      {"Name,Phone;x\nAnn,1;2\n", "Ann", "7:1;2*"},                   // a tie: comma
      {"Name;Phone\nAnn;1\n", "Ann", "7:1*"},                         // one semicolon, no comma
      {"Name\t\"Mobile, cell, main\"\nAnn\t1\n", "Ann", "0:1*"},     // commas inside quotes do not count
      {"Name\nAnn; Jr.\n", "Ann; Jr.", ""},                           // one column: comma
      {"Name,Phone\r\"A\"\"nn\r\nB\",\"1,\n2\"\n", "A\"nn\r\nB", "7:1,\n2*"},
      {"Name,Phone\n\nAnn,1\n,  \n", "Ann", "7:1*"},                  // blank lines are skipped
      {"Name,Phone\nAnn,\"\"", "Ann", ""},                             // a last quoted empty cell
  };
  for (const auto& c : cases) {
    const ContactCsvResult result = parseContactCsv(c.text);
    ASSERT_TRUE(result.ok()) << c.text << ": " << result.error;
    // Just the first contact is compared; the cases need no more than one.
    EXPECT_EQ(result.contacts[0].draft.first_name, c.first) << c.text;
    EXPECT_EQ(details_of(result.contacts[0]), c.detail) << c.text;
  }
}

TEST(ContactCsvImport, ClassifiesHeadings) {
  // The pairs show where the order of the tests matters. "Business Fax" is a fax although it
  // mentions business, "Mobile Phone" is inferred while "Mobile 1" is a bare label, and "Primary
  // Phone" is not taken for an ordinary phone.
  const std::pair<QString, std::optional<std::string>> cases[] = {
      {"Mobile Phone", "detail:mobile"}, {"Business Fax", "detail:fax"},     {"Home Phone", "detail:home"},
      {"Business Phone", "detail:work"}, {"Telephone", "detail:other"},      {"Cell", "detail:mobile"},
      {"Notes", std::nullopt},           {"First_Name", "first"},            {"e-mail", "literal:email"},
      {"Mobile 1", "literal:mobile"},    {"Pellidor Phone", "detail:pellidor"}, {"Group 2", "group"},
      {"Primary Phone", "primary"},      {"Display Name", "name"},           {"URL", "detail:website"},
      {"Post.Code", "detail:address"},   {"Extension", "detail:other"},      {"Other 1", "literal:other"},
  };
  for (const auto& [heading, want] : cases) EXPECT_EQ(field(heading), want) << heading.toStdString();
}

TEST(ContactCsvImport, ReadsCellsByTheirColumn) {
  // A Phone cell may name its label and mark itself primary; an Other column takes it whole.
  ContactCsvResult r = parsed("Name,Phone,Phone,Email\nAnn,work: 555 1234  *,email: ann@x *,ann@x\n");
  ASSERT_TRUE(r.ok()) << r.error;
  // The second Phone cell names the email label, so its star is removed without making it primary.
  // The Email cell then repeats the same type and value and is dropped.
  EXPECT_EQ(details_of(r.contacts[0]), "2:555 1234* 4:ann@x");
  r = parsed("Name,Other 1\nAnn,work: 555 1234 *\n");
  // The first star belongs to the value, which a literal column leaves untouched; the second is
  // the primary mark added by details_of.
  EXPECT_EQ(details_of(r.contacts[0]), "7:work: 555 1234 **");

  // One detail per value and detail type; the primary column picks the primary.
  r = parsed("First,Last,Mobile,Home Phone,Email,Primary Phone,Name,First\nAnn,,1,1,1,7,Full,Other\n,,2,3,,3,,\n");
  ASSERT_TRUE(r.ok()) << r.error;
  // The second First column holds "Other" and the Name column "Full"; both lose to the first
  // filled First cell.
  EXPECT_EQ(r.contacts[0].draft.first_name, "Ann");
  // Home repeats the mobile's value with the same type and is dropped, while the email "1" has
  // another type and stays.
  EXPECT_EQ(details_of(r.contacts[0]), "0:1* 4:1");  // a primary phone that matches nothing adds nothing
  EXPECT_EQ(r.contacts[0].number, "1");
  // The primary cell "3" picks the home phone over the mobile that comes first.
  EXPECT_EQ(details_of(r.contacts[1]), "0:2 1:3*");
  EXPECT_EQ(r.contacts[1].number, "3");

  // A full name alone becomes the first name; no group column gives "CSV".
  r = parsed("Full Name,Notes\nAnn Lee,x\n,y\n");
  // The second row has text in the ignored Notes column alone, so it gives no contact and no
  // error.
  ASSERT_EQ(r.contacts.size(), 1u);
  EXPECT_EQ(r.contacts[0].draft.first_name, "Ann Lee");
  EXPECT_EQ(r.contacts[0].number, "");
  EXPECT_EQ(r.contacts[0].group_name, "CSV");
  r = parsed("Name,Group,Groups\nAnn,,B\nBob,A,A\n");
  // The empty Group cell is skipped, so the name from the next group column becomes the first
  // group.
  EXPECT_EQ(r.contacts[0].group_name, "B");
  // The same name in two group columns is kept once.
  EXPECT_EQ(r.contacts[1].group_names(), std::vector<std::string>{"A"});
}

TEST(ContactCsvImport, HeadingsOfTheAppsLanguages) {
  std::string error;
  // Installs translations for the whole process, so headings are read differently from here until
  // they are replaced below.
  ASSERT_TRUE(install_translations_from(std::string(QUILLON_SOURCE_DIR) + "/ui/l10n/testdata", error)) << error;
  EXPECT_EQ(field(QString::fromUtf8("  VORNAME ")), "first");
  EXPECT_EQ(field(QStringLiteral("E-Mail")), "literal:email");
  const ContactCsvResult r = parsed("\xEF\xBB\xBFVorname;E-Mail\nJürgen;j@x\n");
  // Puts empty tables back before the result is checked, since a failed ASSERT leaves the test at
  // once and would keep the German headings installed for later tests.
  install_translations(std::make_shared<const Translations>(TranslationTable{}, TranslationTable{}));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.contacts[0].draft.first_name, "J\xC3\xBCrgen");
  EXPECT_EQ(details_of(r.contacts[0]), "4:j@x");
}

}  // namespace
}  // namespace quillon::ui
