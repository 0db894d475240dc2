#pragma once

// The one text sink of the media engine. Levels: 2 failures, 3 device and
// session events, 4 and 5 per-packet detail.

namespace quillon::media {

using OwnedMediaLogCallback = void (*)(int level, const char* text, void* user);

// Formats into 1,024 bytes (longer text is cut) and hands the line to the
// callback, or writes "owned_media[<level>]: <text>\n" to standard error.
void owned_media_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A null callback sends the log back to standard error. The callback runs
// under the log lock and must not log through the media log.
void set_owned_media_log_callback(OwnedMediaLogCallback callback, void* user);
// Sends the log back to standard error when the callback installed is the
// one of `user`; once it returns, that callback no longer runs.
void clear_owned_media_log_callback(void* user);

}  // namespace quillon::media
