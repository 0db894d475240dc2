#ifndef QUILLON_ENGINE_CORE_QV_ENGINE_H
#define QUILLON_ENGINE_CORE_QV_ENGINE_H

/* The native engine's C interface, the only surface the host includes.
 *
 * Conventions: the engine pointer comes first; a null engine is answered
 * without work (-1, 0 for sizes, null for texts, unless a function says
 * otherwise). Status 0 is success, -1 no engine, a bad argument or refused
 * in the current state, -2 failed with the message recorded as the last
 * error. Size queries return the text's length + 1 and copy at most
 * capacity - 1 bytes and a NUL when a buffer and a capacity above 0 are
 * given. Returned texts are malloc'ed; the caller frees them. UTF-8
 * throughout; no exception crosses this interface.
 *
 * Threads: every function is safe from any thread; qv_engine_destroy is
 * only ever the last call. The functions that join workers (stop, destroy,
 * reload, stop_registrations, and start when it must join an old worker
 * thread) refuse with -1, or return at once, when called on an engine
 * worker thread, which is where the event callback runs.
 *
 * Blocking, per function:
 *   [atomic]   atomics or one short mutex
 *   [file]     file I/O on the log folder
 *   [socket]   opens and closes sockets, never waits on the network
 *   [database] SQLite with the 3000 ms busy timeout
 *   [join]     joins worker threads; see the function
 * Every function that takes the run mutex (start, stop, reload, the
 * stored-accounts settings, the active account and network_changed) first
 * waits out a stop or reload already under way. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_engine qv_engine;

typedef struct qv_engine_config {
  uint32_t size;    /* at least 16 */
  uint32_t version; /* 20 */
  const char* database_path; /* may be null or empty: no database */
} qv_engine_config;

#define QV_ENGINE_CONFIG_VERSION 20u

/* Run states. */
enum { QV_ENGINE_STOPPED = 0, QV_ENGINE_STARTING = 1, QV_ENGINE_RUNNING = 2, QV_ENGINE_START_FAILED = 3,
       QV_ENGINE_STOPPING = 4 };

/* [database] Opens and upgrades the database and the log; null for a bad
 * config or no memory. Starts no thread of its own. */
qv_engine* qv_engine_create(const qv_engine_config* config);
/* [join] Stops SIP, joining every worker (the sessions unregister in
 * parallel within their 1.5 s removal deadline), then frees the engine.
 * Returns at once, doing nothing, on a worker thread. */
void qv_engine_destroy(qv_engine* engine);
/* [atomic] A null callback switches notifications off. The callback runs
 * on worker threads with no engine lock held. */
void qv_engine_set_event_callback(qv_engine* engine, int (*callback)(uintptr_t user), uintptr_t user);
/* [atomic] The run state; 3 for a null engine. */
int qv_engine_state(qv_engine* engine);

/* [atomic] Before the first start only: 0, else -2. */
int qv_engine_use_stored_accounts(qv_engine* engine);
int qv_engine_make_report_url_optional(qv_engine* engine);
/* [database] Reads the enabled accounts and starts one worker each, active
 * account first. 0 started or already running; -2 after a failed start or
 * while stopping; -3 accounts unreadable or no thread. */
int qv_engine_start(qv_engine* engine);
/* [join] Joins every worker and clears the command queue and call table. */
void qv_engine_stop(qv_engine* engine);
/* [join] Asks the sessions to end, waits up to 2 s, then stops SIP: 0 when
 * stopped so the accounts may change; -1 when a call is up or a session did
 * not acknowledge (the others were restarted). */
int qv_engine_reload_accounts(qv_engine* engine);
/* [join] As reload, removing the PBX bindings, then one removal exchange
 * per worker in turn: 0 when every binding is gone. */
int qv_engine_stop_registrations(qv_engine* engine);
/* [database] Makes the account the dial-out account; moves the mirror
 * without any REGISTER. -2 when the store refuses. */
int qv_engine_set_active_sip_account(qv_engine* engine, int64_t account_id);

/* [atomic] Marks every worker's network; 0. */
int qv_engine_network_changed(qv_engine* engine, int available);
/* [socket] The network path signature; no engine needed. */
size_t qv_engine_copy_network_path(char* buffer, size_t capacity);

/* [file] Application log. */
void qv_engine_log(qv_engine* engine, const char* text);
/* [atomic] */
/* Why the data folder cannot be written (its path and the system's
 * reason), size-query copy; 0 when it can. Probed again when the last
 * probe is older than 5 s. */
