#pragma once

#include <stdint.h>

// The outcome of the one-time import of the earlier edition's database; a
// plain record (it carries its own size) so the engine's C interface can
// hand it on as it is.
struct qv_migration_report {
  uint32_t size;
  uint32_t version;  // 20
  int32_t status;    // 1 fresh install, 2 imported now, 3 imported earlier, 4 failed
  int32_t sqlite_code;
  int32_t source_user_version;
  int32_t source_migration_count;
  uint64_t source_bytes;
  uint64_t target_bytes;
  char message[256];  // NUL-terminated English sentence
};
