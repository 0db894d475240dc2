#pragma once

// The recording files of one call history entry, for the calls snapshot:
// paths from the database, repaired when their folder moved, files without
// audio dropped, and several segments joined into one combined WAV file.

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace quillon::media {

// The recordings folder: "recordings" beside the database's main file.
std::string call_recordings_folder(sqlite3* db);

// The entry's recordings in order: its CallRecordings rows (joined into one
// combined file when there are several and they join), then its imported
// CallDetail rows. A database error gives what was read so far.
std::vector<std::string> list_call_recordings(sqlite3* db, int64_t call_summary_id);

// The same list from rows the caller read itself (so a whole history can be
// read in one pass): the entry's CallRecordings paths and its imported
// recording file names, each in Id order, with `folder` as above.
std::vector<std::string> call_recordings_from_rows(const std::string& folder, const std::vector<std::string>& recorded,
                                                   const std::vector<std::string>& imported);

// Joins two or more segment files (44-byte-header stereo 16-bit PCM of one
// format) into "combined-<hash>.wav" in `output_folder`, reusing an up-to-date
// one. One segment: its path; none, or segments that do not join: "".
std::string combine_call_recordings(const std::vector<std::string>& segments, const std::string& output_folder);

}  // namespace quillon::media
