#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace headsets {

// Our own HID report descriptor parser. It gives, per top-level collection,
// the button and value capabilities and the field packing that the
// telephony path needs (read pressed usages and values from a report, build
// an output report and set buttons in it).
//
// Reports handled here always start with their report ID byte; a device
// without report IDs has a 0 there, so bit offsets of data start at 8.

enum class HidReportType { input, output, feature };

struct HidUsageRun {
  uint16_t page = 0;
  uint16_t min = 0;
  uint16_t max = 0;
  bool is_range = false;
};

// One main item (Input, Output or Feature) with data in it.
struct HidField {
  HidReportType type = HidReportType::input;
  uint8_t report_id = 0;
  uint16_t link_collection = 0;   // 0 is the top-level collection itself
  uint32_t bit_offset = 0;        // from the start of the report, report ID byte included
  uint16_t bit_size = 0;
  uint16_t report_count = 0;
  bool is_array = false;
  bool is_absolute = true;
  bool has_null = false;
  int32_t logical_min = 0;
  int32_t logical_max = 0;
  std::vector<HidUsageRun> usages;  // in declaration order
};

struct HidButtonCaps {
  uint16_t usage_page = 0;
  uint8_t report_id = 0;
  bool is_alias = false;
  uint16_t link_collection = 0;
  bool is_range = false;
  uint16_t usage_min = 0;  // the usage itself when not a range
  uint16_t usage_max = 0;
  bool is_absolute = true;
};

struct HidValueCaps {
  uint16_t usage_page = 0;
  uint8_t report_id = 0;
  bool is_alias = false;
  uint16_t link_collection = 0;
  bool is_range = false;
  uint16_t usage_min = 0;
  uint16_t usage_max = 0;
  bool is_absolute = true;
  uint16_t report_count = 0;
  uint16_t bit_size = 0;
  int32_t logical_min = 0;
  int32_t logical_max = 0;
};

// One top-level (application) collection of a descriptor.
class HidCollection {
 public:
  uint16_t usage_page = 0;
  uint16_t usage = 0;
  bool uses_report_ids = false;
  std::vector<HidField> fields;
  // Byte lengths including the report ID byte (0 when the type has no field).
  size_t input_report_length = 0;
  size_t output_report_length = 0;
  size_t feature_report_length = 0;

  std::vector<HidButtonCaps> button_caps(HidReportType type) const;
  std::vector<HidValueCaps> value_caps(HidReportType type) const;
  // Report IDs that carry fields of `type`, ascending.
  std::vector<uint8_t> report_ids(HidReportType type) const;
  bool has_input_report_id(uint8_t report_id) const;

  // The usages on `page` that are on in `report` (first byte: report ID).
  // link_collection 0 takes every collection. False when the report is too
  // short for its fields.
  bool get_usages(HidReportType type, uint16_t page, uint16_t link_collection, const std::vector<uint8_t>& report,
                  std::vector<uint16_t>& usages) const;
  // The raw (unsigned) value of one usage of a value field with a single
  // element. False when there is no such field or the report is too short.
  bool get_usage_value(HidReportType type, uint16_t page, uint16_t link_collection, uint16_t usage,
                       const std::vector<uint8_t>& report, uint32_t& value) const;
  // A zeroed report of `length` bytes with `report_id` in front; fields with
  // a null state hold their null value. False when no field of `type` has
  // that report ID or `length` is too short for them.
  bool initialize_report(HidReportType type, uint8_t report_id, size_t length, std::vector<uint8_t>& report) const;
  // Switches `usage` on in the report. False when no button of the report's
  // ID covers it or an array field has no free slot.
  bool set_usage(HidReportType type, uint16_t page, uint16_t link_collection, uint16_t usage,
                 std::vector<uint8_t>& report) const;
};

// Parses a report descriptor into its top-level collections.
bool parse_hid_descriptor(const uint8_t* data, size_t size, std::vector<HidCollection>& collections,
                          std::string& error);

}  // namespace headsets
