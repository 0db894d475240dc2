/*
 * Appends a line of key=value figures about a call's session, transport and sound levels to a log
 * file, and starts the file over once it has outgrown its limit.
 */
#include "engines/media/audio_device/audio_health_log.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "platform/known_folders.h"

namespace quillon::media {

void write_audio_health_line(const AudioHealthLine& line) {
  static std::mutex health_mutex;
  const std::string base = platform::local_app_data_folder();
  if (base.empty()) return;
  const std::filesystem::path folder = std::filesystem::path(base) / "quillon";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The check decides, not the result of create_directories, which is also false for a folder that
  // already exists.
  if (!std::filesystem::is_directory(folder, ec)) return;
  const std::filesystem::path file = folder / "windows-audio-health.log";
  // Held from the size check to the end of the write, so two threads cannot mix their lines or cut
  // off each other's.
  std::lock_guard<std::mutex> lock(health_mutex);
  std::ios::openmode mode = std::ios::out | std::ios::app;
  const auto size = std::filesystem::file_size(file, ec);
  // A file of exactly 1048576 bytes is still appended to; one byte more empties it first. A
  // missing file sets `ec`, and append mode creates it.
  if (!ec && size > kHealthLogLimit) mode = std::ios::out | std::ios::trunc;
  std::ofstream out(file, mode);
  if (!out) return;
  // Steady clock time: good for the distance between lines, not a time of day.
  const uint64_t uptime_ms = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
  out << "time_ms=" << uptime_ms << " call=" << line.call_id << " tx=" << line.session.tx_packets
      << " rx=" << line.session.rx_packets << " udp_rx=" << line.transport.rtp_received
      << " auth_fail=" << line.transport.auth_failures << " source_reject=" << line.transport.source_rejects
      << " payload_reject=" << line.session.payload_rejects << " loss=" << line.session.rx_cumulative_lost
      << " queued=" << line.session.jitter_queued << " prefetch=" << line.session.jitter_target_depth
      << " conceal=" << line.session.concealed_frames << " capture_samples=" << line.capture_samples
      << " capture_db=" << line.capture_db << " playout_db=" << line.playout_db << "\n";
}

}  // namespace quillon::media