size_t qv_engine_copy_storage_problem(qv_engine* engine, char* buffer, size_t capacity);
int qv_engine_sip_log_enabled(qv_engine* engine);
/* [file] The tail of the log: returns the file size + 1 (1 when none). */
size_t qv_engine_copy_sip_log(qv_engine* engine, char* buffer, size_t capacity);
int qv_engine_clear_sip_log(qv_engine* engine);
/* [file] -1 for an empty path (the last error is left alone), -2 failed. */
int qv_engine_export_sip_log(qv_engine* engine, const char* path);

/* [atomic] The dial-out account's registration; 5 for a null engine. */
int qv_engine_registration_state(qv_engine* engine);
int qv_engine_registration_status_code(qv_engine* engine);
size_t qv_engine_copy_registration_detail(qv_engine* engine, char* buffer, size_t capacity);
/* [atomic] The registration snapshot JSON, malloc'ed. */
char* qv_engine_account_registration_status(qv_engine* engine);
/* [atomic] Moves on whenever what the status above reports may have
 * changed; 0 for a null engine. */
uint64_t qv_engine_registration_revision(qv_engine* engine);
/* [database] The primary account's voicemail summary. */
int qv_engine_voicemail_count(qv_engine* engine);
int qv_engine_voicemail_waiting(qv_engine* engine);

/* Waits up to 1 s for a session to take the dial: 0 taken, -1 not running,
 * -2 queue full, -3 not registered, -4 not taken in time. */
int qv_engine_dial(qv_engine* engine, const char* target);
int qv_engine_dial_video(qv_engine* engine, const char* target);

/* Call commands. Each returns once the command is queued (or refused); it
 * never waits for the command to run. [atomic: the call-table and queue
 * mutexes] 0 queued, -1 no engine, missing id, not running or a bad
 * argument, -2 queue full (32), -4 refused by a call rule; see each. */
int qv_engine_answer_call(qv_engine* engine, const char* call_id);
int qv_engine_answer_call_with_video(qv_engine* engine, const char* call_id, int video);
/* On 0 also clears the pending incoming-video flags and wakes the host. */
int qv_engine_answer_incoming_video(qv_engine* engine, const char* call_id, int accept);
int qv_engine_reject_call(qv_engine* engine, const char* call_id, int status);
int qv_engine_end_call(qv_engine* engine, const char* call_id);
/* -4 unless the call is in the local conference. */
int qv_engine_end_conference_participant(qv_engine* engine, const char* call_id);
int qv_engine_mute_call(qv_engine* engine, const char* call_id, int muted);
int qv_engine_hold_call(qv_engine* engine, const char* call_id, int held);
int qv_engine_set_call_video(qv_engine* engine, const char* call_id, int enabled);
/* RFC 4733 event 0-16 (low 8 bits); -3 above 16. */
int qv_engine_send_dtmf(qv_engine* engine, const char* call_id, int event);
int qv_engine_transfer_call(qv_engine* engine, const char* call_id, const char* target);
/* [file] Creates the private "recordings" folder beside the database:
 * -2 no database, -3 the folder cannot be created. */
int qv_engine_record_call(qv_engine* engine, const char* call_id, int on);
int qv_engine_attended_transfer(qv_engine* engine, const char* call_id, const char* other_call_id);
/* -2 other id missing or equal; -3 more than six calls would be joined. */
int qv_engine_merge_calls(qv_engine* engine, const char* call_id, const char* other_call_id);
int qv_engine_split_conference(qv_engine* engine, const char* call_id);
/* -1 for a target with CR, LF, "<", ">", space or tab; -4 unless ringing in. */
int qv_engine_forward_call(qv_engine* engine, const char* call_id, const char* target);
/* [file] Holds the call table while the media layer writes the trust file:
 * the media layer's answer, -1 for a bad argument or a call not up. */
int qv_engine_verify_zrtp_sas(qv_engine* engine, const char* call_id, const char* sas, int verified);

/* [atomic] The latest reported call id; 0 for a null engine. */
size_t qv_engine_copy_pending_incoming_call_id(qv_engine* engine, char* buffer, size_t capacity);
int qv_engine_incoming_video_pending(qv_engine* engine);
int64_t qv_engine_incoming_video_sequence(qv_engine* engine);

/* The calls snapshot JSON. Holds the call table while it fetches each
 * call's media texts. A size query (null buffer) builds the document into
 * the calling thread's cache; the copy that follows on the same thread
 * returns that same text, emptying the cache once it fitted. */
size_t qv_engine_copy_calls_json(qv_engine* engine, char* buffer, size_t capacity);
/* The call that ended last (state 6 or 7), as one object with the members
 * of a calls snapshot entry, or "null" when no call has ended since SIP
 * started. Size-query convention, without the cache: its final status
 * code is what tells the user why a call failed. */
size_t qv_engine_copy_last_ended_call_json(qv_engine* engine, char* buffer, size_t capacity);
/* How many calls the engine holds, in any state: a poll that finds none,
 * as before, has nothing to look at. */
