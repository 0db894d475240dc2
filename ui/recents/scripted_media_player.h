/*
 * Stands in for a real media player by keeping its state in plain public fields and writing the
 * calls it gets to a log the test supplies. Most calls change a field and emit changed() before
 * returning, while time never advances by itself.
 */
#pragma once

// A media player for tests: logs what it is asked and changes only when told.

#include <string>
#include <vector>

#include "ui/platform/media_recording_playback.h"

namespace quillon::ui::testing {

class ScriptedPlayer : public MediaPlayer {
 public:
  explicit ScriptedPlayer(std::vector<std::string>& log) : log_(log) {}
  void open(const std::string& path) override { log_.push_back("open " + path.substr(path.rfind('/') + 1)); }
  void toggle() override {
    playing_ = !playing_;
    log_.push_back(playing_ ? "play" : "pause");
    emit changed();
  }
  // Logged only if it was playing, so a needless pause leaves no entry, though changed() is still
  // sent.
  void pause() override {
    if (playing_) log_.push_back("pause");
    playing_ = false;
    emit changed();
  }
  void seek(int64_t ms) override {
    position_ = ms;
    completed_ = false;
    log_.push_back("seek " + std::to_string(ms));
    emit changed();
  }
  // Not logged; tests read volume_ instead.
  void set_volume(double v) override {
    volume_ = v;
    emit changed();
  }
  void select_output(const AudioOutput& o) override {
    output_ = o;
    log_.push_back("output " + o.name);
    emit changed();
  }
  bool playing() const override { return playing_; }
  bool completed() const override { return completed_; }
  int64_t position_ms() const override { return position_; }
  int64_t duration_ms() const override { return duration_; }
  double volume() const override { return volume_; }
  AudioOutput output() const override { return output_; }
  std::vector<AudioOutput> outputs() const override { return outputs_; }

  // Replaces the offered outputs but keeps output_, even if the new list lacks it.
  void list(std::vector<AudioOutput> outputs) {
    outputs_ = std::move(outputs);
    emit changed();
  }

  // A reference, so the log must outlive the player.
  std::vector<std::string>& log_;
  bool playing_ = false, completed_ = false;
  int64_t position_ = 0, duration_ = 0;
  double volume_ = 100;
  AudioOutput output_ = default_audio_output();
  std::vector<AudioOutput> outputs_{default_audio_output()};
};

}  // namespace quillon::ui::testing
