#include "engines/media/codecs/owned_audio_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engines/media/codecs/amr_payload.h"
#include "engines/media/codecs/test_tone.h"

namespace quillon::media {
namespace {

std::vector<int16_t> sine_frame(size_t samples, uint32_t rate, size_t frame_index, double hz = 440) {
  std::vector<int16_t> frame(samples);
  for (size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(frame_index * samples + i) / rate;
    frame[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * t));
  }
  return frame;
}

using testing::tone_share;

TEST(CodecInfo, Columns) {
  struct Case {
    int32_t type;
    const char* name;
    uint32_t clock;
    uint32_t pcm;
    uint64_t samples;
    uint64_t bytes;
  } kCases[] = {
      {kCodecPcmu, "PCMU", 8000, 8000, 160, 160},   {kCodecPcma, "PCMA", 8000, 8000, 160, 160},
      {kCodecOpus, "opus", 48000, 8000, 160, 0},    {kCodecG722, "G722", 8000, 16000, 320, 160},
      {kCodecG729, "G729", 8000, 8000, 160, 20},    {kCodecIlbc, "iLBC", 8000, 8000, 240, 50},
      {kCodecIlbc, "iLBC", 8000, 8000, 160, 38},    {kCodecAmr, "AMR", 8000, 8000, 160, 0},
      {kCodecAmrWb, "AMR-WB", 16000, 16000, 320, 0}, {42, "unknown", 8000, 8000, 160, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_STREQ(codec_name(c.type), c.name);
    EXPECT_EQ(codec_rtp_clock_rate(c.type), c.clock) << c.name;
    EXPECT_EQ(codec_pcm_rate(c.type), c.pcm) << c.name;
    EXPECT_EQ(codec_frame_bytes(c.type, c.samples), c.bytes) << c.name;
  }
}

TEST(OwnedAudioCodec, OpenRefusals) {
  struct Case {
    int32_t type;
    int32_t rate;
    uint64_t frame;
    int32_t mode;
    int expected;
  } kCases[] = {
      {kCodecPcmu, 0, 160, -1, kCodecBadArgument},   {kCodecPcmu, 8000, 0, -1, kCodecBadArgument},
      {kCodecG722, 16000, 321, -1, kCodecOpenFailed}, {kCodecG722, 8000, 320, -1, kCodecOpenFailed},
      {kCodecG729, 8000, 100, -1, kCodecOpenFailed},  {kCodecG729, 8000, 560, -1, kCodecOpenFailed},
      {kCodecIlbc, 8000, 200, -1, kCodecOpenFailed},  {kCodecAmr, 8000, 320, -1, kCodecOpenFailed},
      {kCodecAmr, 8000, 160, 8, kCodecOpenFailed},    {kCodecAmrWb, 16000, 320, 9, kCodecOpenFailed},
      {kCodecAmrWb, 8000, 160, -1, kCodecOpenFailed}, {kCodecOpus, 11025, 160, -1, kCodecOpenFailed},
      {99, 8000, 160, -1, kCodecOpenFailed},          {kCodecIlbc, 16000, 160, -1, kCodecOpenFailed},
  };
  OwnedAudioCodec codec;
  for (const Case& c : kCases) {
    ASSERT_EQ(codec.open(kCodecPcmu, 8000, 160, -1, true), 0);
    EXPECT_EQ(codec.open(c.type, c.rate, c.frame, c.mode, true), c.expected)
        << c.type << " " << c.rate << " " << c.frame;
    EXPECT_FALSE(codec.is_open());
  }
}

struct RoundTrip {
  const char* label;
  int32_t type;
  int32_t rate;
  uint64_t frame;
  int32_t mode;
  bool octet_aligned;
  size_t payload;  // 0: variable
};

// Every codec at its call frame size; AMR and AMR-WB in every mode and both
// payload formats (octet-aligned: storage frame + 1, bandwidth-efficient:
// ceil((bits + 10) / 8)).
std::vector<RoundTrip> round_trips() {
  std::vector<RoundTrip> cases = {
      {"PCMU", kCodecPcmu, 8000, 160, -1, true, 160},
      {"PCMA", kCodecPcma, 8000, 160, -1, true, 160},
      {"opus", kCodecOpus, 8000, 160, -1, true, 0},
      {"G722", kCodecG722, 16000, 320, -1, true, 160},
      {"G729", kCodecG729, 8000, 160, -1, true, 20},
      {"G729 30ms", kCodecG729, 8000, 240, -1, true, 30},
      {"iLBC 20ms", kCodecIlbc, 8000, 160, -1, true, 38},
      {"iLBC 30ms", kCodecIlbc, 8000, 240, -1, true, 50},
  };
  for (int wideband = 0; wideband < 2; ++wideband) {
    for (int mode = 0; mode <= (wideband ? 8 : 7); ++mode) {
      const int bits = amr_frame_bits(wideband, mode);
      for (int oa = 0; oa < 2; ++oa) {
        cases.push_back({wideband ? "AMR-WB" : "AMR", wideband ? kCodecAmrWb : kCodecAmr,
                         wideband ? 16000 : 8000, wideband ? 320u : 160u, mode, oa == 1,
                         oa ? static_cast<size_t>((bits + 7) / 8 + 2)
                            : static_cast<size_t>((bits + 10 + 7) / 8)});
      }
    }
  }
  return cases;
}

TEST(OwnedAudioCodec, EncodesAndDecodesEveryCodec) {
  for (const RoundTrip& c : round_trips()) {
    SCOPED_TRACE(::testing::Message() << c.label << " mode " << c.mode << " oa " << c.octet_aligned);
    OwnedAudioCodec codec;
    ASSERT_EQ(codec.open(c.type, c.rate, c.frame, c.mode, c.octet_aligned), 0);
    std::vector<int16_t> decoded_tail;
    for (size_t f = 0; f < 25; ++f) {
      const std::vector<int16_t> frame = sine_frame(c.frame, c.rate, f);
      std::vector<uint8_t> payload;
      ASSERT_EQ(codec.encode(frame.data(), frame.size(), payload), 0);
      if (c.payload != 0) {
        ASSERT_EQ(payload.size(), c.payload);
      } else {
        ASSERT_GT(payload.size(), 0u);
        ASSERT_LE(payload.size(), 1275u);
      }
      std::vector<int16_t> pcm;
      ASSERT_EQ(codec.decode(payload.data(), payload.size(), pcm), 0);
      ASSERT_EQ(pcm.size(), c.frame);
      if (f >= 15) decoded_tail.insert(decoded_tail.end(), pcm.begin(), pcm.end());
    }
    // Low AMR modes are coarse; every codec must still carry the tone.
    EXPECT_GT(tone_share(decoded_tail, c.rate, 440), 0.5);
  }
}

TEST(OwnedAudioCodec, AmrHighestModeIs122) {
  OwnedAudioCodec oa, be;
  ASSERT_EQ(oa.open(kCodecAmr, 8000, 160, -1, true), 0);
  ASSERT_EQ(be.open(kCodecAmr, 8000, 160, -1, false), 0);
  const std::vector<int16_t> frame = sine_frame(160, 8000, 0);
  std::vector<uint8_t> a, b;
  ASSERT_EQ(oa.encode(frame.data(), frame.size(), a), 0);
  ASSERT_EQ(be.encode(frame.data(), frame.size(), b), 0);
  ASSERT_EQ(a.size(), 33u);
  EXPECT_EQ(a[0], 0xF0);
  EXPECT_EQ(a[1], 7 << 3 | 4);  // FT 7, Q 1
  ASSERT_EQ(b.size(), 32u);
  EXPECT_EQ(b[0], 0xF0 | 3);  // CMR 15, F 0, FT high bits 011
  EXPECT_EQ(b[1] & 0xC0, 0xC0);  // FT low bit 1, Q 1
}

// The caller's frame stays as it was, so two fresh slots fed the same frame
// one after the other give the same payload.
TEST(OwnedAudioCodec, EncodeLeavesTheFrameUntouched) {
  struct Case {
    int32_t type;
    int32_t rate;
    uint64_t samples;
  } kCases[] = {{kCodecAmr, 8000, 160}, {kCodecAmrWb, 16000, 320}, {kCodecG729, 8000, 160},
                {kCodecOpus, 8000, 160}, {kCodecG722, 16000, 320}, {kCodecIlbc, 8000, 240}};
  for (const Case& c : kCases) {
    std::vector<int16_t> frame = sine_frame(c.samples, c.rate, 0);
    for (int16_t& v : frame) v = static_cast<int16_t>(v | 7);
    const std::vector<int16_t> original = frame;
    OwnedAudioCodec first, second;
    ASSERT_EQ(first.open(c.type, c.rate, c.samples, -1, true), 0) << c.type;
    ASSERT_EQ(second.open(c.type, c.rate, c.samples, -1, true), 0) << c.type;
    std::vector<uint8_t> a, b;
    ASSERT_EQ(first.encode(frame.data(), frame.size(), a), 0) << c.type;
    EXPECT_EQ(frame, original) << c.type;
    ASSERT_EQ(second.encode(frame.data(), frame.size(), b), 0) << c.type;
    EXPECT_EQ(a, b) << c.type;
  }
}

TEST(AmrPayload, BandwidthEfficientBitLayout) {
  // AMR FT 0 (95 speech bits, all ones), Q 1: CMR 1111, F 0, FT 0000, Q 1,
  // then the bits from bit 10 on, 105 bits in 14 bytes.
  std::vector<uint8_t> storage(13, 0xFF);
  storage[0] = 0 << 3 | 4;
  storage[12] = 0xFE;  // 95 bits: the last byte holds 7
  std::vector<uint8_t> payload;
  ASSERT_TRUE(amr_storage_to_payload(false, false, storage.data(), storage.size(), payload));
  std::vector<uint8_t> expected(14, 0xFF);
  expected[0] = 0xF0;
  expected[1] = 0x7F;
  expected[13] = 0x80;
  EXPECT_EQ(payload, expected);
  std::vector<uint8_t> back;
  bool good = false;
  ASSERT_TRUE(amr_payload_to_storage(false, false, payload.data(), payload.size(), back, good));
  EXPECT_EQ(back, storage);
  EXPECT_TRUE(good);

  // Octet-aligned: 0xF0 then the storage frame unchanged.
  ASSERT_TRUE(amr_storage_to_payload(false, true, storage.data(), storage.size(), payload));
  ASSERT_EQ(payload.size(), 14u);
  EXPECT_EQ(payload[0], 0xF0);
  EXPECT_EQ(std::vector<uint8_t>(payload.begin() + 1, payload.end()), storage);

  // Encoder output the slot refuses: wrong length, NO_DATA, refused type.
  const std::vector<uint8_t> short_frame(storage.begin(), storage.end() - 1);
  EXPECT_FALSE(amr_storage_to_payload(false, true, short_frame.data(), short_frame.size(), payload));
  const uint8_t no_data[2] = {15 << 3 | 4, 0};
  EXPECT_FALSE(amr_storage_to_payload(false, true, no_data, 2, payload));
  const uint8_t ft9[6] = {9 << 3 | 4, 0, 0, 0, 0, 0};
  EXPECT_FALSE(amr_storage_to_payload(false, true, ft9, 6, payload));
}

TEST(AmrPayload, BitTables) {
  const int amr[16] = {95, 103, 118, 134, 148, 159, 204, 244, 39, -1, -1, -1, -1, -1, -1, 0};
  const int amr_wb[16] = {132, 177, 253, 285, 317, 365, 397, 461, 477, 40, -1, -1, -1, -1, 0, 0};
  for (int ft = 0; ft < 16; ++ft) {
    EXPECT_EQ(amr_frame_bits(false, ft), amr[ft]) << ft;
    EXPECT_EQ(amr_frame_bits(true, ft), amr_wb[ft]) << ft;
  }
  EXPECT_EQ(amr_frame_bits(false, 16), -1);
}

TEST(OwnedAudioCodec, BothPayloadFormatsDecodeTheSameFrame) {
  for (int wideband = 0; wideband < 2; ++wideband) {
    const int32_t type = wideband ? kCodecAmrWb : kCodecAmr;
    const int32_t rate = wideband ? 16000 : 8000;
    const uint64_t frame = wideband ? 320 : 160;
    OwnedAudioCodec oa, be, oa_decoder;
    ASSERT_EQ(oa.open(type, rate, frame, 2, true), 0);
    ASSERT_EQ(be.open(type, rate, frame, 2, false), 0);
    ASSERT_EQ(oa_decoder.open(type, rate, frame, 2, true), 0);
    for (size_t f = 0; f < 5; ++f) {
      const std::vector<int16_t> pcm = sine_frame(frame, rate, f);
      std::vector<uint8_t> a, storage, b;
      ASSERT_EQ(oa.encode(pcm.data(), pcm.size(), a), 0);
      bool good = false;
      ASSERT_TRUE(amr_payload_to_storage(wideband, true, a.data(), a.size(), storage, good));
      ASSERT_TRUE(amr_storage_to_payload(wideband, false, storage.data(), storage.size(), b));
      std::vector<int16_t> from_oa, from_be;
      ASSERT_EQ(oa_decoder.decode(a.data(), a.size(), from_oa), 0);
      ASSERT_EQ(be.decode(b.data(), b.size(), from_be), 0);
      EXPECT_EQ(from_oa, from_be);
    }
  }
}

TEST(OwnedAudioCodec, RefusesMalformedAmrPayloads) {
  OwnedAudioCodec oa, be;
  ASSERT_EQ(oa.open(kCodecAmr, 8000, 160, -1, true), 0);
  ASSERT_EQ(be.open(kCodecAmr, 8000, 160, -1, false), 0);
  const std::vector<int16_t> frame = sine_frame(160, 8000, 0);
  std::vector<uint8_t> good_oa, good_be;
  ASSERT_EQ(oa.encode(frame.data(), frame.size(), good_oa), 0);
  ASSERT_EQ(be.encode(frame.data(), frame.size(), good_be), 0);
  struct Case {
    const char* label;
    OwnedAudioCodec* codec;
    std::vector<uint8_t> payload;
  } kCases[] = {
      {"low CMR bits", &oa, [&] { auto p = good_oa; p[0] = 0x71; return p; }()},
      {"two frames (F=1)", &oa, [&] { auto p = good_oa; p[1] |= 0x80; return p; }()},
      {"ToC padding bits", &oa, [&] { auto p = good_oa; p[1] |= 0x01; return p; }()},
      {"octet-aligned too long", &oa, [&] { auto p = good_oa; p.push_back(0); return p; }()},
      {"octet-aligned too short", &oa, [&] { auto p = good_oa; p.pop_back(); return p; }()},
      {"refused FT 9", &oa, {0xF0, 9 << 3 | 4, 0, 0, 0, 0}},
      {"one byte", &oa, {0xF0}},
      {"bandwidth-efficient F=1", &be, [&] { auto p = good_be; p[0] |= 0x08; return p; }()},
      {"bandwidth-efficient too long", &be, [&] { auto p = good_be; p.push_back(0); return p; }()},
  };
  for (const Case& c : kCases) {
    std::vector<int16_t> out(5, 1);
    EXPECT_EQ(c.codec->decode(c.payload.data(), c.payload.size(), out), kCodecDecodeFailed) << c.label;
    EXPECT_TRUE(out.empty()) << c.label;
  }
  // A NO_DATA frame (FT 15) and a frame marked bad (Q 0) are accepted and
  // concealed by the decoder.
  const std::vector<uint8_t> no_data = {0xF0, 15 << 3 | 4};
  std::vector<int16_t> out;
  EXPECT_EQ(oa.decode(no_data.data(), no_data.size(), out), 0);
  EXPECT_EQ(out.size(), 160u);
  auto bad = good_oa;
  bad[1] &= static_cast<uint8_t>(~0x04);
  EXPECT_EQ(oa.decode(bad.data(), bad.size(), out), 0);
  EXPECT_EQ(out.size(), 160u);
}

TEST(OwnedAudioCodec, SizeAndStateRefusals) {
  OwnedAudioCodec codec;
  std::vector<uint8_t> payload;
  std::vector<int16_t> pcm;
  const std::vector<int16_t> frame = sine_frame(160, 8000, 0);
  const uint8_t byte = 0xFF;
  EXPECT_EQ(codec.encode(frame.data(), 160, payload), kCodecBadArgument);  // not open
  EXPECT_EQ(codec.decode(&byte, 1, pcm), kCodecBadArgument);
  EXPECT_EQ(codec.conceal_lost(pcm), kCodecBadArgument);

  ASSERT_EQ(codec.open(kCodecPcmu, 8000, 160, -1, true), 0);
  pcm.assign(3, 1);
  EXPECT_EQ(codec.conceal_lost(pcm), kCodecUnsupported);  // the session repeats the last frame
  EXPECT_TRUE(pcm.empty());
  EXPECT_EQ(codec.encode(frame.data(), 159, payload), kCodecBadArgument);
  EXPECT_EQ(codec.encode(nullptr, 160, payload), kCodecBadArgument);
  EXPECT_EQ(codec.decode(nullptr, 1, pcm), kCodecBadArgument);
  EXPECT_EQ(codec.decode(&byte, 0, pcm), kCodecBadArgument);

  ASSERT_EQ(codec.open(kCodecG729, 8000, 160, -1, true), 0);
  const std::vector<uint8_t> g729(19, 0);
  EXPECT_EQ(codec.decode(g729.data(), g729.size(), pcm), kCodecDecodeFailed);

  ASSERT_EQ(codec.open(kCodecG722, 16000, 320, -1, true), 0);
  const std::vector<uint8_t> g722(100, 0);
  EXPECT_EQ(codec.decode(g722.data(), g722.size(), pcm), kCodecDecodeFailed);
  EXPECT_TRUE(pcm.empty());

  // An opus packet of 40 ms does not fit a 20 ms slot.
  OwnedAudioCodec wide;
  ASSERT_EQ(wide.open(kCodecOpus, 8000, 320, -1, true), 0);
  const std::vector<int16_t> long_frame = sine_frame(320, 8000, 0);
  ASSERT_EQ(wide.encode(long_frame.data(), long_frame.size(), payload), 0);
  ASSERT_EQ(codec.open(kCodecOpus, 8000, 160, -1, true), 0);
  EXPECT_EQ(codec.decode(payload.data(), payload.size(), pcm), kCodecDecodeFailed);
  EXPECT_TRUE(pcm.empty());

  codec.close();
  EXPECT_FALSE(codec.is_open());
  EXPECT_EQ(codec.encode(frame.data(), 160, payload), kCodecBadArgument);
}

}  // namespace
}  // namespace quillon::media
