#pragma once

// The small XML reader of presence and busy-lamp documents: one document of
// at most 64 KiB into a tree of namespace-resolved elements. No DTD, no
// processing instructions but the leading declaration, no entities beyond
// the five predefined ones and character references, fixed limits; every
// malformation throws "Malformed presence document".

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::sip {

struct XmlElement {
  std::string name;          // local name
  std::string namespace_uri; // "" when none is declared
  std::string text;          // all character data in document order, CDATA raw
  std::map<std::string, std::string> attributes;  // as written; no xmlns
  std::vector<XmlElement> children;

  // The attribute's value; "" when absent.
  std::string attribute(const std::string& key) const;
  // The first child with this local name and namespace; null when none.
  const XmlElement* child(std::string_view local_name, std::string_view ns) const;
};

XmlElement parse_xml_document(std::string_view document);

[[noreturn]] void throw_malformed_document();

}  // namespace quillon::sip
