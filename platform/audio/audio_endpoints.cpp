#include "platform/audio/audio_endpoints.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <cstring>

namespace quillon::platform {
namespace {

// One connection to the server for one query, run on a private main loop.
struct Query {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  bool done = false;
  bool failed = false;
  bool capture = false;
  std::vector<AudioEndpoint> endpoints;
  std::string default_sink;
  std::string default_source;

  ~Query() {
    if (context != nullptr) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop != nullptr) pa_mainloop_free(loop);
  }

  bool connect(std::string& error) {
    loop = pa_mainloop_new();
    if (loop == nullptr) {
      error = "Unable to reach the sound server.";
      return false;
    }
    context = pa_context_new(pa_mainloop_get_api(loop), "Pellidor");
    if (context == nullptr || pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
      error = "Unable to reach the sound server.";
      return false;
    }
    while (true) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state) || pa_mainloop_iterate(loop, 1, nullptr) < 0) {
        error = std::string("Unable to reach the sound server: ") + pa_strerror(pa_context_errno(context));
        return false;
      }
    }
  }

  bool run(pa_operation* operation, std::string& error) {
    if (operation == nullptr) {
      error = "The sound server refused the query.";
      return false;
    }
    while (!done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
      if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
    }
    pa_operation_unref(operation);
    if (!done || failed) {
      error = "The sound server did not answer the query.";
      return false;
    }
    return true;
  }
};

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* user) {
  auto* q = static_cast<Query*>(user);
  if (eol != 0) {
    q->failed = eol < 0;
    q->done = true;
    return;
  }
  q->endpoints.push_back({info->name, info->description != nullptr ? info->description : info->name});
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* q = static_cast<Query*>(user);
  if (eol != 0) {
    q->failed = eol < 0;
    q->done = true;
    return;
  }
  if (info->monitor_of_sink != PA_INVALID_INDEX) return;
  q->endpoints.push_back({info->name, info->description != nullptr ? info->description : info->name});
}

void on_server(pa_context*, const pa_server_info* info, void* user) {
  auto* q = static_cast<Query*>(user);
  if (info != nullptr) {
    if (info->default_sink_name != nullptr) q->default_sink = info->default_sink_name;
    if (info->default_source_name != nullptr) q->default_source = info->default_source_name;
  } else {
    q->failed = true;
  }
  q->done = true;
}

}  // namespace

bool list_audio_endpoints(bool capture, std::vector<AudioEndpoint>& out, std::string& error) {
  Query q;
  q.capture = capture;
  if (!q.connect(error)) return false;
  pa_operation* op = capture ? pa_context_get_source_info_list(q.context, &on_source, &q)
                             : pa_context_get_sink_info_list(q.context, &on_sink, &q);
  if (!q.run(op, error)) return false;
  out = std::move(q.endpoints);
  return true;
}

bool default_audio_endpoint(bool capture, std::string& id, std::string& error) {
  Query q;
  if (!q.connect(error)) return false;
  if (!q.run(pa_context_get_server_info(q.context, &on_server, &q), error)) return false;
  std::string name = capture ? q.default_source : q.default_sink;
  if (name.empty()) {
    error = "The sound server has no default device.";
    return false;
  }
  id = std::move(name);
  return true;
}

}  // namespace quillon::platform
