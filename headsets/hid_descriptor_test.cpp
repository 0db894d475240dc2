/*
 * Runs parse_hid_descriptor on byte descriptors and checks the collections it builds, from their
 * capabilities down to single report bits. The descriptors are shared fixtures or arrays written
 * out in a test. Reading is checked with get_usages and get_usage_value on hand-made reports,
 * writing with initialize_report followed by set_usage. The last test takes the opposite side and
 * expects a refusal with an error text.
 */
#include "headsets/hid_descriptor.h"

#include <gtest/gtest.h>

#include "headsets/testing/hid_fixtures.h"

namespace headsets {
namespace {

using testing::kQualcommAdkHeadset;
using testing::kTwoCollectionHeadset;
using testing::kValueHookSwitch;

// A failed parse is recorded with EXPECT_TRUE, since gtest's ASSERT macros cannot be used in a
// function that returns a value. The caller still gets whatever was built, so each test asserts
// the collection count before it indexes.
std::vector<HidCollection> parse(const std::vector<uint8_t>& bytes) {
  std::vector<HidCollection> collections;
  std::string error;
  EXPECT_TRUE(parse_hid_descriptor(bytes.data(), bytes.size(), collections, error)) << error;
  return collections;
}

TEST(HidDescriptor, ReadsBothCollectionsOfThePublishedHeadsetDescriptor) {
  auto collections = parse(kQualcommAdkHeadset);
  ASSERT_EQ(collections.size(), 2u);
  EXPECT_EQ(collections[0].usage_page, 0x0C);
  const HidCollection& phone = collections[1];
  EXPECT_EQ(phone.usage_page, 0x0B);
  EXPECT_EQ(phone.usage, 0x05);
  EXPECT_TRUE(phone.uses_report_ids);
  // The report ID byte plus two data bytes, which is why the three-byte report below is accepted
  // and the one-byte report is not.
  EXPECT_EQ(phone.input_report_length, 3u);
  EXPECT_EQ(phone.output_report_length, 2u);

  auto buttons = phone.button_caps(HidReportType::input);
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_EQ(buttons[0].usage_min, 0x2F);
  EXPECT_FALSE(buttons[0].is_absolute);  // Phone Mute is relative
  EXPECT_EQ(buttons[1].usage_min, 0x20);
  EXPECT_TRUE(buttons[1].is_absolute);
  EXPECT_EQ(buttons[2].usage_min, 0x21);
  EXPECT_EQ(buttons[3].usage_page, 0x0B);  // the programmable button's first usage
  for (const auto& cap : buttons) EXPECT_EQ(cap.report_id, 2);
  EXPECT_TRUE(phone.value_caps(HidReportType::input).empty());
  EXPECT_EQ(phone.report_ids(HidReportType::output), (std::vector<uint8_t>{0x09, 0x17, 0x18, 0x20}));

  // Hook Switch and Flash down, mute up.
  std::vector<uint16_t> usages;
  // The ID byte 0x02 selects the report, and 0x06 has bits 1 and 2 set. Bit 0, the mute button
  // listed first in the caps, is clear, so only 0x20 and 0x21 come back.
  ASSERT_TRUE(phone.get_usages(HidReportType::input, 0x0B, 0, {0x02, 0x06, 0x00}, usages));
  EXPECT_EQ(usages, (std::vector<uint16_t>{0x20, 0x21}));
  EXPECT_FALSE(phone.get_usages(HidReportType::input, 0x0B, 0, {0x02}, usages));  // too short
}

TEST(HidDescriptor, ClassifiesOneBitNullStateFieldsAsValues) {
  auto collections = parse(kValueHookSwitch);
  ASSERT_EQ(collections.size(), 1u);
  const HidCollection& c = collections[0];
  EXPECT_FALSE(c.uses_report_ids);
  EXPECT_EQ(c.input_report_length, 2u);
  EXPECT_TRUE(c.button_caps(HidReportType::input).empty());
  auto values = c.value_caps(HidReportType::input);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].usage_min, 0x20);
  EXPECT_EQ(values[0].bit_size, 1);
  EXPECT_EQ(values[0].logical_max, 1);
  EXPECT_EQ(values[1].usage_min, 0x2F);
  EXPECT_EQ(values[1].logical_max, 2);
  uint32_t value = 0;
  // 0x05 is binary 101. The lowest bit is the value of usage 0x20, giving 1, and the bits above it
  // belong to usage 0x2F, giving binary 10, or 2. The leading 0x00 is the ID byte of a device
  // without report IDs.
  ASSERT_TRUE(c.get_usage_value(HidReportType::input, 0x0B, 0, 0x2F, {0x00, 0x05}, value));
  EXPECT_EQ(value, 2u);
  ASSERT_TRUE(c.get_usage_value(HidReportType::input, 0x0B, 0, 0x20, {0x00, 0x05}, value));
  EXPECT_EQ(value, 1u);
}

