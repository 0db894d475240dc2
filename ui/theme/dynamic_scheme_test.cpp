/*
 * Checks the colour code against stored reference vectors, one JSON record per seed colour. Each
 * test loads the vectors again, turns the hex strings into colours, runs one part of the algorithm
 * and compares the result. HCT values may differ by 1e-6, while finished colours must match to the
 * bit.
 */
#include "ui/theme/dynamic_scheme.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillon::ui {
namespace {

// Vectors written by tests/ui/m3/make_vectors.mjs from the reference package.
nlohmann::json vectors() {
  // The path is built from the source directory macro, so the working directory of the test run
  // does not matter. If the file cannot be read, the text is empty and the parser throws, which
  // fails the test.
  std::ifstream in(std::string(QUILLON_SOURCE_DIR) + "/ui/theme/testdata/m3_vectors.json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str())["vectors"];
}

// Base 16 accepts text with or without a 0x prefix. An unsigned parse is needed because an opaque
// colour such as 0xFF000000 does not fit a signed 32-bit integer.
Argb hex(const nlohmann::json& value) { return static_cast<Argb>(std::stoul(value.get<std::string>(), nullptr, 16)); }

// Colours are compared as text so that a failure prints readable hex. Ten characters and the
// terminator fit the buffer.
std::string show(Argb c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", c);
  return buf;
}

TEST(DynamicScheme, HctOfEverySeedMatchesTheReference) {
  const auto all = vectors();
  // Guards against a cut or empty list, over which the loops of the other tests would pass without
  // checking anything.
  ASSERT_EQ(all.size(), 50u);
  for (const auto& v : all) {
    const Hct hct = Hct::from_argb(hex(v["seed"]));
    EXPECT_NEAR(hct.hue, v["hue"].get<double>(), 1e-6) << v["seed"];
    EXPECT_NEAR(hct.chroma, v["chroma"].get<double>(), 1e-6) << v["seed"];
    EXPECT_NEAR(hct.tone, v["tone"].get<double>(), 1e-6) << v["seed"];
  }
}

TEST(DynamicScheme, TonalPalettesMatchTheReference) {
  for (const auto& v : vectors()) {
    // Hue and chroma come from our own conversion, not from the record, so an error there can show
    // up here too.
    const Hct hct = Hct::from_argb(hex(v["seed"]));
    // The palette is an object keyed by tone as text, so a key "40" is read as tone 40.0.
    for (auto it = v["palette"].begin(); it != v["palette"].end(); ++it)
      EXPECT_EQ(show(palette_tone(hct.hue, hct.chroma, std::stod(it.key()))), show(hex(it.value())))
          << v["seed"] << " tone " << it.key();
  }
}

TEST(DynamicScheme, DarkVibrantPrimaryMatchesTheReference) {
  for (const auto& v : vectors())
    EXPECT_EQ(show(vibrant_dark_primary(hex(v["seed"]))), show(hex(v["vibrantDarkPrimary"]))) << v["seed"];
}

TEST(DynamicScheme, TonalSpotRolesMatchTheReference) {
  // Pairs the JSON name of a role with its member in ColorScheme. A role added to the struct stays
  // untested until it gets a row here.
  struct Field {
    const char* name;
    Argb ColorScheme::*field;
  } kFields[] = {
      {"primary", &ColorScheme::primary},
      {"onPrimary", &ColorScheme::on_primary},
      {"primaryContainer", &ColorScheme::primary_container},
      {"onPrimaryContainer", &ColorScheme::on_primary_container},
      {"secondary", &ColorScheme::secondary},
      {"onSecondary", &ColorScheme::on_secondary},
      {"secondaryContainer", &ColorScheme::secondary_container},
      {"onSecondaryContainer", &ColorScheme::on_secondary_container},
      {"tertiary", &ColorScheme::tertiary},
      {"onTertiary", &ColorScheme::on_tertiary},
      {"tertiaryContainer", &ColorScheme::tertiary_container},
      {"onTertiaryContainer", &ColorScheme::on_tertiary_container},
      {"error", &ColorScheme::error},
      {"onError", &ColorScheme::on_error},
      {"errorContainer", &ColorScheme::error_container},
      {"onErrorContainer", &ColorScheme::on_error_container},
      {"surface", &ColorScheme::surface},
      {"onSurface", &ColorScheme::on_surface},
      {"onSurfaceVariant", &ColorScheme::on_surface_variant},
      {"outline", &ColorScheme::outline},
      {"outlineVariant", &ColorScheme::outline_variant},
      {"inverseSurface", &ColorScheme::inverse_surface},
      {"inverseOnSurface", &ColorScheme::on_inverse_surface},
      {"inversePrimary", &ColorScheme::inverse_primary},
      {"surfaceContainerLowest", &ColorScheme::surface_container_lowest},
      {"surfaceContainerLow", &ColorScheme::surface_container_low},
      {"surfaceContainer", &ColorScheme::surface_container},
      {"surfaceContainerHigh", &ColorScheme::surface_container_high},
      {"surfaceContainerHighest", &ColorScheme::surface_container_highest},
      {"shadow", &ColorScheme::shadow},
      {"scrim", &ColorScheme::scrim},
      {"surfaceTint", &ColorScheme::surface_tint},
  };
  for (const auto& v : vectors()) {
    for (bool dark : {false, true}) {
      const ColorScheme scheme = tonal_spot_scheme(hex(v["seed"]), dark);
      // The record is const, so a lookup cannot add a missing key: both schemes and every name in
      // the table must be in the file.
      const auto& want = v[dark ? "tonalSpotDark" : "tonalSpotLight"];
      for (const Field& f : kFields)
        EXPECT_EQ(show(scheme.*(f.field)), show(hex(want[f.name]))) << v["seed"] << (dark ? " dark " : " light ")
                                                                     << f.name;
    }
  }
}

}  // namespace
}  // namespace quillon::ui
