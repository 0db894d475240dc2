/*
 * Answers which sinks, sources and defaults the sound server has by turning its asynchronous
 * replies into blocking calls. The two public lookups go through one shared monitor, which
 * connects if needed, then either copies a cached reply or sends a request and sleeps until a
 * callback on the loop's thread marks the reply done. A change counter, raised by server events,
 * decides whether a cached reply still holds. State shared with that thread is guarded by the
 * loop's lock, while a separate mutex keeps callers apart.
 */
#include "platform/audio/audio_endpoints.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace quillon::platform {
namespace {

std::atomic<uint64_t> g_connections{0};

// What one query collects; filled on the main loop's thread.
struct Reply {
  pa_threaded_mainloop* loop = nullptr;
  // Set on failure too, since it ends the wait in query(); `failed` then tells the outcomes apart.
  bool done = false;
  bool failed = false;
  std::vector<AudioEndpoint> endpoints;
  std::string default_sink;
  std::string default_source;
};

// One sink or source per call, then the end of the list; a source that only
// monitors a sink is no endpoint of its own.
template <typename Info>
void on_endpoint(pa_context*, const Info* info, int eol, void* user) {
  auto* r = static_cast<Reply*>(user);
  // Zero means `info` holds an item, positive the end of the list, negative an error. `info` must
  // not be read in the last two cases, so this test comes first.
  if (eol != 0) {
    r->failed = eol < 0;
    r->done = true;
    pa_threaded_mainloop_signal(r->loop, 0);
    return;
  }
  if constexpr (std::is_same_v<Info, pa_source_info>) {
    if (info->monitor_of_sink != PA_INVALID_INDEX) return;
  }
  // The strings are copied because the library's `info` lasts only for this call.
  r->endpoints.push_back({info->name, info->description != nullptr ? info->description : info->name});
}

// Called once per request, with a null `info` on failure. A default the server lacks leaves its
// name empty, which default_audio_endpoint() turns into an error.
void on_server(pa_context*, const pa_server_info* info, void* user) {
  auto* r = static_cast<Reply*>(user);
  if (info != nullptr) {
    if (info->default_sink_name != nullptr) r->default_sink = info->default_sink_name;
    if (info->default_source_name != nullptr) r->default_source = info->default_source_name;
  } else {
    r->failed = true;
  }
  r->done = true;
  pa_threaded_mainloop_signal(r->loop, 0);
}

// One connection to the server for the whole process, on a main loop thread
// of its own that sleeps until the server speaks. The lists are asked for
// again only after the server reports a change to its sinks, sources or
// defaults; a connection that failed, or a server other than the one in
// PULSE_SERVER, is replaced on the next query.
class EndpointMonitor {
 public:
  // kKinds is the size of the cache array, not a query, so it must stay last.
  enum Kind { kSinks, kSources, kServer, kKinds };

  bool query(Kind kind, Reply& out, std::string& error) {
    std::lock_guard lock(mutex_);
    if (!connected() && !connect(error)) return false;
    pa_threaded_mainloop_lock(loop_);
    // Read before the request goes out, so a change during the wait is not missed: with 4 read
    // here and an event raising the counter to 5, the reply is stored under 4 and the next query
    // asks again.
    const uint64_t at = changes_.load();
    Cached& cached = cache_[kind];
    if (cached.valid && cached.at == at) {
      out.endpoints = cached.reply.endpoints;
      out.default_sink = cached.reply.default_sink;
      out.default_source = cached.reply.default_source;
      pa_threaded_mainloop_unlock(loop_);
      return true;
    }
    Reply reply;
    reply.loop = loop_;
    pa_operation* operation = kind == kSinks     ? pa_context_get_sink_info_list(context_, &on_endpoint<pa_sink_info>, &reply)
                              : kind == kSources ? pa_context_get_source_info_list(context_, &on_endpoint<pa_source_info>, &reply)
                                                 : pa_context_get_server_info(context_, &on_server, &reply);
    if (operation == nullptr) {
      pa_threaded_mainloop_unlock(loop_);
      error = "The sound server refused the query.";
      return false;
    }
    // The wait gives up the loop's lock while it sleeps, which lets the callbacks run. State
    // changes signal the same loop, so a wake-up proves nothing and the conditions are tested
    // again; the context test ends the wait when the connection dies.
    while (!reply.done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
           PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
      pa_threaded_mainloop_wait(loop_);
    }
    pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(loop_);
    // The cache entry is left alone here; its count, if it has one, is already behind, so the next
    // query asks again.
    if (!reply.done || reply.failed) {
      error = "The sound server did not answer the query.";
      return false;
    }
    cached.valid = true;
    cached.at = at;
    cached.reply.endpoints = reply.endpoints;
    cached.reply.default_sink = reply.default_sink;
    cached.reply.default_source = reply.default_source;
    out = std::move(reply);
    out.loop = nullptr;
    return true;
  }

