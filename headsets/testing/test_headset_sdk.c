/* A stand-in for a vendor headset SDK, built once per vendor: SDK_JABRA
 * gives the Jabra_ exports, SDK_YEALINK the Yealink_ ones. SDK_OMIT_EXPORT
 * leaves out the focus query, for the missing-export case.
 *
 * Callbacks run on the library's own thread, also during initialisation.
 * Every call is logged with the calling thread's id; results are set by
 * function name (optionally "Name:device"). Test_* exports drive it. */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(SDK_JABRA)
#define P(name) Jabra_##name
#elif defined(SDK_YEALINK)
#define P(name) Yealink_##name
#else
#error "SDK_JABRA or SDK_YEALINK"
#endif
#define EXPORT __attribute__((visibility("default")))

typedef struct {
  uint16_t device_id;
  uint16_t product_id;
  uint16_t vendor_id;
  uint16_t reserved0;
  const char* name;
  const char* usb_path;
  uint64_t reserved1;
  int32_t error_status;
  uint8_t reserved2[20];
  const char* serial;
  bool firmware_update;
  uint8_t reserved3[15];
} DeviceInfo;
_Static_assert(sizeof(DeviceInfo) == 80, "device record is 80 bytes");
_Static_assert(offsetof(DeviceInfo, error_status) == 32, "error status at 32");
_Static_assert(offsetof(DeviceInfo, serial) == 56, "serial at 56");
_Static_assert(offsetof(DeviceInfo, firmware_update) == 64, "firmware flag at 64");

typedef void (*AttachFn)(DeviceInfo);
typedef void (*RemoveFn)(uint16_t);
typedef void (*InputFn)(uint16_t, int32_t, bool);
typedef int32_t (*CallActionFn)(uint16_t, int32_t, int32_t);

enum JobKind { kAttach, kRemove, kInput, kCallAction };
typedef struct {
  enum JobKind kind;
  DeviceInfo info;
  uint16_t id;
  int32_t a;
  int32_t b;
} Job;

#define MAX_JOBS 256
#define MAX_RESULTS 64
#define MAX_DEVICES 16

static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static Job jobs[MAX_JOBS];
static int job_count;
static bool job_running;
static bool thread_running;
static bool thread_exit;
static pthread_t thread;
static long thread_tid;
static bool initialised;
static AttachFn attach_cb;
static RemoveFn remove_cb;
static InputFn input_cb;
static CallActionFn call_action_cb;

static char log_text[1 << 16];
static size_t log_length;

static struct {
  char name[64];
  int value;
} results[MAX_RESULTS];
static int result_count;

static DeviceInfo present[MAX_DEVICES];
static int present_count;

static long tid(void) { return (long)syscall(SYS_gettid); }

static void log_call(const char* name, const char* format, ...) {
  char args[256] = "";
  if (format) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(args, sizeof args, format, ap);
    va_end(ap);
  }
  pthread_mutex_lock(&mutex);
  int n = snprintf(log_text + log_length, sizeof log_text - log_length, "%ld %s%s%s\n", tid(), name,
                   args[0] ? " " : "", args);
  if (n > 0 && (size_t)n < sizeof log_text - log_length) log_length += (size_t)n;
  pthread_mutex_unlock(&mutex);
}

static int result_of(const char* name, int device, int fallback) {
  char keyed[80];
  snprintf(keyed, sizeof keyed, "%s:%d", name, device);
  int value = fallback;
  bool found = false;
  pthread_mutex_lock(&mutex);
  for (int i = 0; i < result_count; ++i)
    if (strcmp(results[i].name, keyed) == 0) {
      value = results[i].value;
      found = true;
    }
  for (int i = 0; !found && i < result_count; ++i)
    if (strcmp(results[i].name, name) == 0) value = results[i].value;
  pthread_mutex_unlock(&mutex);
  return value;
}

static char* copy_text(const char* text) { return text ? strdup(text) : NULL; }

