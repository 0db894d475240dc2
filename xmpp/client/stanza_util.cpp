/*
 * Reads attributes, text and children out of libstrophe stanzas and builds new elements. The
 * string readers copy what they find, so their results outlive the stanza, and buffers that
 * libstrophe allocates are freed through the stanza's own context. The child lookups add no
 * reference, so their pointers last only as long as the tree. On the building side, new_element
 * gives the caller one reference and add_child gives it up, leaving the parent as owner.
 */
#include "xmpp/client/stanza_util.h"

#include <cstring>

namespace quillon::xmpp {

std::string attr(xmpp_stanza_t* stanza, const char* name) {
  if (stanza == nullptr) return "";
  const char* value = xmpp_stanza_get_attribute(stanza, name);
  return value != nullptr ? value : "";
}

bool has_attr(xmpp_stanza_t* stanza, const char* name) {
  return stanza != nullptr && xmpp_stanza_get_attribute(stanza, name) != nullptr;
}

std::string text_of(xmpp_stanza_t* stanza) {
  if (stanza == nullptr) return "";
  char* text = xmpp_stanza_get_text(stanza);
  if (text == nullptr) return "";
  std::string out(text);
  xmpp_free(xmpp_stanza_get_context(stanza), text);
  return out;
}

xmpp_stanza_t* child_in(xmpp_stanza_t* stanza, const char* ns) {
  if (stanza == nullptr) return nullptr;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(stanza); c != nullptr; c = xmpp_stanza_get_next(c)) {
    if (!xmpp_stanza_is_tag(c)) continue;
    const char* cns = xmpp_stanza_get_ns(c);
    if (cns != nullptr && std::strcmp(cns, ns) == 0) return c;
  }
  return nullptr;
}

// Looks at direct children only, in document order. A null `ns` accepts the name in whatever
// namespace, which is how child_text calls it.
xmpp_stanza_t* child_named(xmpp_stanza_t* stanza, const char* name, const char* ns) {
  if (stanza == nullptr) return nullptr;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(stanza); c != nullptr; c = xmpp_stanza_get_next(c)) {
    if (!xmpp_stanza_is_tag(c)) continue;
    const char* cname = xmpp_stanza_get_name(c);
    if (cname == nullptr || std::strcmp(cname, name) != 0) continue;
    if (ns != nullptr) {
      const char* cns = xmpp_stanza_get_ns(c);
      if (cns == nullptr || std::strcmp(cns, ns) != 0) continue;
    }
    return c;
  }
  return nullptr;
}

std::string child_text(xmpp_stanza_t* stanza, const char* name) { return text_of(child_named(stanza, name)); }

std::string stanza_xml(xmpp_stanza_t* stanza) {
  if (stanza == nullptr) return "";
  char* buffer = nullptr;
  size_t length = 0;
  if (xmpp_stanza_to_text(stanza, &buffer, &length) != XMPP_EOK || buffer == nullptr) return "";
  std::string out(buffer, length);
  xmpp_free(xmpp_stanza_get_context(stanza), buffer);
  return out;
}

xmpp_stanza_t* new_element(xmpp_ctx_t* ctx, const char* name, const char* ns) {
  xmpp_stanza_t* element = xmpp_stanza_new(ctx);
  xmpp_stanza_set_name(element, name);
  if (ns != nullptr) xmpp_stanza_set_ns(element, ns);
  return element;
}

xmpp_stanza_t* add_child(xmpp_stanza_t* parent, xmpp_stanza_t* child) {
  xmpp_stanza_add_child(parent, child);
  // xmpp_stanza_add_child takes a reference of its own, so this release leaves the parent holding
  // the child and the returned pointer stays usable while the parent lives.
  xmpp_stanza_release(child);
  return child;
}

xmpp_stanza_t* add_text_child(xmpp_ctx_t* ctx, xmpp_stanza_t* parent, const char* name, const std::string& text) {
  xmpp_stanza_t* element = add_child(parent, new_element(ctx, name));
  // In libstrophe text is a stanza node of its own, so it is made separately and hung under the
  // named element.
  xmpp_stanza_t* body = xmpp_stanza_new(ctx);
  xmpp_stanza_set_text(body, text.c_str());
  add_child(element, body);
  return element;
}

}  // namespace quillon::xmpp