TEST(HidDescriptor, PacksOutputButtonsAndArrays) {
  // LEDs as variable bits in report 3, and a keypad-style array in report 4.
  const std::vector<uint8_t> descriptor = {
      0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x85, 0x03, 0x05, 0x08, 0x15, 0x00, 0x25, 0x01,
      0x09, 0x17, 0x09, 0x18, 0x75, 0x01, 0x95, 0x02, 0x91, 0x02, 0x95, 0x06, 0x91, 0x01,
      0x85, 0x04, 0x05, 0x0B, 0x15, 0x01, 0x25, 0x03, 0x19, 0x20, 0x29, 0x22, 0x75, 0x04, 0x95, 0x02, 0x91, 0x00,
      0xC0};
  auto collections = parse(descriptor);
  ASSERT_EQ(collections.size(), 1u);
  const HidCollection& c = collections[0];
  std::vector<uint8_t> report;
  ASSERT_TRUE(c.initialize_report(HidReportType::output, 3, c.output_report_length, report));
  // The report must be initialized first, because its first byte tells set_usage which report's
  // fields to search. Usage 0x18 is the second LED, so it sets bit 1 and the data byte becomes
  // 0x02.
  ASSERT_TRUE(c.set_usage(HidReportType::output, 0x08, 0, 0x18, report));
  EXPECT_EQ(report, (std::vector<uint8_t>{0x03, 0x02}));
  EXPECT_FALSE(c.set_usage(HidReportType::output, 0x08, 0, 0x09, report));  // no Mute LED

  ASSERT_TRUE(c.initialize_report(HidReportType::output, 4, c.output_report_length, report));
  // An array slot holds an index instead of one bit per usage. 0x22 is third in the range and puts
  // 3 in the low four bits, then 0x20 puts 1 in the next four, which makes 0x13.
  ASSERT_TRUE(c.set_usage(HidReportType::output, 0x0B, 0, 0x22, report));
  ASSERT_TRUE(c.set_usage(HidReportType::output, 0x0B, 0, 0x20, report));
  EXPECT_EQ(report, (std::vector<uint8_t>{0x04, 0x13}));
  EXPECT_FALSE(c.set_usage(HidReportType::output, 0x0B, 0, 0x21, report));  // both slots taken
  EXPECT_FALSE(c.initialize_report(HidReportType::output, 7, c.output_report_length, report));
}

TEST(HidDescriptor, SeparatesTopLevelCollectionsAndLinkCollections) {
  auto collections = parse(kTwoCollectionHeadset);
  ASSERT_EQ(collections.size(), 2u);
  EXPECT_EQ(collections[0].usage, 0x05);
  EXPECT_EQ(collections[1].usage, 0x01);
  // route_hidraw_read depends on this separation: an ID claimed by both collections would have one
  // report delivered twice.
  EXPECT_TRUE(collections[0].has_input_report_id(1));
  EXPECT_FALSE(collections[0].has_input_report_id(2));
  EXPECT_TRUE(collections[1].has_input_report_id(2));
}

TEST(HidDescriptor, RefusesMalformedDescriptors) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut inside an item", {0x05, 0x0B, 0x09}},
      {"collection left open", {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01}},
      {"end without collection", {0xC0}},
      {"report ID 0", {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x85, 0x00, 0xC0}},
      {"pop without push", {0xB4}},
      {"field larger than a report",
       {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x09, 0x20, 0x75, 0x20, 0x96, 0xFF, 0x7F, 0x81, 0x02, 0xC0}},
  };
  for (const auto& c : cases) {
    std::vector<HidCollection> collections;
    std::string error;
    // The empty case passes the data() of an empty vector, which may be null, with size 0, so the
    // parser must look at the size before it reads.
    EXPECT_FALSE(parse_hid_descriptor(c.bytes.data(), c.bytes.size(), collections, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

}  // namespace
}  // namespace headsets
