// A headset's report descriptor and the input reports it sends, both written
// by the device: the descriptor parser, the capability tables, the telephony
// decoder and the indicator reports built from what was parsed.
//
// Input: a 2-byte little-endian descriptor length, the descriptor, then
// reports, each a length byte and that many bytes (first: the report ID).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "headsets/hid_descriptor.h"
#include "headsets/telephony_hid.h"

using namespace headsets;

namespace {

size_t report_length(const HidCollection& c, HidReportType type) {
  return type == HidReportType::input    ? c.input_report_length
         : type == HidReportType::output ? c.output_report_length
                                         : c.feature_report_length;
}

void exercise(const HidCollection& c, const std::vector<std::vector<uint8_t>>& reports) {
  const HidReportType types[] = {HidReportType::input, HidReportType::output, HidReportType::feature};
  for (const HidField& f : c.fields) {
    // Every field lies inside the report length the parser gives its type.
    const uint64_t end = f.bit_offset + static_cast<uint64_t>(f.bit_size) * f.report_count;
    if (end > 8ull * report_length(c, f.type)) abort();
  }
  for (const HidReportType type : types) {
    for (const HidButtonCaps& cap : c.button_caps(type)) {
      for (const auto& report : reports) {
        std::vector<uint16_t> usages;
        c.get_usages(type, cap.usage_page, cap.link_collection, report, usages);
      }
    }
    for (const HidValueCaps& cap : c.value_caps(type)) {
      for (const auto& report : reports) {
        uint32_t value = 0;
        c.get_usage_value(type, cap.usage_page, cap.link_collection, cap.usage_min, report, value);
      }
    }
    for (const uint8_t id : c.report_ids(type)) {
      std::vector<uint8_t> report;
      if (!c.initialize_report(type, id, report_length(c, type), report)) continue;
      if (report.size() != report_length(c, type) || report[0] != id) abort();
      for (const HidButtonCaps& cap : c.button_caps(type)) {
        if (cap.report_id != id) continue;
        c.set_usage(type, cap.usage_page, cap.link_collection, cap.usage_min, report);
        c.set_usage(type, cap.usage_page, cap.link_collection, cap.usage_max, report);
        if (report.size() != report_length(c, type) || report[0] != id) abort();
      }
    }
  }
  for (const auto& report : reports) {
    decode_telephony_report(c, report, [](uint16_t, bool, bool) {});
  }
  for (int bits = 0; bits < 16; bits += 5) {
    const IndicatorFlags flags{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
    for (const auto& report : indicator_reports(c, flags)) {
      if (report.size() != c.output_report_length) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t descriptor_size = data[0] | (static_cast<size_t>(data[1]) << 8);
  data += 2;
  size -= 2;
  if (descriptor_size > size) descriptor_size = size;
  std::vector<HidCollection> collections;
  std::string error;
  const bool parsed = parse_hid_descriptor(data, descriptor_size, collections, error);
  if (!parsed && error.empty()) abort();
  data += descriptor_size;
  size -= descriptor_size;
  std::vector<std::vector<uint8_t>> reports;
  while (size > 0) {
    const size_t length = data[0] < size - 1 ? data[0] : size - 1;
    reports.emplace_back(data + 1, data + 1 + length);
    data += 1 + length;
    size -= 1 + length;
  }
  for (const HidCollection& c : collections) exercise(c, reports);
  return 0;
}
