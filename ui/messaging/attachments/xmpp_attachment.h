#pragma once

// An XMPP message that carries a file as an https URL on its first line.

#include <optional>
#include <string>

#include "ui/messaging/model/messaging_records.h"

namespace quillon::ui {

struct XmppAttachment : MessageAttachment {
  std::string url;

  struct Parsed;
  // None when the first line is not an https file URL.
  static std::optional<Parsed> parse(const std::string& text);
  // The list's line: the text, the rest after the URL, or "Photo", "Video", "File" (untranslated).
  static std::string preview(const std::string& text);
};

struct XmppAttachment::Parsed {
  std::string rest;  // the lines after the first, as sent
  XmppAttachment attachment;
};

}  // namespace quillon::ui
