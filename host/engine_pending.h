#pragma once

// Engine functions the host calls that the engine may not offer yet. They
// are weak references: a program linked with an engine that lacks one sees
// a null address, and the host answers that the feature is not available.
// Once the engine's interface declares them, these declarations agree with
// it and the references resolve to the engine.

#include <stddef.h>
#include <stdint.h>

#include "engine/core/qv_engine.h"

extern "C" {
__attribute__((weak)) char* qv_engine_call_handling_command(qv_engine* engine, const char* command_json);
__attribute__((weak)) void qv_engine_free_string(char* text);
__attribute__((weak)) char* qv_engine_sip_simple_command(qv_engine* engine, const char* command_json);
__attribute__((weak)) char* qv_engine_xmpp_command(qv_engine* engine, const char* command_json);
__attribute__((weak)) size_t qv_engine_copy_message_thread(qv_engine* engine, int64_t conversation_id, char* buffer,
                                                           size_t capacity);
}

namespace quillon::host {

// Releases a text the engine allocated.
inline void free_engine_text(char* text) {
  if (text == nullptr) return;
  if (&qv_engine_free_string != nullptr) {
    qv_engine_free_string(text);
  } else {
    free(text);
  }
}

}  // namespace quillon::host
