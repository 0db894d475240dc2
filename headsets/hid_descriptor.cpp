/*
 * Turns a HID report descriptor into top-level collections of fields, then uses those fields to
 * read and write raw reports. The parser works out each field's bit position, and the collection
 * methods find usages through it. Reports carry the report ID in byte 0, which is 0 when the
 * descriptor uses none, so bit offsets start at 8. Fields split into buttons (arrays and single
 * bits) and values, and each method handles just one of the two kinds. To build an output report,
 * call `initialize_report` first and then `set_usage` for each usage to turn on.
 */
#include "headsets/hid_descriptor.h"

#include <algorithm>
#include <map>
#include <utility>

namespace headsets {
namespace {

constexpr size_t kMaxDescriptorSize = 4096;
// Counts the report ID byte too, since offsets start behind it.
constexpr uint32_t kMaxReportBits = 4096 * 8;

// Item state that holds from one main item to the next until it is set again. Push and pop copy
// the whole struct.
struct Globals {
  uint16_t usage_page = 0;
  int32_t logical_min = 0;
  int32_t logical_max = 0;
  uint32_t logical_max_unsigned = 0;
  uint16_t report_size = 0;
  uint8_t report_id = 0;
  uint16_t report_count = 0;
};

// Item state for the next main item only. `min` keeps the raw value, since its upper half may name
// a usage page.
struct Locals {
  std::vector<HidUsageRun> usages;
  bool have_min = false;
  uint32_t min = 0;
};

// Little endian: the bytes 0E 0B give 0x0B0E. An item without data gives 0.
uint32_t item_unsigned(const uint8_t* p, int size) {
  uint32_t v = 0;
  for (int i = 0; i < size; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

// Extends the sign from the item's own width, so the single byte 0xFF is -1 while the two bytes FF
// 00 are 255.
int32_t item_signed(const uint8_t* p, int size) {
  uint32_t v = item_unsigned(p, size);
  if (size == 1) return static_cast<int8_t>(v);
  if (size == 2) return static_cast<int16_t>(v);
  return static_cast<int32_t>(v);
}

// Divides all fields in two: whatever is not a button is a value. A single bit with a null state
// counts as a value.
bool is_button(const HidField& f) { return f.is_array || (f.bit_size == 1 && !f.has_null); }

size_t usage_count(const HidField& f) {
  size_t n = 0;
  for (const auto& r : f.usages) n += static_cast<size_t>(r.max - r.min) + 1;
  // Both ends of a run belong to it, so 0x20 to 0x22 counts 3.
  return n;
}

// The usage at position `index` of the field's usage list.
bool usage_at(const HidField& f, size_t index, uint16_t& page, uint16_t& usage) {
  // Walks the runs and takes off the length of each one passed. With the runs 0x20 and 0x30 to
  // 0x32, index 2 becomes 1 in the second run and gives 0x31.
  for (const auto& r : f.usages) {
    size_t n = static_cast<size_t>(r.max - r.min) + 1;
    if (index < n) {
      page = r.page;
      usage = static_cast<uint16_t>(r.min + index);
      return true;
    }
    index -= n;
  }
  return false;
}

// The usage list position that a variable field's element takes: the last
// usage repeats for elements beyond the list.
bool element_usage(const HidField& f, size_t element, uint16_t& page, uint16_t& usage) {
  size_t n = usage_count(f);
  // Without this check `n - 1` below would wrap around.
  if (n == 0) return false;
  return usage_at(f, std::min(element, n - 1), page, usage);
}

// Bits are numbered from the lowest bit of each byte, and a field may cross bytes. There is no
// range check here, so callers test `fits` first; the parser's limit of 32 bits keeps the shift
// valid.
uint32_t read_bits(const std::vector<uint8_t>& report, uint32_t offset, uint16_t size) {
  uint32_t v = 0;
  for (uint16_t i = 0; i < size; ++i) {
    uint32_t bit = offset + i;
    if ((report[bit / 8] >> (bit % 8)) & 1) v |= 1u << i;
  }
  return v;
}

// Changes only the field's own bits, because neighbouring fields can share the byte. Like
// `read_bits`, it relies on the caller having tested `fits`.
void write_bits(std::vector<uint8_t>& report, uint32_t offset, uint16_t size, uint32_t value) {
  for (uint16_t i = 0; i < size; ++i) {
    uint32_t bit = offset + i;
    uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    if ((value >> i) & 1)
      report[bit / 8] |= mask;
    else
      report[bit / 8] &= static_cast<uint8_t>(~mask);
  }
}

// Asks for room for all elements of the field, not just the one that is wanted.
bool fits(const HidField& f, const std::vector<uint8_t>& report) {
  return f.bit_offset + static_cast<uint32_t>(f.bit_size) * f.report_count <= report.size() * 8;
}

// Link collection 0 matches fields of any nested collection; other numbers must match exactly.
bool selected(const HidField& f, HidReportType type, uint8_t report_id, uint16_t link_collection) {
  return f.type == type && f.report_id == report_id && (link_collection == 0 || f.link_collection == link_collection);
}

// Element counts per usage run of a variable field, for value caps.
template <typename Caps>
void add_caps(const HidField& f, std::vector<Caps>& out, bool values) {
  // `position` counts usages across the runs, so `first` is the element at which a run begins. A
  // run that begins beyond the field's elements gets no entry.
  size_t total = usage_count(f);
  size_t position = 0;
  for (const auto& r : f.usages) {
    size_t n = static_cast<size_t>(r.max - r.min) + 1;
    size_t first = position;
    position += n;
    Caps c;
    c.usage_page = r.page;
    c.report_id = f.report_id;
    c.link_collection = f.link_collection;
    c.is_absolute = f.is_absolute;
    c.is_range = r.is_range;
    c.usage_min = r.min;
    c.usage_max = r.max;
    if constexpr (std::is_same_v<Caps, HidValueCaps>) {
      // Elements that map onto this run; the last run takes the rest.
      if (first >= f.report_count) continue;
      size_t last = std::min(first + n, static_cast<size_t>(f.report_count));
      size_t count = last - first;
      // Elements beyond the usage list repeat the last usage, so the last run counts them: one
      // usage with a report count of 4 gives 1 + 3 = 4.
      if (first + n >= total && f.report_count > total) count += f.report_count - total;
      // A run longer than the remaining elements is cut to those in use: 0x20 to 0x27 with 3
      // elements ends at 0x22.
      if (r.is_range && last - first < n) c.usage_max = static_cast<uint16_t>(r.min + (last - first) - 1);
      c.report_count = static_cast<uint16_t>(count);
      c.bit_size = f.bit_size;
      c.logical_min = f.logical_min;
      c.logical_max = f.logical_max;
    } else {
      (void)values;
      // An array element holds the index of a usage, so every usage of the run can occur and the
      // range stays whole, however few elements there are. Single-bit fields are cut as above.
      if (!f.is_array) {
        if (first >= f.report_count) continue;
        size_t last = std::min(first + n, static_cast<size_t>(f.report_count));
        if (r.is_range && last - first < n) c.usage_max = static_cast<uint16_t>(r.min + (last - first) - 1);
      }
    }
    out.push_back(c);
  }
}

}  // namespace

std::vector<HidButtonCaps> HidCollection::button_caps(HidReportType type) const {
  std::vector<HidButtonCaps> out;
  for (const auto& f : fields)
    if (f.type == type && is_button(f)) add_caps(f, out, false);
  return out;
}

std::vector<HidValueCaps> HidCollection::value_caps(HidReportType type) const {
  std::vector<HidValueCaps> out;
  for (const auto& f : fields)
    if (f.type == type && !is_button(f)) add_caps(f, out, true);
  return out;
}

// Gives each ID once, in rising order. 0 stands for a descriptor without report IDs, and a report
// made up of padding only is not listed.
std::vector<uint8_t> HidCollection::report_ids(HidReportType type) const {
  std::vector<uint8_t> ids;
  for (const auto& f : fields)
    if (f.type == type && std::find(ids.begin(), ids.end(), f.report_id) == ids.end()) ids.push_back(f.report_id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool HidCollection::has_input_report_id(uint8_t report_id) const {
  for (const auto& f : fields)
    if (f.type == HidReportType::input && f.report_id == report_id) return true;
  return false;
}

// Collects the usages of one page that are on, each once. A result of true with an empty list
// means nothing is pressed, or that no button field has this report ID. Use the list only when the
// result is true: a report too short for a later field fails after earlier ones were added.
bool HidCollection::get_usages(HidReportType type, uint16_t page, uint16_t link_collection,
                               const std::vector<uint8_t>& report, std::vector<uint16_t>& usages) const {
  usages.clear();
  if (report.empty()) return false;
  for (const auto& f : fields) {
    if (!selected(f, type, report[0], link_collection) || !is_button(f)) continue;
    if (!fits(f, report)) return false;
    for (uint16_t e = 0; e < f.report_count; ++e) {
      uint32_t raw = read_bits(report, f.bit_offset + static_cast<uint32_t>(e) * f.bit_size, f.bit_size);
      uint16_t p = 0, u = 0;
      if (f.is_array) {
        int64_t value = raw;
        // Extends the sign when the range goes below zero: 0xFF in 8 bits becomes 255 - 256 = -1.
        if (f.logical_min < 0 && f.bit_size < 32 && (raw >> (f.bit_size - 1)) & 1)
          value = static_cast<int64_t>(raw) - (int64_t{1} << f.bit_size);
        // A value outside the logical range means that this slot selects nothing.
        if (value < f.logical_min || value > f.logical_max) continue;
        // The logical minimum stands for the first usage: with a minimum of 1, the value 3 takes
        // index 2. Usage 0 means none.
        if (!usage_at(f, static_cast<size_t>(value - f.logical_min), p, u) || u == 0) continue;
      } else {
        // Bits beyond the usage list are ignored here, because repeating the last usage would
        // report a press for a bit that has no usage of its own.
        if (!raw || e >= usage_count(f) || !element_usage(f, e, p, u)) continue;
      }
      if (p == page && std::find(usages.begin(), usages.end(), u) == usages.end()) usages.push_back(u);
    }
  }
  return true;
}

// Returns the raw bits without extending the sign, and leaves `value` alone on failure. The first
// value field that has the usage decides the result.
bool HidCollection::get_usage_value(HidReportType type, uint16_t page, uint16_t link_collection, uint16_t usage,
                                    const std::vector<uint8_t>& report, uint32_t& value) const {
  if (report.empty()) return false;
  for (const auto& f : fields) {
    if (!selected(f, type, report[0], link_collection) || is_button(f)) continue;
    int found = -1, matches = 0;
    for (uint16_t e = 0; e < f.report_count; ++e) {
      uint16_t p = 0, u = 0;
      if (element_usage(f, e, p, u) && p == page && u == usage) {
        if (found < 0) found = e;
        ++matches;
      }
    }
    if (found < 0) continue;
    // The usage must belong to exactly one element. A single usage with a report count of 3
    // repeats over all three, and one number could not stand for them.
    if (matches != 1 || !fits(f, report)) return false;
    value = read_bits(report, f.bit_offset + static_cast<uint32_t>(found) * f.bit_size, f.bit_size);
    return true;
  }
  return false;
}

// Clears the report to `length` zero bytes and sets its ID. Returns false when the ID has no field
// of this type, or when a field would not fit.
bool HidCollection::initialize_report(HidReportType type, uint8_t report_id, size_t length,
                                      std::vector<uint8_t>& report) const {
  report.assign(length, 0);
  if (length == 0) return false;
  report[0] = report_id;
  bool any = false;
  for (const auto& f : fields) {
    if (!selected(f, type, report_id, 0)) continue;
    if (!fits(f, report)) return false;
    any = true;
    if (f.has_null && !f.is_array && f.bit_size < 32) {
      // Picks the number just above the logical range as "no value": 0 to 9 in 4 bits gives 10. If
      // that doesn't fit the field, as with 0 to 255 in 8 bits, 0 is used. Fields of 32 bits are
      // left out because the shift would not be valid.
      uint32_t null_value = static_cast<uint32_t>(f.logical_max) + 1;
      if (null_value >= (1u << f.bit_size)) null_value = 0;
      for (uint16_t e = 0; e < f.report_count; ++e)
        write_bits(report, f.bit_offset + static_cast<uint32_t>(e) * f.bit_size, f.bit_size, null_value);
    }
  }
  return any;
}

// Only turns usages on, so start each report from `initialize_report`. A field that doesn't fit
// the report is passed over here and is not an error.
bool HidCollection::set_usage(HidReportType type, uint16_t page, uint16_t link_collection, uint16_t usage,
                              std::vector<uint8_t>& report) const {
  if (report.empty()) return false;
  for (const auto& f : fields) {
    if (!selected(f, type, report[0], link_collection) || !is_button(f) || !fits(f, report)) continue;
    if (!f.is_array) {
      size_t n = std::min(usage_count(f), static_cast<size_t>(f.report_count));
      for (size_t e = 0; e < n; ++e) {
        uint16_t p = 0, u = 0;
        if (element_usage(f, e, p, u) && p == page && u == usage) {
          // A variable field that counts as a button has 1-bit elements, so the element number is
          // also the bit distance.
          write_bits(report, f.bit_offset + static_cast<uint32_t>(e), 1, 1);
          return true;
        }
      }
      continue;
    }
    size_t n = usage_count(f);
    for (size_t i = 0; i < n; ++i) {
      uint16_t p = 0, u = 0;
      if (!usage_at(f, i, p, u) || p != page || u != usage) continue;
      // The reverse of the lookup in `get_usages`: index 2 with a logical minimum of 1 is written
      // as 3. The mask cuts a negative number to the width of the field, so that it compares equal
      // to what `read_bits` returns.
      uint32_t value = static_cast<uint32_t>(f.logical_min + static_cast<int64_t>(i));
      if (f.bit_size < 32) value &= (1u << f.bit_size) - 1;
      for (uint16_t e = 0; e < f.report_count; ++e) {
        uint32_t offset = f.bit_offset + static_cast<uint32_t>(e) * f.bit_size;
        uint32_t slot = read_bits(report, offset, f.bit_size);
        // A usage that is already in the array doesn't take a second slot. Otherwise the first
        // slot holding 0 is free to use.
        if (slot == value) return true;
        if (slot == 0) {
          write_bits(report, offset, f.bit_size, value);
          return true;
        }
      }
      // All slots are taken by other usages; fields further on are not tried.
      return false;
    }
  }
  return false;
}

// Walks the items once, front to back. On false, `error` says why, and `collections` may hold what
// was read up to that point, so don't use it.
bool parse_hid_descriptor(const uint8_t* data, size_t size, std::vector<HidCollection>& collections,
                          std::string& error) {
  collections.clear();
  if (size == 0 || size > kMaxDescriptorSize) {
    error = "The report descriptor is empty or larger than 4096 bytes.";
    return false;
  }
  Globals g;
  std::vector<Globals> stack;
  Locals locals;
  int depth = 0;
  uint16_t link_counter = 0;
  std::vector<uint16_t> link_stack;
  // Kept for the whole descriptor, not for each collection: when two collections share a report,
  // the second one's fields go on where the first one's ended.
  std::map<std::pair<int, int>, uint32_t> offsets;  // (type, report id) -> next bit
  // Points into `collections`, which may move its elements when it grows. That happens only at
  // depth 0, and the pointer is set anew right after.
  HidCollection* current = nullptr;

  size_t i = 0;
  while (i < size) {
    uint8_t prefix = data[i];
    if (prefix == 0xFE) {  // long item: skipped
      // A long item has a 3-byte header whose second byte gives the data length. A header cut
      // short ends the loop without an error of its own.
      if (i + 2 >= size) break;
      i += 3 + data[i + 1];
      continue;
    }
    // The prefix packs size, kind and tag: 0x75 is 1 byte of data, kind 1 and tag 7, a report
    // size. Size code 3 stands for 4 bytes.
    int item_size = prefix & 3;
    if (item_size == 3) item_size = 4;
    int kind = (prefix >> 2) & 3;
    int tag = prefix >> 4;
    // Must come before the data is read, as the item readers don't check bounds.
    if (i + 1 + item_size > size) {
      error = "The report descriptor ends inside an item.";
      return false;
    }
    const uint8_t* p = data + i + 1;
    uint32_t u = item_unsigned(p, item_size);
    i += 1 + item_size;

    if (kind == 1) {  // global
      switch (tag) {
        case 0: g.usage_page = static_cast<uint16_t>(u); break;
        case 1: g.logical_min = item_signed(p, item_size); break;
        case 2:
          // Both readings are kept, since the choice depends on the logical minimum, which may
          // still change before the field. A byte of 0xFF with a minimum of 0 ends up as 255, not
          // -1.
          g.logical_max = item_signed(p, item_size);
          g.logical_max_unsigned = u;
          break;
        case 7: g.report_size = static_cast<uint16_t>(u); break;
        case 8:
          // 0 is refused because this code uses it for "no report ID", and the ID has to fit in
          // one byte.
          if (u == 0 || u > 255) {
            error = "The report descriptor has a report ID outside 1 to 255.";
            return false;
          }
          g.report_id = static_cast<uint8_t>(u);
          break;
        case 9: g.report_count = static_cast<uint16_t>(u); break;
        case 10: stack.push_back(g); break;
        case 11:
          if (stack.empty()) {
            error = "The report descriptor pops more than it pushed.";
            return false;
          }
          // Brings back every global at once, the report ID and usage page included.
          g = stack.back();
          stack.pop_back();
          break;
        default: break;
      }
    } else if (kind == 2) {  // local
      // A 4-byte usage carries its own page in the upper half; shorter ones take the page in force
      // at this point.
      uint16_t page = item_size == 4 ? static_cast<uint16_t>(u >> 16) : g.usage_page;
      uint16_t id = static_cast<uint16_t>(u & 0xFFFF);
      if (tag == 0) {
        locals.usages.push_back({page, id, id, false});
      } else if (tag == 1) {
        locals.have_min = true;
        locals.min = u;
      } else if (tag == 2 && locals.have_min) {
        uint16_t min = static_cast<uint16_t>(locals.min & 0xFFFF);
        uint16_t min_page = (locals.min >> 16) ? static_cast<uint16_t>(locals.min >> 16) : page;
        if (id >= min) locals.usages.push_back({min_page, min, id, true});
        locals.have_min = false;
      }
    } else if (kind == 0) {  // main
      if (tag == 10) {  // collection
        if (depth == 0) {
          collections.emplace_back();
          current = &collections.back();
          // The collection is named by the first usage given before it, or by the current page and
          // usage 0 if there was none.
          current->usage_page = locals.usages.empty() ? g.usage_page : locals.usages.front().page;
          current->usage = locals.usages.empty() ? 0 : locals.usages.front().min;
          link_counter = 0;
          link_stack.assign(1, 0);
        } else {
          // Nested collections are numbered 1, 2, 3 in the order they open, and a number is not
          // used again after its collection closes. The top level itself is 0.
          link_stack.push_back(++link_counter);
        }
        ++depth;
      } else if (tag == 12) {  // end collection
        if (depth == 0) {
          error = "The report descriptor closes a collection it never opened.";
          return false;
        }
        --depth;
        // The stack has one entry for each open collection, so the depth check above also keeps it
        // from being popped while empty.
        link_stack.pop_back();
        if (depth == 0) current = nullptr;
      } else if (tag == 8 || tag == 9 || tag == 11) {
        HidReportType type = tag == 8 ? HidReportType::input : tag == 9 ? HidReportType::output : HidReportType::feature;
        // Two 16-bit factors can't overflow 32 bits.
        uint32_t bits = static_cast<uint32_t>(g.report_size) * g.report_count;
        // A report seen for the first time starts at bit 8, behind its ID byte. `offset` refers to
        // the stored entry, so adding to it below moves the report on.
        uint32_t& offset = offsets.try_emplace({static_cast<int>(type), g.report_id}, 8u).first->second;
        if (g.report_size > 32 || offset + bits > kMaxReportBits) {
          error = "The report descriptor declares a field larger than a report can hold.";
          return false;
        }
        // A constant field is padding only when it names no usage: headsets
        // that mark their buttons constant by mistake still report them.
        if (current && bits > 0 && !locals.usages.empty()) {
          HidField f;
          f.type = type;
          f.report_id = g.report_id;
          f.link_collection = link_stack.back();
          f.bit_offset = offset;
          f.bit_size = g.report_size;
          f.report_count = g.report_count;
          // Main item flags: bit 1 set means variable, bit 2 relative, bit 6 a null state. So 0x02
          // is a variable absolute field, and 0x00 an array.
          f.is_array = !(u & 2);
          f.is_absolute = !(u & 4);
          f.has_null = u & 0x40;
          f.logical_min = g.logical_min;
          f.logical_max = g.logical_max;
          // A maximum written without its sign bit in mind (0xFF as one byte).
          if (f.logical_min >= 0 && f.logical_max < f.logical_min)
            f.logical_max = static_cast<int32_t>(g.logical_max_unsigned);
          f.usages = locals.usages;
          if (g.report_id != 0) current->uses_report_ids = true;
          current->fields.push_back(std::move(f));
        }
        // Padding advances the offset even though no field is kept; otherwise each later field
        // would be read from the wrong bits. One button bit and 7 bits of padding take 8 to 16.
        offset += bits;
        if (current) {
          // Rounds up to whole bytes, ID byte included: 19 bits need 3. With several report IDs
          // the longest report of the type sets the length.
          size_t length = (offset + 7) / 8;
          size_t& slot = type == HidReportType::input    ? current->input_report_length
                         : type == HidReportType::output ? current->output_report_length
                                                         : current->feature_report_length;
          slot = std::max(slot, length);
        }
      }
      // Done after every main item, collections included, so that the usage naming a collection
      // doesn't end up in its first field.
      locals = Locals{};
    }
  }
  if (depth != 0) {
    error = "The report descriptor leaves a collection open.";
    return false;
  }
  return true;
}

}  // namespace headsets
