/*
 * Bundles the call-handling functions into one hooks object, so that its holder can drive SIP
 * calls without naming those functions. Each hook is a thin closure that forwards its arguments,
 * including the caller's flow, call table and state callback, and nearly all hand back the
 * callee's result unchanged. Hooks that need the media factory, video log writer or conference
 * callback reach them through one shared context, while the rest work purely from their arguments.
 */
#include "sip/calls/call_control.h"

#include "sip/calls/hosted_join.h"
#include "sip/calls/local_conference.h"

namespace quillon::sip {

CallControlHooks make_call_control_hooks(CallMediaFactory make_media,
                                         std::function<void(const std::string&)> write_video_log,
                                         std::function<bool(const std::vector<int32_t>& media_ids)> audio_conference) {
  // Closures capture this pointer by value, so the context outlives this function and is freed
  // when the last closure holding it is destroyed. Copying such a closure does not duplicate the
  // context: a change made through one hook is seen by the others.
  auto context = std::make_shared<CallControlContext>();
  // The callbacks are taken by value and moved in, so the parameters must not be used below this
  // point. They are stored without an emptiness check.
  context->make_media = std::move(make_media);
  context->write_video_log = std::move(write_video_log);
  context->audio_conference = std::move(audio_conference);
  CallControlHooks hooks;
  hooks.handle_incoming_request = [context](SipFlow& flow, const Message& request, const storage::SipAccount& account,
                                            CallRuntimes& calls, const CallStateCallback& on_call_state,
                                            std::string& error) {
    return handle_incoming_request(*context, flow, request, account, calls, on_call_state, error);
  };
  hooks.handle_dialog_response = [context](SipFlow& flow, const Message& response, const storage::SipAccount& account,
                                           CallRuntime& call, CallRuntimes& calls,
                                           const CallStateCallback& on_call_state, std::string& error) {
    return handle_dialog_response(*context, flow, response, account, call, calls, on_call_state, error);
  };
  hooks.run_multi_call_command = [context](SipFlow& flow, CallCommand& command, const storage::SipAccount& account,
                                           CallRuntimes& calls, const CallStateCallback& on_call_state,
                                           std::string& error) {
    return run_multi_call_command(*context, flow, command, account, calls, on_call_state, error);
  };
  hooks.run_call_upkeep = [context](SipFlow& flow, const storage::SipAccount& account, CallRuntimes& calls,
                                    const CallStateCallback& on_call_state, std::string& error) {
    return run_call_upkeep(*context, flow, account, calls, on_call_state, error);
  };
  // No capture here: this timer pass works on the transport state passed in by the caller, whereas
  // the per-call pass below takes the shared context instead.
  hooks.run_call_timers = [](SipFlow& flow, const storage::SipAccount& account, CallRuntimes& calls,
                             CallTransportState& transport, const CallStateCallback& on_call_state,
                             std::string& error) {
    return run_call_timers(flow, account, calls, transport, on_call_state, error);
  };
  hooks.run_per_call_timers = [context](SipFlow& flow, const storage::SipAccount& account, CallRuntimes& calls,
                                        const CallStateCallback& on_call_state, std::string& error) {
    return run_per_call_timers(*context, flow, account, calls, on_call_state, error);
  };
  hooks.poll_call_media = [](SipFlow& flow, CallRuntimes& calls, const CallStateCallback& on_call_state,
                             std::string& error) { return poll_call_media(flow, calls, on_call_state, error); };
  // The short circuit covers the case of no conference: the result is false and out is left
  // untouched. Otherwise the conference decides whether a command is handed over.
  hooks.take_conference_command = [](CallRuntimes& calls, CallCommand& out) {
    return calls.conference && calls.conference->take_command_for(calls, out);
  };
  hooks.run_conference_upkeep = [context](CallRuntimes& calls, const CallStateCallback& on_call_state) {
    // Order matters: the collapse runs first, so the mixer step sees the calls as the collapse
    // left them. This hook has no error output or result, so progress can reach the caller only
    // through calls and on_call_state.
    collapse_hosted_dialog(calls, on_call_state);
    start_local_mixer(calls, context->audio_conference, on_call_state);
  };
  hooks.handle_network_change = [](SipFlow& flow, const storage::SipAccount& account, CallRuntimes& calls,
                                    CallTransportState& state, const CallStateCallback& on_call_state,
                                    std::string& error) {
    return handle_network_change(flow, account, calls, state, on_call_state, error);
  };
  return hooks;
}

}  // namespace quillon::sip
