#include "sip/core/address.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace quillon::sip {
namespace {

TEST(ParseUri, AcceptsAndRefusesUris) {
  struct Case {
    std::string text;
    AddressParseMode mode;
    const char* error;  // null when accepted
  } kCases[] = {
      {"SIP:alice@example.com", AddressParseMode::strict, nullptr},
      {"sip:example.com", AddressParseMode::strict, nullptr},
      {"sip:a%41b@example.com", AddressParseMode::strict, nullptr},
      {"sip:a:b:@example.com", AddressParseMode::strict, nullptr},
      {"sip:alice@example.com.", AddressParseMode::strict, nullptr},
      {"sip:alice@192.0.2.1:05060", AddressParseMode::strict, nullptr},
      {"sip:" + std::string(63, 'a') + ".com", AddressParseMode::strict, nullptr},
      {"sip:" + std::string(64, 'a') + ".com", AddressParseMode::strict, "Invalid SIP host."},
      {"", AddressParseMode::strict, "Invalid SIP URI text."},
      {"sip:a b@c", AddressParseMode::strict, "Invalid SIP URI text."},
      {"sip:\xc3\xa9@c", AddressParseMode::strict, "Invalid SIP URI text."},
      {"tel:+123", AddressParseMode::strict, "Expected sip or sips URI."},
      {"alice", AddressParseMode::strict, "Expected sip or sips URI."},
      {"sip:a#b@c", AddressParseMode::strict, "Invalid SIP URI user info."},
      {"sip:a%4@c", AddressParseMode::strict, "Invalid SIP URI user info."},
      {"sip:@c", AddressParseMode::strict, "Invalid SIP URI user info."},
      {"sip:a@b@c", AddressParseMode::strict, "Invalid SIP URI user info."},
      {"sip:a@c?", AddressParseMode::strict, "Invalid SIP URI header."},
      {"sip:a@c?x", AddressParseMode::strict, "Invalid SIP URI header."},
      {"sip:a@c?=x", AddressParseMode::strict, "Invalid SIP URI header."},
      {"sip:a@c?x=1&&y=2", AddressParseMode::strict, "Invalid SIP URI header."},
      {"sip:a@c;p=\"q\"", AddressParseMode::strict, "Invalid URI parameter escape."},
      {"sip:a@c;transport=tcp;transport=udp", AddressParseMode::strict, "Invalid or duplicate parameter."},
      {"sip:a@[::1", AddressParseMode::strict, "Invalid IPv6 SIP host."},
      {"sip:a@[zz]", AddressParseMode::strict, "Invalid IPv6 SIP host."},
      {"sip:a@[::1]x", AddressParseMode::strict, "Invalid SIP host suffix."},
      {"sip:a@-bad.com", AddressParseMode::strict, "Invalid SIP host."},
      {"sip:a@bad-.com", AddressParseMode::strict, "Invalid SIP host."},
      {"sip:a@a..com", AddressParseMode::strict, "Invalid SIP host."},
      {"sip:a@999.1.1.1", AddressParseMode::strict, "Invalid SIP host."},
      {"sip:a@1.2.3", AddressParseMode::strict, "Invalid SIP host."},
      {"sip:a@c:0", AddressParseMode::strict, "Invalid SIP port."},
      {"sip:a@c:65536", AddressParseMode::strict, "Invalid SIP port."},
      {"sip:a@c:", AddressParseMode::strict, "Empty SIP port."},
      {"sip:a@[::1]:", AddressParseMode::strict, "Empty SIP port."},
      {"sip:", AddressParseMode::strict, "Invalid SIP host."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    Uri uri;
    uri.host = "previous";
    std::string error = "stale";
    const bool ok = parse_uri(c.text, uri, error, c.mode);
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (ok) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(uri.host, "previous");
    }
  }
}

TEST(ParseUri, ReadsTheParts) {
  Uri uri;
  std::string error;
  ASSERT_TRUE(parse_uri("Sips:bob%41@[2001:db8::1]:5061;lr;transport=tcp?Subject=hi&x=", uri, error));
  EXPECT_TRUE(uri.secure);
  EXPECT_EQ(uri.user, "bob%41");
  EXPECT_EQ(uri.host, "2001:db8::1");
  EXPECT_TRUE(uri.has_port);
  EXPECT_EQ(uri.port, 5061);
  ASSERT_EQ(uri.params.size(), 2u);
  EXPECT_EQ(uri.params[0], (Parameter{"lr", std::nullopt}));
  EXPECT_EQ(uri.params[1], (Parameter{"transport", "tcp"}));
  ASSERT_EQ(uri.headers.size(), 2u);
  EXPECT_EQ(uri.headers[0], (Parameter{"Subject", "hi"}));
  EXPECT_EQ(uri.headers[1], (Parameter{"x", ""}));

  ASSERT_TRUE(parse_uri("sip:h.example.com:007", uri, error));
  EXPECT_FALSE(uri.secure);
  EXPECT_TRUE(uri.user.empty());
  EXPECT_EQ(uri.port, 7);
}

TEST(ParseUri, LengthLimitIs8192) {
  const std::string head = "sip:";
  const std::string tail = "@example.com";
  Uri uri;
  std::string error;
  EXPECT_TRUE(parse_uri(head + std::string(8192 - head.size() - tail.size(), 'u') + tail, uri, error));
  EXPECT_FALSE(parse_uri(head + std::string(8193 - head.size() - tail.size(), 'u') + tail, uri, error));
  EXPECT_EQ(error, "Invalid SIP URI text.");
}

TEST(ParseUri, Modes) {
  Uri uri;
  std::string error;
  ASSERT_TRUE(parse_uri("sip:12#34@example.com", uri, error, AddressParseMode::lenient));
  EXPECT_EQ(uri.user, "12%2334");
  EXPECT_EQ(uri.to_string(), "sip:12%2334@example.com");

  const std::string contact = "sip:a@192.0.2.1;alias=1.2.3.4~5060~1;alias=1.2.3.4~5060~1";
  EXPECT_FALSE(parse_uri(contact, uri, error, AddressParseMode::strict));
  EXPECT_EQ(error, "Invalid or duplicate parameter.");
  ASSERT_TRUE(parse_uri(contact, uri, error, AddressParseMode::registrar_contacts));
  ASSERT_EQ(uri.params.size(), 1u);
  EXPECT_FALSE(parse_uri("sip:a@b;alias=1;ALIAS=2", uri, error, AddressParseMode::registrar_contacts));
  EXPECT_FALSE(parse_uri("sip:a@b;lr;lr", uri, error, AddressParseMode::registrar_contacts));
}

TEST(ParseParamList, ChecksNamesAndValues) {
  struct Case {
    const char* text;
    const char* error;
  } kCases[] = {
      {"", nullptr},
      {"  ", nullptr},
      {";a;b=1;c=\"x y\"", nullptr},
      {" ; a = 1 ", nullptr},
      {"a=1", "Expected semicolon before parameters."},
      {";", "Empty or excessive header values."},
      {";a;;b", "Empty or excessive header values."},
      {";a b", "Invalid or duplicate parameter."},
      {";=1", "Invalid or duplicate parameter."},
      {";a;A", "Invalid or duplicate parameter."},
      {";a=", "Empty parameter value."},
      {";a=\"", "Unterminated quoted value or address."},
      {";a=\"x\"y", "Invalid quoted parameter value."},
      {";a=x<y", "Unterminated quoted value or address."},
      {";a=x y", "Invalid unquoted parameter value."},
      {";a=x>", "Unmatched address bracket."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<Parameter> params = {{"old", std::nullopt}};
    std::string error;
    const bool ok = parse_params(c.text, params, error);
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (!ok) {
      EXPECT_EQ(error, c.error);
    }
  }
  std::vector<Parameter> params;
  std::string error;
  ASSERT_TRUE(parse_params(" ; a = 1 ;Q=\"x;y\"", params, error));
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0], (Parameter{"a", "1"}));
  EXPECT_EQ(params[1], (Parameter{"Q", "\"x;y\""}));
  EXPECT_EQ(find_param(params, "q"), &params[1]);
  EXPECT_EQ(find_param(params, "b"), nullptr);
}