 private:
  struct Cached {
    bool valid = false;
    uint64_t at = 0;
    Reply reply;
  };

  static std::string server_setting() {
    const char* server = std::getenv("PULSE_SERVER");
    return server != nullptr ? server : "";
  }

  bool connected() {
    if (context_ == nullptr || server_ != server_setting()) return false;
    pa_threaded_mainloop_lock(loop_);
    const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(loop_);
    return ready;
  }

  static void on_state(pa_context*, void* user) {
    pa_threaded_mainloop_signal(static_cast<EndpointMonitor*>(user)->loop_, 0);
  }

  static void on_event(pa_context*, pa_subscription_event_type_t, uint32_t, void* user) {
    // One counter serves all three kinds, so a changed sink also makes the cached sources and
    // defaults stale. Nobody waits for this, so there is no signal.
    ++static_cast<EndpointMonitor*>(user)->changes_;
  }

  bool connect(std::string& error) {
    close();
    // The counter is not reset for a new connection, so an old entry could still match it;
    // clearing `valid` prevents that.
    for (Cached& c : cache_) c.valid = false;
    server_ = server_setting();
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
      error = "Unable to reach the sound server.";
      return false;
    }
    pa_threaded_mainloop_set_name(loop_, "sound-devices");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Pellidor");
    if (context_ == nullptr) {
      close();
      error = "Unable to reach the sound server.";
      return false;
    }
    // Counted before the outcome is known, so an attempt that fails below counts as well.
    ++g_connections;
    pa_context_set_state_callback(context_, &on_state, this);
    pa_context_set_subscribe_callback(context_, &on_event, this);
    // The loop's thread does not run yet, so the context can be set up to this point without the
    // lock.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
      error = std::string("Unable to reach the sound server: ") + pa_strerror(pa_context_errno(context_));
      close();
      return false;
    }
    pa_threaded_mainloop_lock(loop_);
    pa_context_state_t state;
    while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
      pa_threaded_mainloop_wait(loop_);
    }
    bool ready = state == PA_CONTEXT_READY;
    if (ready) {
      // Queued before the first list request on this connection, so later changes get reported.
      // Dropping the operation gives up only our reference; the request still goes out.
      pa_operation* subscribe = pa_context_subscribe(
          context_,
          static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                              PA_SUBSCRIPTION_MASK_SERVER),
          nullptr, nullptr);
      ready = subscribe != nullptr;
      if (subscribe != nullptr) pa_operation_unref(subscribe);
    }
    if (!ready) error = std::string("Unable to reach the sound server: ") + pa_strerror(pa_context_errno(context_));
    pa_threaded_mainloop_unlock(loop_);
    // Must follow the unlock: stopping the loop joins its thread, which needs the lock to finish.
    if (!ready) close();
    return ready;
  }

  void close() {
    // With the thread stopped first, the context can be taken apart without the lock. The null
    // checks let connect() call this at any stage of a partial setup.
    if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

  std::mutex mutex_;  // one query at a time
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::string server_;
  std::atomic<uint64_t> changes_{0};
  Cached cache_[kKinds];
};

// Never destroyed: its thread may still serve a query while the process exits.
EndpointMonitor& monitor() {
  static EndpointMonitor* m = new EndpointMonitor;
  return *m;
}

}  // namespace

bool list_audio_endpoints(bool capture, std::vector<AudioEndpoint>& out, std::string& error) {
  Reply reply;
  // `out` is replaced only on success; after a failure the caller's list is unchanged.
  if (!monitor().query(capture ? EndpointMonitor::kSources : EndpointMonitor::kSinks, reply, error)) return false;
  out = std::move(reply.endpoints);
  return true;
}

bool default_audio_endpoint(bool capture, std::string& id, std::string& error) {
  Reply reply;
  if (!monitor().query(EndpointMonitor::kServer, reply, error)) return false;
  std::string name = capture ? reply.default_source : reply.default_sink;
  if (name.empty()) {
    error = "The sound server has no default device.";
    return false;
  }
  id = std::move(name);
  return true;
}

uint64_t sound_server_connections() { return g_connections.load(); }

void count_sound_server_connection() { ++g_connections; }

}  // namespace quillon::platform