static void* run_jobs(void* unused) {
  (void)unused;
  pthread_mutex_lock(&mutex);
  thread_tid = tid();
  pthread_cond_broadcast(&changed);
  for (;;) {
    while (job_count == 0 && !thread_exit) pthread_cond_wait(&changed, &mutex);
    if (job_count == 0 && thread_exit) break;
    Job job = jobs[0];
    memmove(jobs, jobs + 1, sizeof(Job) * (size_t)(job_count - 1));
    --job_count;
    job_running = true;
    AttachFn attach = attach_cb;
    RemoveFn remove = remove_cb;
    InputFn input = input_cb;
    CallActionFn action = call_action_cb;
    pthread_mutex_unlock(&mutex);
    switch (job.kind) {
      case kAttach:
        if (attach) attach(job.info);
        break;
      case kRemove:
        if (remove) remove(job.id);
        break;
      case kInput:
        if (input) input(job.id, job.a, job.b != 0);
        break;
      case kCallAction:
        if (action) action(job.id, job.a, job.b);
        break;
    }
    pthread_mutex_lock(&mutex);
    job_running = false;
    pthread_cond_broadcast(&changed);
  }
  pthread_mutex_unlock(&mutex);
  return NULL;
}

/* Caller holds the mutex. */
static void queue_job(Job job) {
  if (!thread_running || job_count == MAX_JOBS) {
    if (job.kind == kAttach) {
      free((void*)job.info.name);
      free((void*)job.info.usb_path);
      free((void*)job.info.serial);
    }
    return;
  }
  jobs[job_count++] = job;
  pthread_cond_broadcast(&changed);
}

static Job attach_job(const DeviceInfo* d) {
  Job job;
  memset(&job, 0, sizeof job);
  job.kind = kAttach;
  job.info = *d;
  job.info.name = copy_text(d->name);
  job.info.usb_path = copy_text(d->usb_path);
  job.info.serial = copy_text(d->serial);
  return job;
}

static void wait_idle_locked(void) {
  while (job_count > 0 || job_running) pthread_cond_wait(&changed, &mutex);
}

static bool initialise(AttachFn attach, RemoveFn remove, InputFn input) {
  if (!result_of("Initialize", -1, 1)) return false;
  pthread_mutex_lock(&mutex);
  attach_cb = attach;
  remove_cb = remove;
  input_cb = input;
  initialised = true;
  thread_exit = false;
  if (!thread_running) {
    thread_running = true;
    thread_tid = 0;
    pthread_create(&thread, NULL, run_jobs, NULL);
    while (thread_tid == 0) pthread_cond_wait(&changed, &mutex);
  }
  for (int i = 0; i < present_count; ++i) queue_job(attach_job(&present[i]));
  /* The devices present are reported before initialisation returns. */
  wait_idle_locked();
  pthread_mutex_unlock(&mutex);
  return true;
}

/* ---- the vendor interface ---- */

EXPORT void P(SetAppID)(const char* id) { log_call("SetAppID", "%s", id ? id : "(null)"); }

#if defined(SDK_JABRA)
EXPORT bool P(InitializeV2)(void* a, AttachFn attach, RemoveFn remove, void* d, InputFn input, bool f, void* g) {
  log_call("InitializeV2", "%s %s %s", a ? "ptr" : "null", d ? "ptr" : "null", (f || g) ? "set" : "unset");
  return initialise(attach, remove, input);
}
#else
EXPORT bool P(Initialize)(void* a, AttachFn attach, RemoveFn remove, void* d, InputFn input, bool f) {
  log_call("Initialize", "%s %s %s", a ? "ptr" : "null", d ? "ptr" : "null", f ? "set" : "unset");
  return initialise(attach, remove, input);
}
#endif

EXPORT void P(Uninitialize)(void) {
  log_call("Uninitialize", NULL);
  pthread_mutex_lock(&mutex);
  initialised = false;
  attach_cb = NULL;
  remove_cb = NULL;
  input_cb = NULL;
  bool join = thread_running;
  thread_exit = true;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&mutex);
  if (join) pthread_join(thread, NULL);
  pthread_mutex_lock(&mutex);
  thread_running = false;
  pthread_mutex_unlock(&mutex);
}

