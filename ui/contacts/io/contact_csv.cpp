/*
 * Turns contact lists into CSV bytes and CSV bytes back into contacts, with no state kept between
 * calls. Export goes over the contacts twice: first to learn how many columns each label needs,
 * then to write rows of that fixed width. Import runs as a chain in which each step needs the one
 * before: size check, decoding, separator choice, splitting into rows, classing the headings, then
 * building one contact per row. The classed headings tell the row reader what each cell means, so
 * cells and columns are matched by position. A refusal at any step leaves an error and no
 * contacts.
 */
#include "ui/contacts/io/contact_csv.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <map>

#include "ui/l10n/app_localizations.h"

namespace quillon::ui {
namespace {

// The position of a name in this table is the label number stored in a detail, so "mobile" is 0,
// "email" 4 and "website" 8. Reordering the names would change the meaning of imported labels. The
// names are also spelled out in the pattern of read_other_cell and in the results of
// contact_csv::field, which must change with them.
constexpr int kLabelCount = 9;
constexpr std::array<const char*, kLabelCount> kLabelNames = {"mobile", "home",    "work",  "pellidor", "email",
                                                              "fax",    "address", "other", "website"};

constexpr char kTooLarge[] = "Contact file is too large (maximum 20 MB).";
constexpr char kBadEncoding[] = "Invalid contact file encoding.";
constexpr char kNotUtf8[] = "Save the contact file as UTF-8 CSV.";
constexpr char kBadQuotes[] = "Invalid quotes in the CSV file.";
constexpr char kUnfinishedQuote[] = "An unfinished quoted field was found in the CSV file.";
constexpr char kEmptyFile[] = "The contact file is empty.";
constexpr char kNoColumns[] = "No contact columns were found. Include a name, phone or email header.";
constexpr char kColumnCount[] = "A CSV row has a different number of columns from the header.";
constexpr char kNoContacts[] = "No contacts were found in the file.";

// Exact, case-sensitive match; callers lower-case the name first. The result is -1 for an unknown
// name, which contact_csv::field uses to test whether a heading is a bare label name.
int label_index(std::string_view name) {
  for (int i = 0; i < kLabelCount; ++i) {
    if (name == kLabelNames[i]) return i;
  }
  return -1;
}

int64_t label_type(int label) { return contact_detail_label(label).type; }

// ---- export ----

std::string csv_quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    // A quote inside a value is doubled, so Ann "Q" becomes "Ann ""Q""". Separators and line
    // breaks need no treatment because the whole value stands in quotes.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// A contact that has a number but no details is exported as if it had one primary detail under
// label 1 (home). With number "1234", the row then shows 1234 both under Primary Phone and under
// Home 1. With neither details nor a number the list is empty.
std::vector<ContactDetail> effective_details(const ContactSummary& contact) {
  if (!contact.details.empty()) return contact.details;
  if (contact.number.empty()) return {};
  ContactDetail only;
  only.label = 1;
  only.type = 0;
  only.primary = true;
  only.value = contact.number;
  return {only};
}

void write_row(std::string& out, const std::vector<std::string>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    out += csv_quoted(cells[i]);
  }
  out += "\r\n";
}

// ---- import ----

// Decoded text, or the refusal.
std::optional<QString> decode(std::string_view bytes, std::string& error) {
  // The cast matters where char is signed: a raw 0xFF byte would be negative there and would not
  // equal 0xFF.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The two marks are FF FE for little-endian and FE FF for big-endian UTF-16. Neither byte can
  // occur in valid UTF-8, so this test takes no UTF-8 file away from the branch below.
  if (bytes.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    // Code units are read in pairs, so an odd length would make byte(i + 1) run past the end on
    // the last round.
    if (bytes.size() % 2 != 0) {
      error = kBadEncoding;
      return std::nullopt;
    }
    const bool little = byte(0) == 0xFF;
    // One code unit at a time, so unpaired surrogates stay as they are.
    QString text(static_cast<qsizetype>((bytes.size() - 2) / 2), Qt::Uninitialized);
    QChar* out = text.data();
    for (size_t i = 2; i < bytes.size(); i += 2) {
      // Example: the bytes FC 00 in a little-endian file give 0x00FC, as do 00 FC in a big-endian
      // one.
      const char16_t unit = little ? static_cast<char16_t>(byte(i) | (byte(i + 1) << 8))
                                   : static_cast<char16_t>((byte(i) << 8) | byte(i + 1));
      *out++ = QChar(unit);
    }
    return text;
  }
  // ConvertInitialBom keeps a leading byte order mark in the text, where it is removed further
  // down. Stateless tells the decoder that the bytes are complete and that no later call will
  // continue them.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
  // The result is stored as a QString on purpose: decode() returns a lazy object, and hasError()
  // means something only after the conversion has run.
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (utf8.hasError()) {
    error = kNotUtf8;
    return std::nullopt;
  }
  const qsizetype bom = text.indexOf(QChar(0xFEFF));
  if (bom >= 0) text.remove(bom, 1);
  return text;
}

// The separator of the first line, outside quotes: the most frequent of
// comma, semicolon and tab, the earlier one on a tie.
QChar detect_separator(const QString& text) {
  // The order of the candidates settles ties, together with the strict comparison at the end. With
  // no candidate in the line, all counts are 0 and the comma is taken, so a one-column file with
  // the row "Ann; Jr." keeps that cell whole.
  const std::array<QChar, 3> candidates = {u',', u';', u'\t'};
  std::array<int, 3> counts{};
  bool quoted_text = false;
  for (const QChar c : text) {
    if (c == u'"') {
      // A doubled quote flips the flag twice and so leaves it as it was. A line break inside
      // quotes does not end the first line, because the quoted check comes before the break.
      quoted_text = !quoted_text;
      continue;
    }
    if (quoted_text) continue;
    if (c == u'\r' || c == u'\n') break;
    for (size_t i = 0; i < candidates.size(); ++i) counts[i] += c == candidates[i];
  }
  size_t best = 0;
  for (size_t i = 1; i < counts.size(); ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  return candidates[best];
}

std::string utf8(const QString& text) { return text.toStdString(); }

// What one heading means for the cells below it. The label is an index into kLabelNames and is set
// for kLiteral and kDetail; for the other kinds it stays -1.
struct Column {
  enum class Kind { kNone, kFirst, kLast, kName, kGroup, kPrimary, kLiteral, kDetail };
  Kind kind = Kind::kNone;
  int label = -1;
};

// Translates the text result of contact_csv::field into a Column. "detail:work" splits at the
// colon into kDetail and label 2; "literal:email" gives kLiteral and label 4. The fixed names have
// no colon and must be handled before the split.
Column column_of(const QString& heading) {
  const std::optional<std::string> name = contact_csv::field(heading);
  if (!name) return {};
  if (*name == "first") return {Column::Kind::kFirst};
  if (*name == "last") return {Column::Kind::kLast};
  if (*name == "name") return {Column::Kind::kName};
  if (*name == "group") return {Column::Kind::kGroup};
  if (*name == "primary") return {Column::Kind::kPrimary};
  const auto colon = name->find(':');
  const Column::Kind kind = name->compare(0, colon, "literal") == 0 ? Column::Kind::kLiteral : Column::Kind::kDetail;
  return {kind, label_index(std::string_view(*name).substr(colon + 1))};
}

// A cell of a "detail:other" column may name its label and mark itself primary:
// "work: 555 1234 *".
void read_other_cell(QString& value, int& label, bool& primary) {
  // The pattern is static so that it is built once and not for each cell. DotMatchesEverything
  // lets the value run over line breaks, which a quoted cell may hold.
  static const QRegularExpression prefix(
      QStringLiteral("^(mobile|home|work|pellidor|email|fax|address|other|website):\\s*(.*)$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = prefix.match(value);
  if (match.hasMatch()) {
    // Matching ignores case but label_index does not, hence the lower-casing: "Work: 5" gives
    // label 2.
    label = label_index(utf8(match.captured(1).toLower()));
    value = match.captured(2);
  }
  if (value.endsWith(QStringLiteral(" *"))) {
    value.chop(2);
    while (!value.isEmpty() && value.back().isSpace()) value.chop(1);
    // The mark counts only on labels of type 0, the phones. For "email: ann@x *" the star is
    // removed but the detail is not marked primary. The label has to be settled above before this
    // test.
    primary = label_type(label) == 0;
  }
}

// Builds one contact from a row, or nothing when the row holds neither a name nor a detail. The
// row must have as many cells as there are columns, since columns is indexed by cell position;
// parseContactCsv checks this before the call.
std::optional<ImportedContact> read_row(const std::vector<QString>& cells, const std::vector<Column>& columns,
                                        bool has_group_column) {
  QString first, last, full, primary_phone;
  std::vector<std::string> groups;
  std::vector<ContactDetail> details;
  for (size_t i = 0; i < cells.size(); ++i) {
    const Column& column = columns[i];
    QString value = cells[i].trimmed();
    // Skipping empty cells early means that an empty cell cannot take the place of a later filled
    // one when two columns share a kind.
    if (value.isEmpty() || column.kind == Column::Kind::kNone) continue;
    switch (column.kind) {
      case Column::Kind::kFirst:
        // The first filled cell wins: with two First columns holding "Ann" and "Other", the name
        // is "Ann".
        if (first.isEmpty()) first = value;
        break;
      case Column::Kind::kLast:
        if (last.isEmpty()) last = value;
        break;
      case Column::Kind::kName:
        if (full.isEmpty()) full = value;
        break;
      case Column::Kind::kGroup: {
        std::string name = utf8(value);
        if (std::find(groups.begin(), groups.end(), name) == groups.end()) groups.push_back(std::move(name));
        break;
      }
      case Column::Kind::kPrimary:
        // Kept aside until the whole row is read, because the column may stand before the phones
        // it refers to.
        primary_phone = value;
        break;
      case Column::Kind::kLiteral:
      case Column::Kind::kDetail: {
        int label = column.label;
        bool primary = false;
        // Only an inferred "other" column, such as Phone, is searched for a label prefix and star.
        // A column headed "Other 1", as the export writes it, is kLiteral, so a value like "work:
        // 555 1234 *" comes back unchanged.
        if (column.kind == Column::Kind::kDetail && label == label_index("other")) read_other_cell(value, label, primary);
        // A prefix with nothing after it, such as "work:", leaves an empty value, so emptiness is
        // tested a second time.
        if (value.isEmpty()) break;
        ContactDetail detail;
        detail.label = label;
        detail.type = label_type(label);
        detail.value = utf8(value);
        detail.primary = primary;
        // The comparison uses the type and not the label: "1" under Mobile and again under Home
        // gives one detail with the mobile label, while "1" under Email is kept as well. The
        // earlier detail stays.
        const bool repeated = std::any_of(details.begin(), details.end(), [&](const ContactDetail& d) {
          return d.type == detail.type && d.value == detail.value;
        });
        if (!repeated) details.push_back(std::move(detail));
        break;
      }
      case Column::Kind::kNone:
        break;
    }
  }
  // A full name is not split; it becomes the first name when neither first nor last was given, and
  // is otherwise dropped.
  if (first.isEmpty() && last.isEmpty()) first = full;
  // Groups and a primary phone are not enough to make a contact, so a row with just those is
  // passed over without an error.
  if (first.isEmpty() && last.isEmpty() && details.empty()) return std::nullopt;

  // The primary phone: the detail the primary column names, else the first
  // marked primary, else the first phone.
  const std::string wanted = utf8(primary_phone);
  ContactDetail* chosen = nullptr;
  // Each pass is a weaker rule, and the first hit ends the search. Take phones 2 and 3 with
  // neither marked: a primary cell of "3" picks the second in pass 0, while an empty or unmatched
  // cell falls through to pass 2 and picks the first. The pointer into details stays valid because
  // nothing is added to the vector afterwards.
  for (auto pass : {0, 1, 2}) {
    for (ContactDetail& d : details) {
      if (chosen != nullptr || d.type != 0) continue;
      if ((pass == 0 && !wanted.empty() && d.value == wanted) || (pass == 1 && d.primary) || pass == 2) chosen = &d;
    }
  }
  ImportedContact contact;
  // Overwrites the marks read from cells, so at most one detail ends up primary; without a phone
  // there is none.
  for (ContactDetail& d : details) d.primary = &d == chosen;
  if (chosen != nullptr) contact.number = chosen->value;
  contact.draft.first_name = utf8(first);
  contact.draft.last_name = utf8(last);
  contact.draft.details = std::move(details);
  if (!groups.empty()) {
    contact.group_name = groups.front();
    contact.other_group_names.assign(groups.begin() + 1, groups.end());
  } else if (!has_group_column) {
    contact.group_name = "CSV";
  }
  return contact;
}

// A blank line reaches this as a row with one empty cell, and a line like ",  " as two blank
// cells; both count as blank.
bool blank(const std::vector<QString>& row) {
  return std::all_of(row.begin(), row.end(), [](const QString& cell) { return cell.trimmed().isEmpty(); });
}

}  // namespace

std::vector<std::string> ImportedContact::group_names() const {
  std::vector<std::string> out;
  if (!group_name.empty()) out.push_back(group_name);
  for (const std::string& name : other_group_names) {
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

std::string encodeContactCsv(const std::vector<ContactSummary>& contacts, const std::vector<GroupSummary>& groups) {
  std::map<std::string, std::string> group_names;
  // When two groups share an identifier, the later name replaces the earlier one.
  for (const GroupSummary& group : groups) group_names[group.identifier] = group.name;

  // Holds the resolved names and details between the two passes. The contact pointer refers to the
  // caller's vector and is used within this call only.
  struct Row {
    const ContactSummary* contact;
    std::vector<std::string> groups;
    std::vector<ContactDetail> details;
  };
  std::vector<Row> rows;
  rows.reserve(contacts.size());
  // Starting at 1 keeps a "Group 1" column in files without groups. The reader then finds a group
  // column and does not put such contacts into "CSV".
  size_t group_columns = 1;
  std::array<size_t, kLabelCount> label_columns{};
  for (const ContactSummary& contact : contacts) {
    Row row{&contact, {}, effective_details(contact)};
    for (const std::string& id : contact.groups) {
      const auto found = group_names.find(id);
      // Identifiers without a known group are left out, so the remaining names move up: groups a,
      // b, c with b unknown fill Group 1 and Group 2.
      if (found != group_names.end()) row.groups.push_back(found->second);
    }
    group_columns = std::max(group_columns, row.groups.size());
    std::array<size_t, kLabelCount> counts{};
    for (const ContactDetail& d : row.details) {
      // A detail with a label outside 0 to 8 gets no column, and the writing loop below has no
      // label that matches it. The check also keeps the array index in range.
      if (d.label >= 0 && d.label < kLabelCount) ++counts[static_cast<size_t>(d.label)];
    }
    // The width of a label is the largest count found in one contact: three mobiles in one and one
    // in another give Mobile 1 to Mobile 3.
    for (size_t l = 0; l < counts.size(); ++l) label_columns[l] = std::max(label_columns[l], counts[l]);
    rows.push_back(std::move(row));
  }

  std::string out = "\xEF\xBB\xBF";
  std::vector<std::string> headings = {"First Name", "Last Name"};
  for (size_t g = 1; g <= group_columns; ++g) headings.push_back("Group " + std::to_string(g));
  headings.push_back("Primary Phone");
  for (int l = 0; l < kLabelCount; ++l) {
    for (size_t n = 1; n <= label_columns[static_cast<size_t>(l)]; ++n) {
      // The reader strips digits from headings, so "Mobile 1" and "Mobile 2" both come back as the
      // mobile label.
      headings.push_back(std::string(contact_detail_label(l).text) + " " + std::to_string(n));
    }
  }
  write_row(out, headings);

  for (const Row& row : rows) {
    std::vector<std::string> cells = {row.contact->first_name, row.contact->last_name};
    for (size_t g = 0; g < group_columns; ++g) cells.push_back(g < row.groups.size() ? row.groups[g] : "");
    const auto primary = std::find_if(row.details.begin(), row.details.end(),
                                      [](const ContactDetail& d) { return d.type == 0 && d.primary; });
    // The primary phone is written here and again under its label. On import the matching value
    // marks that detail as primary.
    cells.push_back(primary != row.details.end() ? primary->value : row.contact->number);
    for (int l = 0; l < kLabelCount; ++l) {
      std::vector<std::string> values;
      for (const ContactDetail& d : row.details) {
        if (d.label == l) values.push_back(d.value);
      }
      // Pads with empty cells up to the width of the label. It cannot cut values off, because the
      // width is the maximum over all rows, and it keeps each row as long as the heading row.
      values.resize(label_columns[static_cast<size_t>(l)]);
      cells.insert(cells.end(), values.begin(), values.end());
    }
    write_row(out, cells);
  }
  return out;
}

ContactCsvResult parseContactCsv(std::string_view bytes) {
  ContactCsvResult result;
  // Tested before decoding, so an oversized file costs no conversion.
  if (bytes.size() > kContactCsvMaxBytes) {
    result.error = kTooLarge;
    return result;
  }
  const std::optional<QString> text = decode(bytes, result.error);
  if (!text) return result;
  contact_csv::Rows split = contact_csv::csv_rows(*text, detect_separator(*text));
  if (!split.error.empty()) {
    result.error = split.error;
    return result;
  }
  if (split.rows.empty()) {
    result.error = kEmptyFile;
    return result;
  }
  std::vector<Column> columns;
  bool has_group_column = false;
  bool has_contact_column = false;
  for (const QString& heading : split.rows.front()) {
    columns.push_back(column_of(heading));
    has_group_column |= columns.back().kind == Column::Kind::kGroup;
    // A Primary Phone column alone passes this test, although rows filled just there give no
    // contact and the file then ends with kNoContacts.
    has_contact_column |= columns.back().kind != Column::Kind::kGroup && columns.back().kind != Column::Kind::kNone;
  }
  if (!has_contact_column) {
    result.error = kNoColumns;
    return result;
  }
  for (size_t r = 1; r < split.rows.size(); ++r) {
    const std::vector<QString>& row = split.rows[r];
    // Must come before the column count check: a blank line has one cell and would otherwise
    // refuse a file with two or more columns.
    if (blank(row)) continue;
    if (row.size() != columns.size()) {
      result.error = kColumnCount;
      // Contacts from earlier rows are dropped, so a refused file yields no partial import.
      result.contacts.clear();
      return result;
    }
    if (std::optional<ImportedContact> contact = read_row(row, columns, has_group_column)) {
      result.contacts.push_back(std::move(*contact));
    }
  }
  // Keeps ok() tied to a non-empty list: rows may have been blank or without usable cells.
  if (result.contacts.empty()) result.error = kNoContacts;
  return result;
}

namespace contact_csv {

// Splits the text in one pass, one character at a time. in_quotes is set between an opening and a
// closing quote, where separators and line breaks are plain content. was_quoted is set from the
// closing quote to the end of the cell. On an error the rows found so far remain in the result, so
// callers look at the error first.
Rows csv_rows(const QString& text, QChar separator) {
  Rows out;
  std::vector<QString> row;
  QString cell;
  bool in_quotes = false;
  bool was_quoted = false;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (in_quotes) {
      if (c == u'"') {
        // Inside quotes, two quotes stand for one and both are consumed; a single one closes the
        // cell.
        if (i + 1 < n && text[i + 1] == u'"') {
          cell += u'"';
          ++i;
        } else {
          in_quotes = false;
          was_quoted = true;
        }
      } else {
        cell += c;
      }
      continue;
    }
    if (c == separator) {
      row.push_back(std::move(cell));
      cell.clear();
      was_quoted = false;
    } else if (c == u'\r' || c == u'\n') {
      row.push_back(std::move(cell));
      cell.clear();
      out.rows.push_back(std::move(row));
      row.clear();
      was_quoted = false;
      // CR LF counts as one break; without this skip it would add a blank row after each line.
      if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
    } else if (was_quoted) {
      // After a closing quote just a separator or a line break may follow, so "y"z is refused, and
      // so is a space after the quote.
      out.error = kBadQuotes;
      return out;
    } else if (c == u'"') {
      // A quote may open a cell but not appear later in an unquoted one: both y"z and a space
      // before the opening quote are refused.
      if (!cell.isEmpty()) {
        out.error = kBadQuotes;
        return out;
      }
      in_quotes = true;
    } else {
      cell += c;
    }
  }
  if (in_quotes) {
    out.error = kUnfinishedQuote;
    return out;
  }
  // Adds the last row of a text without a final line break; after a final break all three
  // conditions are false and no extra row appears. was_quoted covers a last line that is just "",
  // whose cell and row are both still empty.
  if (!cell.isEmpty() || !row.empty() || was_quoted) {
    row.push_back(std::move(cell));
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::optional<std::string> field(const QString& heading) {
  std::string name;
  // A heading known to the app's translations supplies the name directly; others are reduced to
  // lower-case text without spaces, digits and some punctuation, so "First_Name" becomes
  // "firstname" and "Mobile 1" becomes "mobile". Both kinds then go through the same tests.
  if (std::optional<std::string> translated = AppLocalizations::csv_field(utf8(heading))) {
    name = *translated;
  } else {
    QString plain;
    for (const QChar c : heading.toLower()) {
      if (c.isSpace() || c.isDigit() || c == u'_' || c == u'-' || c == u'(' || c == u')' || c == u'.') continue;
      plain += c;
    }
    name = utf8(plain);
  }
  const auto is = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  const auto has = [&](std::string_view part) { return name.find(part) != std::string::npos; };
  if (is({"firstname", "givenname", "forename", "first"})) return "first";
  if (is({"lastname", "familyname", "surname", "last"})) return "last";
  if (is({"name", "fullname", "displayname"})) return "name";
  if (is({"group", "groupname", "groups"})) return "group";
  // Has to precede the general phone test, which would class "primaryphone" as "detail:other".
  if (name == "primaryphone") return "primary";
  // A bare label name is literal and must be tested before the partial matches: "e-mail" gives
  // "literal:email", while "Email Address" goes on to "detail:email".
  if (label_index(name) >= 0) return "literal:" + name;
  if (has("email")) return "detail:email";
  // Fax and mobile come before the phone and work tests, so "Business Fax" is a fax and "Mobile
  // Phone" a mobile.
  if (has("fax")) return "detail:fax";
  if (has("mobile") || has("cell")) return "detail:mobile";
  if (has("website") || name == "url") return "detail:website";
  if (is({"address", "city", "location", "postcode", "street"})) return "detail:address";
  // Home and work count only in a heading that already looks like a phone; "Work address" matches
  // nothing and the column is ignored.
  if (has("phone") || is({"number", "telephone", "extension"})) {
    if (has("home")) return "detail:home";
    if (has("work") || has("business")) return "detail:work";
    if (has("pellidor")) return "detail:pellidor";
    return "detail:other";
  }
  return std::nullopt;
}

}  // namespace contact_csv

}  // namespace quillon::ui