int qv_engine_call_count(qv_engine* engine);
/* How many calls a calls snapshot would list (states 1-5), and in
 * *ringing_incoming (when not null) how many of them are incoming and
 * ringing, read under the call table's lock: the call poll's question,
 * without building the calls JSON and its media texts. */
int qv_engine_live_call_count(qv_engine* engine, int* ringing_incoming);

/* UI snapshot: the app data the UI shows as one JSON text, kept until an
 * edit. Size-query convention; 0 when there is no database or the build
 * failed (an empty string is then written to a given buffer), and the
 * next request tries again. Both build while holding the snapshot mutex:
 * 100 ms busy timeout, but the build time grows with the data and
 * invalidations from SIP workers wait for it. */
size_t qv_engine_copy_ui_snapshot(qv_engine* engine, char* buf, size_t cap);
size_t qv_engine_copy_ui_snapshot_with_images(qv_engine* engine, char* buf, size_t cap);

/* Contact, group and history edits: [database], each on a connection of
 * its own with the 3000 ms busy timeout. -1 no engine, no database or a bad
 * argument; -2 open failed; -3 BEGIN failed (delete_contact: the statement
 * failed); -4 a statement failed or the row is gone. The text of every
 * failure other than -1 is the last error. Deleting a contact or a group
 * that is gone is no error; a rename of a gone group is. */
int qv_engine_delete_contact(qv_engine* engine, int64_t contact_id);
/* The end of a contact file import: the contacts it saved under import
 * identifiers beginning with `import_prefix` (a "csv-import:" prefix) become
 * contacts of their own, and the contacts of the JSON id array `replaced`
 * are deleted, in one transaction. Contacts still under a "csv-import:"
 * identifier at the next start were left by an import that never ended and
 * are removed then. */
int qv_engine_finish_contact_import(qv_engine* engine, const char* import_prefix, const char* replaced);
/* A new group for an id of 0 or less; returns the group id. */
int64_t qv_engine_save_group(qv_engine* engine, int64_t group_id, const char* name);
int qv_engine_delete_group(qv_engine* engine, int64_t group_id);
/* Group identifiers joined with commas; empty pieces and repeats are
 * dropped, null leaves the contact in no group. */
int qv_engine_set_contact_groups(qv_engine* engine, int64_t contact_id, const char* identifiers);
/* -4 "The call history entry no longer exists." for a missing entry. */
int qv_engine_delete_recent_call(qv_engine* engine, int64_t call_summary_id);
/* A contact with one number: a new contact for an id of 0 or less, else
 * the names of that contact; the number goes into its primary phone
 * detail, or a new one. Returns the contact id; -4 "The contact no longer
 * exists." for an update of a gone contact, with nothing written. */
int64_t qv_engine_save_contact(qv_engine* engine, int64_t contact_id, const char* first_name, const char* last_name,
                               const char* number);
/* [database, waits up to 5 s on a busy database] A contact from the UI's
 * JSON (id, names, imageHex, details, groups, importIdentifier and the
 * favourite and busy-lamp flags), all details replaced in one
 * transaction. Returns the contact id; an import identifier already stored
 * returns that contact's id and changes nothing. -1 no engine, no database
 * or null JSON; -2 open failed (no last error); -3 "Invalid contact data."
 * or SQLite's message of a failed write. */
int64_t qv_engine_save_contact_full(qv_engine* engine, const char* contact_json);

/* [database] The general preferences of the first Preferences row (3000 ms
 * busy timeout) and the log switch: 0; -1 no engine or a null text; -2 open
 * failed; -3 the update failed or there is no row. */
int qv_engine_save_preferences(qv_engine* engine, int sip_log, int show_full_screen, const char* language,
                               const char* video_quality, const char* telecom_mode, int incoming_call_sounds,
                               int message_sounds, int call_waiting_sounds);
/* [database] The 20 device keys as one JSON object; 0 when unreadable. */
size_t qv_engine_copy_device_preferences(qv_engine* engine, char* buffer, size_t capacity);
/* Waits up to 1 s on a busy database. Listed keys of the object are stored,
 * others ignored: 0; -1 not an object of at most 65,536 bytes or a listed
 * key of the wrong type (nothing changes); -2 open failed; -3 no row. No
 * last error is stored. */
int qv_engine_save_device_preferences(qv_engine* engine, const char* json);

/* Account and provisioning operations: [database], one store call each on
 * the store's 3000 ms busy timeout. -1 no engine or a bad argument; -2 the
 * store failed, with its text as the last error. None starts or stops SIP. */
