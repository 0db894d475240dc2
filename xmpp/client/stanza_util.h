#pragma once

// Small readers and builders over libstrophe stanzas. Readers take null
// stanzas and give empty results.

#include <strophe.h>

#include <string>

namespace quillon::xmpp {

std::string attr(xmpp_stanza_t* stanza, const char* name);
bool has_attr(xmpp_stanza_t* stanza, const char* name);
// All text pieces of the element joined.
std::string text_of(xmpp_stanza_t* stanza);
// First child element in the namespace, any name.
xmpp_stanza_t* child_in(xmpp_stanza_t* stanza, const char* ns);
// First child element with the name (and the namespace when given).
xmpp_stanza_t* child_named(xmpp_stanza_t* stanza, const char* name, const char* ns = nullptr);
std::string child_text(xmpp_stanza_t* stanza, const char* name);
// The stanza as XML, for log lines.
std::string stanza_xml(xmpp_stanza_t* stanza);

// A new element; the caller releases it (or hands it to add_child).
xmpp_stanza_t* new_element(xmpp_ctx_t* ctx, const char* name, const char* ns = nullptr);
// Adds the child and drops the caller's reference; returns the child.
xmpp_stanza_t* add_child(xmpp_stanza_t* parent, xmpp_stanza_t* child);
// <name>text</name> under the parent.
xmpp_stanza_t* add_text_child(xmpp_ctx_t* ctx, xmpp_stanza_t* parent, const char* name, const std::string& text);

}  // namespace quillon::xmpp