EXPORT void P(FreeDeviceInfo)(DeviceInfo info) {
  log_call("FreeDeviceInfo", "%u", info.device_id);
  free((void*)info.name);
  free((void*)info.usb_path);
  free((void*)info.serial);
}

#if defined(SDK_JABRA)
EXPORT void P(SetStdHidEventsFromJabraDevices)(bool on) { log_call("SetStdHidEvents", "%d", on); }
#else
EXPORT void P(SetStdHidEventsFromYealinkDevices)(bool on) { log_call("SetStdHidEvents", "%d", on); }
#endif

#define SETTER(export_name, log_name)                     \
  EXPORT int32_t P(export_name)(uint16_t id, bool on) {   \
    log_call(log_name, "%u %d", id, on);                  \
    return result_of(log_name, id, 0);                    \
  }
#define QUERY(export_name, log_name)                      \
  EXPORT bool P(export_name)(uint16_t id) {               \
    log_call(log_name, "%u", id);                         \
    return result_of(log_name, id, 1) != 0;               \
  }

SETTER(SetOffHook, "SetOffHook")
SETTER(SetMute, "SetMute")
SETTER(SetHold, "SetHold")
QUERY(IsOffHookSupported, "IsOffHookSupported")
QUERY(IsMuteSupported, "IsMuteSupported")
#if defined(SDK_JABRA)
SETTER(SetRinger, "SetRinger")
QUERY(IsRingerSupported, "IsRingerSupported")
QUERY(IsHoldSupported, "IsHoldSupported")
EXPORT int32_t P(GetLock)(uint16_t id) {
  log_call("GetLock", "%u", id);
  return result_of("GetLock", id, 0);
}
EXPORT int32_t P(ReleaseLock)(uint16_t id) {
  log_call("ReleaseLock", "%u", id);
  return 0;
}
EXPORT bool P(ConnectToJabraApplication)(const char* client, const char* name) {
#else
SETTER(SetRing, "SetRinger")
QUERY(IsRingSupported, "IsRingerSupported")
QUERY(IsHoldSupport, "IsHoldSupported")
EXPORT bool P(ConnectToYealinkConnecter)(const char* client, const char* name) {
#endif
  log_call("Connect", "%s %s", client ? client : "(null)", name ? name : "(null)");
  return result_of("Connect", -1, 0) != 0;
}

#if defined(SDK_JABRA)
EXPORT void P(DisconnectFromJabraApplication)(void) { log_call("Disconnect", NULL); }
#else
EXPORT void P(DisconnectFromYealinkConnecter)(void) { log_call("Disconnect", NULL); }
#endif

EXPORT void P(SetPellidorReady)(bool on) { log_call("SetReady", "%d", on); }

#if !defined(SDK_OMIT_EXPORT)
EXPORT bool P(IsPellidorInFocus)(void) {
  log_call("IsInFocus", NULL);
  return result_of("IsInFocus", -1, 1) != 0;
}
#endif

#if defined(SDK_YEALINK)
EXPORT bool P(IsFeatureSupported)(uint16_t id, int32_t feature) {
  log_call("IsFeatureSupported", "%u %d", id, feature);
  return result_of("IsFeatureSupported", id, 0) != 0;
}
EXPORT void P(RegisterCallAction)(CallActionFn fn) {
  log_call("RegisterCallAction", "%s", fn ? "ptr" : "null");
  pthread_mutex_lock(&mutex);
  call_action_cb = fn;
  pthread_mutex_unlock(&mutex);
}
static bool zeros(const uint8_t* block) {
  if (!block) return false;
  for (int i = 0; i < 16; ++i)
    if (block[i]) return false;
  return true;
}
#define CALL3(name)                                                      \
  EXPORT int32_t P(name)(uint16_t id, int32_t call, const uint8_t* block) { \
    log_call(#name, "%u %d %s", id, call, zeros(block) ? "zeros" : "bad"); \
    return result_of(#name, id, 0);                                      \
  }
#define CALL2(name)                                    \
  EXPORT int32_t P(name)(uint16_t id, int32_t call) {  \
    log_call(#name, "%u %d", id, call);                \
    return result_of(#name, id, 0);                    \
  }
CALL3(IncomingCall)
CALL3(OutgoingCall)
CALL2(AnswerCall)
CALL2(TerminateCall)
CALL3(HoldCall)
CALL2(ResumeCall)
CALL2(MuteCall)
CALL2(UnmuteCall)
#endif

/* ---- the test's handle on it ---- */

EXPORT void P(Test_SetResult)(const char* name, int value) {
  pthread_mutex_lock(&mutex);
  if (result_count < MAX_RESULTS) {
    snprintf(results[result_count].name, sizeof results[result_count].name, "%s", name);
    results[result_count++].value = value;
  }
  pthread_mutex_unlock(&mutex);
}

EXPORT size_t P(Test_Log)(char* out, size_t size) {
  pthread_mutex_lock(&mutex);
  size_t n = log_length < size ? log_length : size;
  memcpy(out, log_text, n);
  pthread_mutex_unlock(&mutex);
  return n;
}

EXPORT void P(Test_ClearLog)(void) {
  pthread_mutex_lock(&mutex);
  log_length = 0;
  pthread_mutex_unlock(&mutex);
}

EXPORT long P(Test_SdkThread)(void) {
  pthread_mutex_lock(&mutex);
  long t = thread_tid;
  pthread_mutex_unlock(&mutex);
  return t;
}

EXPORT void P(Test_AddDevice)(uint16_t id, uint16_t vendor, uint16_t product, const char* name, const char* path,
                              const char* serial, int32_t error_status, bool firmware_update) {
  DeviceInfo d;
  memset(&d, 0, sizeof d);
  d.device_id = id;
  d.vendor_id = vendor;
  d.product_id = product;
  d.name = name;
  d.usb_path = path;
  d.serial = serial;
  d.error_status = error_status;
  d.firmware_update = firmware_update;
  pthread_mutex_lock(&mutex);
  if (initialised) {
    queue_job(attach_job(&d));
  } else if (present_count < MAX_DEVICES) {
    /* Kept for the next initialisation; its texts must outlive it. */
    d.name = name ? strdup(name) : NULL;
    d.usb_path = path ? strdup(path) : NULL;
    d.serial = serial ? strdup(serial) : NULL;
    present[present_count++] = d;
  }
  pthread_mutex_unlock(&mutex);
}

EXPORT void P(Test_RemoveDevice)(uint16_t id) {
  Job job;
  memset(&job, 0, sizeof job);
  job.kind = kRemove;
  job.id = id;
  pthread_mutex_lock(&mutex);
  if (initialised) queue_job(job);
  pthread_mutex_unlock(&mutex);
}

EXPORT void P(Test_Press)(uint16_t id, int32_t code, bool pressed) {
  Job job;
  memset(&job, 0, sizeof job);
  job.kind = kInput;
  job.id = id;
  job.a = code;
  job.b = pressed;
  pthread_mutex_lock(&mutex);
  if (initialised) queue_job(job);
  pthread_mutex_unlock(&mutex);
}

EXPORT void P(Test_CallAction)(uint16_t id, int32_t call, int32_t action) {
  Job job;
  memset(&job, 0, sizeof job);
  job.kind = kCallAction;
  job.id = id;
  job.a = call;
  job.b = action;
  pthread_mutex_lock(&mutex);
  if (initialised) queue_job(job);
  pthread_mutex_unlock(&mutex);
}

/* Waits until every queued callback has returned. */
EXPORT void P(Test_Flush)(void) {
  pthread_mutex_lock(&mutex);
  wait_idle_locked();
  pthread_mutex_unlock(&mutex);
}

__attribute__((destructor)) static void release_present(void) {
  for (int i = 0; i < present_count; ++i) {
    free((void*)present[i].name);
    free((void*)present[i].usb_path);
    free((void*)present[i].serial);
  }
  present_count = 0;
}