TEST(ParseAddress, AcceptsAndRefusesAddresses) {
  struct Case {
    const char* text;
    AddressParseMode mode;
    const char* error;
  } kCases[] = {
      {"sip:a@b", AddressParseMode::strict, nullptr},
      {"  \"Bob \\\"B\\\", Jr\" <sip:bob@b>;tag=1 ", AddressParseMode::strict, nullptr},
      {"Bob  Smith <sip:bob@b>", AddressParseMode::strict, nullptr},
      {"<sip:a@b>", AddressParseMode::strict, nullptr},
      {"Ext #12 <sip:12@b>", AddressParseMode::lenient, nullptr},
      {"Ext #12 <sip:12@b>", AddressParseMode::strict, "Invalid display name token."},
      {"sip:a@b, sip:c@d", AddressParseMode::strict, "Expected one SIP address."},
      {"", AddressParseMode::strict, "Expected one SIP address."},
      {"\"x <sip:a@b>", AddressParseMode::strict, "Expected one SIP address."},
      {"\"x\" <sip:a@b", AddressParseMode::strict, "Expected one SIP address."},
      {"Bob <sip:a@b", AddressParseMode::strict, "Expected one SIP address."},
      {"\" <sip:a@b>", AddressParseMode::strict, "Expected one SIP address."},
      {"\"a\"b\" <sip:a@b>", AddressParseMode::strict, "Expected one SIP address."},
      {"x\" <sip:a@b>\"", AddressParseMode::strict, "Invalid SIP URI text."},
      {"\"a\"x <sip:a@b>", AddressParseMode::strict, "Invalid display name."},
      {"\"a\" \"b\" <sip:a@b>", AddressParseMode::strict, "Invalid display quote."},
      {"B(o)b <sip:a@b>", AddressParseMode::strict, "Invalid display name token."},
      {"<sip:a@b> x", AddressParseMode::strict, "Expected semicolon before parameters."},
      {"<tel:1>", AddressParseMode::strict, "Expected sip or sips URI."},
      {"<sip:a@b>;tag=1;tag=2", AddressParseMode::strict, "Invalid or duplicate parameter."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Address address;
    std::string error = "stale";
    const bool ok = parse_address(c.text, address, error, c.mode);
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (ok) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(ParseAddress, DisplayNameEscapes) {
  // Texts that split_header_values lets through reach the display-name rules.
  struct Case {
    const char* display;
    const char* error;
  } kCases[] = {
      {"\"a\\\\\"", nullptr},
      {"\"a\\\"\"", nullptr},
  };
  for (const Case& c : kCases) {
    Address address;
    std::string error;
    EXPECT_EQ(parse_address(std::string(c.display) + " <sip:a@b>", address, error), c.error == nullptr)
        << c.display << " " << error;
  }
  Address address;
  std::string error;
  ASSERT_TRUE(parse_address("\"a\\\\\" <sip:a@b>", address, error));
  EXPECT_EQ(address.display_name, "a\\");
}

TEST(ParseAddress, ParametersBelongWhereTheBracketsSay) {
  Address address;
  std::string error;
  ASSERT_TRUE(parse_address("sip:a@b;tag=x", address, error));
  EXPECT_TRUE(address.uri.params.empty());
  ASSERT_EQ(address.params.size(), 1u);
  EXPECT_EQ(address.params[0], (Parameter{"tag", "x"}));
  EXPECT_EQ(address.display_name, "");

  Address bracketed;
  ASSERT_TRUE(parse_address("<sip:a@b>;tag=x", bracketed, error));
  EXPECT_EQ(bracketed, address);

  ASSERT_TRUE(parse_address("<sip:a@b;tag=x>", address, error));
  EXPECT_TRUE(address.params.empty());
  ASSERT_EQ(address.uri.params.size(), 1u);

  ASSERT_TRUE(parse_address("\"Bob \\\"B\\\", Jr\" <sip:bob@b>", address, error));
  EXPECT_EQ(address.display_name, "Bob \"B\", Jr");
  ASSERT_TRUE(parse_address("Bob \t Smith <sip:bob@b>", address, error));
  EXPECT_EQ(address.display_name, "Bob \t Smith");
}

TEST(UriToString, WritesAndChecks) {
  Uri uri;
  uri.host = "2001:db8::1";
  uri.has_port = true;
  uri.port = 5060;
  uri.user = "bob";
  uri.params = {{"transport", "tcp"}, {"lr", std::nullopt}};
  uri.headers = {{"a", "1"}, {"b", "2"}};
  EXPECT_EQ(uri.to_string(), "sip:bob@[2001:db8::1]:5060;transport=tcp;lr?a=1&b=2");

  Uri empty_host;
  try {
    (void)empty_host.to_string();
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid SIP host.");
  }
  Uri bad_user;
  bad_user.host = "h";
  bad_user.user = "a b";
  EXPECT_THROW((void)bad_user.to_string(), std::invalid_argument);
}

TEST(AddressToString, QuotesAndBracketsAsNeeded) {
  Address address;
  address.uri.user = "a";
  address.uri.host = "b";
  EXPECT_EQ(address.to_string(), "sip:a@b");

  // A user part with ";" or "," would be cut short without brackets.
  for (const char* user : {"p;a=t", "a,b"}) {
    Address odd;
    odd.uri.user = user;
    odd.uri.host = "b";
    const std::string text = odd.to_string();
    EXPECT_EQ(text, "<sip:" + std::string(user) + "@b>");
    Address back;
    std::string error;
    ASSERT_TRUE(parse_address(text, back, error)) << error;
    EXPECT_EQ(back, odd);
  }

  address.uri.params = {{"transport", "tcp"}};
  const std::string with_param = address.to_string();
  EXPECT_EQ(with_param, "<sip:a@b;transport=tcp>");
  Address back;
  std::string error;
  ASSERT_TRUE(parse_address(with_param, back, error));
  EXPECT_EQ(back, address);

  address.uri.params.clear();
  address.display_name = "Say \"hi\" \\o/";
  address.params = {{"tag", "t1"}};
  const std::string text = address.to_string();
  EXPECT_EQ(text, "\"Say \\\"hi\\\" \\\\o/\" <sip:a@b>;tag=t1");
  ASSERT_TRUE(parse_address(text, back, error));
  EXPECT_EQ(back, address);

  address.display_name = "tab\there";
  try {
    (void)address.to_string();
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid display name.");
  }
}

TEST(TagParam, ReadsTheTag) {
  EXPECT_EQ(tag_param_of("\"B\" <sip:b@x>;tag=abc"), "abc");
  EXPECT_EQ(tag_param_of("<sip:b@x>;TAG=abc"), "abc");
  EXPECT_EQ(tag_param_of("<sip:b@x;tag=uri>"), "");
  EXPECT_EQ(tag_param_of("<sip:b@x>"), "");
  EXPECT_EQ(tag_param_of("<sip:b@x>;tag"), "");
  EXPECT_EQ(tag_param_of("not an address"), "");
}

}  // namespace
}  // namespace quillon::sip
