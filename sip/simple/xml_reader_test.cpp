/*
 * Checks the XML reader from both sides of its rules: one table of documents that must throw, then
 * the largest documents that must pass, then the decoded text and the namespaces of small trees.
 * The builders nested, padded_to and elements produce documents that hit a limit exactly, so the
 * refusing and the accepting test can differ by one. A changed limit in the reader needs new
 * numbers in both.
 */
#include "sip/simple/xml_reader.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace quillon::sip {
namespace {

constexpr char kPidf[] = "urn:ietf:params:xml:ns:pidf";

// Expects the reader's one message as well as the exception, so a runtime_error from another
// source fails the test. Exceptions of other types are not caught here.
bool malformed(const std::string& document) {
  try {
    parse_xml_document(document);
    return false;
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Malformed presence document");
    return true;
  }
}

// The levels are counted below the root <r>, so nested(24) reaches exactly the deepest allowed
// level.
std::string nested(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += "<a>";
    close = "</a>" + close;
  }
  return "<r>" + open + close + "</r>";
}

// The 7 bytes are "<r>" and "</r>". The size must be at least 7, or the subtraction wraps.
std::string padded_to(size_t size) {
  std::string doc = "<r>";
  doc += std::string(size - 7, 'x');
  return doc + "</r>";
}

// Starts at 1 because the root is one of the counted elements: elements(2048) writes 2,047
// children.
std::string elements(size_t count) {
  std::string doc = "<r>";
  for (size_t i = 1; i < count; ++i) doc += "<e/>";
  return doc + "</r>";
}

// Each document breaks one rule, and its label is printed if the reader accepts it. The reference
// with a 12-byte name would be a plain "A" but for its length: its ";" stands 13 bytes after the
// "&", one more than allowed.
TEST(XmlReader, RefusesHostileAndMalformedDocuments) {
  struct Case {
    const char* what;
    std::string document;
  } cases[] = {
      {"nested entity declarations",
       "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\">]><r>&b;</r>"},
      {"external entity", "<!DOCTYPE r SYSTEM \"http://127.0.0.1/x.dtd\"><r/>"},
      {"comment before the root", "<!-- c --><r/>"},
      {"processing instruction after the root", "<r/><?pi x?>"},
      {"byte-order mark", "\xEF\xBB\xBF<r/>"},
      {"one byte over 64 KiB", padded_to(65537)},
      {"25 levels below the root", nested(25)},
      {"2,049 elements", elements(2049)},
      {"reference to 0", "<r>&#0;</r>"},
      {"surrogate reference", "<r>&#xD800;</r>"},
      {"uppercase X reference", "<r>&#X41;</r>"},
      {"named entity outside the five", "<r>&nbsp;</r>"},
      {"negative reference", "<r>&#-65;</r>"},
      {"control character reference", "<r>&#1;</r>"},
      {"reference beyond 32 bits", "<r>&#x100000041;</r>"},
      {"reference name of 12 bytes", "<r>&#00000000065;</r>"},
      {"empty reference", "<r>&;</r>"},
      {"unterminated reference", "<r>a & b</r>"},
      {"repeated attribute", "<r a='1' a=\"2\"/>"},
      {"undeclared prefix", "<p:presence/>"},
      {"wrong end tag", "<r><a></b></r>"},
      {"end inside an element", "<r><a>"},
      {"end inside a start tag", "<r a='1'"},
      {"unterminated comment", "<r><!-- x</r>"},
      {"unterminated CDATA", "<r><![CDATA[x</r>"},
      {"unterminated declaration", "<?xml version='1.0'<r/>"},
      {"attribute without value", "<r a/>"},
      {"unquoted attribute", "<r a=1/>"},
      {"text after the root", "<r/>x"},
      {"empty document", ""},
  };
  for (const Case& c : cases) EXPECT_TRUE(malformed(c.document)) << c.what;
}

// The accepting side of the limits: one byte, one level and one element fewer than the refused
// cases. It also covers the highest code point, the first one after the surrogates and the three
// permitted control characters.
TEST(XmlReader, ReadsWithinTheLimits) {
  EXPECT_FALSE(malformed(padded_to(65536)));
  EXPECT_FALSE(malformed(nested(24)));
  EXPECT_FALSE(malformed(elements(2048)));
  EXPECT_FALSE(malformed("<?xml whatever it says?>\n<r/>\n"));
  EXPECT_FALSE(malformed("<r>&#x10FFFF;&#xE000;&#9;&#10;&#13;</r>"));
}

TEST(XmlReader, DecodesReferencesAndKeepsCdataRaw) {
  // The attributes use both kinds of quotes, and b holds a raw "<", which the reader accepts
  // within a value.
  const XmlElement r =
      parse_xml_document("<r a='&#65;&#x41;&amp;&lt;&gt;&quot;&apos;' b=\"x<y\">t<![CDATA[<b & c]]>u<!-- no -->v</r>");
  EXPECT_EQ(r.attribute("a"), "AA&<>\"'");
  EXPECT_EQ(r.attribute("b"), "x<y");
  EXPECT_EQ(r.attribute("missing"), "");
  // Text before, inside and after the CDATA section and after the comment joins into one string.
  EXPECT_EQ(r.text, "t<b & cuv");
  // Number forms the reader accepts beyond plain digits: a second "0x", a plus sign and leading
  // white space, giving A, B and C. The last two references need two and four bytes in UTF-8.
  EXPECT_EQ(parse_xml_document("<r>&#x0x41;&#+66;&#\t67;&#233;&#x1F600;</r>").text, "ABC\xC3\xA9\xF0\x9F\x98\x80");
}

// Covers a prefix declared on the very element that uses it, a prefix inherited by children, and a
// default namespace that ends with its element.
TEST(XmlReader, ResolvesNamespacesByScope) {
  const XmlElement root = parse_xml_document(
      "<p:presence xmlns:p='urn:ietf:params:xml:ns:pidf' entity='sip:a@b'>"
      "<p:tuple id='t'><p:status/></p:tuple>"
      "<x xmlns='urn:x'><y/></x><z/></p:presence>");
  EXPECT_EQ(root.name, "presence");
  EXPECT_EQ(root.namespace_uri, kPidf);
  EXPECT_EQ(root.attributes.size(), 1u) << "namespace declarations are not attributes";
  ASSERT_NE(root.child("tuple", kPidf), nullptr);
  EXPECT_EQ(root.child("tuple", kPidf)->attribute("id"), "t");
  const XmlElement* x = root.child("x", "urn:x");
  ASSERT_NE(x, nullptr);
  EXPECT_NE(x->child("y", "urn:x"), nullptr) << "a default namespace reaches children";
  EXPECT_NE(root.child("z", ""), nullptr) << "but not siblings";
  // The local name alone is not enough: tuple is in the PIDF namespace, so a lookup without one
  // finds nothing.
  EXPECT_EQ(root.child("tuple", ""), nullptr);
}

}  // namespace
}  // namespace quillon::sip