int qv_engine_delete_sip_account(qv_engine* engine, uint64_t account_id);
/* 1 or 0; negative on failure. */
int qv_engine_get_sip_video_allowed(qv_engine* engine, int64_t account_id);
int qv_engine_get_sip_video_enabled(qv_engine* engine, int64_t account_id);
int qv_engine_save_sip_video_enabled(qv_engine* engine, int64_t account_id, int enabled);
int qv_engine_set_sip_account_enabled(qv_engine* engine, int64_t account_id, int enabled);
/* enabled -1 keeps the stored switch; an empty password keeps the stored
 * one. The saved id, or the store's result (0 or less) on failure. */
int64_t qv_engine_update_sip_account(qv_engine* engine, uint64_t account_id, const char* name, const char* username,
                                     const char* password, const char* domain, const char* transport, int sip_port,
                                     int enabled);
/* Matches an account of the same identity or adds one; returns its profile
 * id (above 0), or the failing store call's result. */
int64_t qv_engine_save_provisioned_account(qv_engine* engine, const char* account_name, const char* username,
                                           const char* password, const char* domain, const char* proxy,
                                           const char* auth_user, const char* transport, int sip_port);
int qv_engine_apply_portal_settings(qv_engine* engine, int64_t profile_id, const char* settings_json);
/* -1 unless SIP is stopped. */
int qv_engine_apply_portal_project_setting(qv_engine* engine, const char* refresh_context,
                                           const char* account_policies);
int qv_engine_save_hosted_profile(qv_engine* engine, const char* api_url, const char* realtime_url,
                                  const char* extension_id, const char* extension, const char* display_name,
                                  int team_chat, int cx_inbox, uint64_t sip_profile_id);
int qv_engine_save_provisioning_policy(qv_engine* engine, const char* operator_code);
/* [database] The account and provisioning calls between these two, made on
 * the calling thread, are one transaction: a kill or a failed step leaves
 * the stored accounts as they were before. end with commit 0 rolls back.
 * 0; -1 no engine or no batch; -2 the batch could not begin or commit, with
 * the text as the last error. */
int qv_engine_begin_storage_batch(qv_engine* engine);
int qv_engine_end_storage_batch(qv_engine* engine, int commit);
/* Does not touch the kept UI snapshot. */
int qv_engine_save_remote_phonebook_identity(qv_engine* engine, const char* username, const char* password,
                                             const char* operator_code);
/* Size queries; 0 with the store's text as the last error. */
size_t qv_engine_copy_provisioning_refresh_context(qv_engine* engine, char* buffer, size_t capacity);
size_t qv_engine_copy_remote_phonebook_context(qv_engine* engine, char* buffer, size_t capacity);

/* Call handling: one JSON request with an "action" (get, save, cancel,
 * status, confirm, poll) and a malloc'ed JSON reply; a failure is
 * {"error":"<sentence>"}; null only when out of memory. [database] Holds
 * the call-handling mutex for all its database work, each statement on
 * the 3000 ms busy timeout, so it can wait that long per statement on a
 * busy database; a poll checks the rules once for each ringing call (and
 * again for the one the countdown follows), and queues a 486 reject for a
 * ringing call the rules now turn away without waiting for it. */
char* qv_engine_call_handling_command(qv_engine* engine, const char* request);
/* Messaging: a "sipSimple" request (JSON with an "op") and its malloc'ed
 * JSON reply. The op "callHandling" goes to qv_engine_call_handling_command;
 * every other request holds the messaging mutex while the messaging
 * runtime (or the portal usage store) answers, so it also waits while an
 * app reset works on the database, then empties the kept UI snapshot.
 * Null only when out of memory. */
char* qv_engine_sip_simple_command(qv_engine* engine, const char* request);
/* An "xmpp" request and its malloc'ed JSON reply. Blocks, with no time
 * limit, until the XMPP worker has run the request: not for a thread that
 * cannot wait. No engine lock is held meanwhile. The op "presenceAll" also
 * publishes the SIP presence again. Empties the kept UI snapshot. */
char* qv_engine_xmpp_command(qv_engine* engine, const char* request);
/* [database] The messages of one stored conversation as a JSON array, by
 * size query; one read-only query on a connection of its own. 0 for a null
 * engine, an id of 0 or less or no database; 0 with the last error set when
 * the database cannot be opened or read. */
size_t qv_engine_copy_message_thread(qv_engine* engine, int64_t conversation_id, char* buffer, size_t capacity);

/* [join] Takes seconds (stop, wipe, schema, folders): the host runs it on
 * its reset thread. Stops SIP, empties every data table in one transaction
 * (waiting up to 3 s on a busy database), re-creates the defaults and the
 * messaging runtime, switches the log off and deletes the log, recordings
 * and ZRTP folders, and reports "Not configured": 0; -1 no engine, no
 * database or on a worker thread; -2 failed, with the rows in place when
 * the wipe could not begin. */
int qv_engine_reset_app(qv_engine* engine);

#ifdef __cplusplus
}
#endif

#endif
