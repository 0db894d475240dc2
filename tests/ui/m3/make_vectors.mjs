// Writes the colour fixtures of the theme tests under ui/theme/testdata/.
// Run once by a person (node tests/ui/m3/make_vectors.mjs); CI never runs it.
// It installs the reference package at a pinned version in a temporary folder.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const VERSION = '0.3.0';
const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, '..', '..', '..', 'ui', 'theme', 'testdata');
const work = mkdtempSync(join(tmpdir(), 'm3-vectors-'));
try {
  execFileSync('npm', ['install', '--prefix', work, '--no-audit', '--no-fund',
                       `@material/material-color-utilities@${VERSION}`], { stdio: 'inherit' });
  const m = await import(pathToFileURL(join(work, 'node_modules', '@material', 'material-color-utilities',
                                            'index.js')).href);
  const hex = (argb) => '0x' + (argb >>> 0).toString(16).toUpperCase().padStart(8, '0');

  // About fifty seeds: the default brand, greys, primaries and a spread of hues.
  const seeds = [0xFF52529F, 0xFF2E8B57, 0xFF3366CC, 0xFF000000, 0xFFFFFFFF, 0xFF808080, 0xFFFF0000, 0xFF00FF00,
                 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF6750A4, 0xFFB3261E, 0xFF1E88E5, 0xFF43A047];
  let x = 0x12345678;
  while (seeds.length < 50) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    seeds.push((0xFF000000 | (x & 0xFFFFFF)) >>> 0);
  }
  const tones = [0, 4, 6, 10, 12, 17, 20, 22, 24, 30, 40, 50, 60, 70, 80, 87, 90, 92, 94, 95, 96, 98, 99, 100];
  const vectors = seeds.map((seed) => {
    const hct = m.Hct.fromInt(seed);
    const palette = m.TonalPalette.fromHueAndChroma(hct.hue, hct.chroma);
    const vibrant = new m.SchemeVibrant(hct, true, 0.0);
    const roles = {};
    for (const dark of [false, true]) {
      const s = new m.SchemeTonalSpot(hct, dark, 0.0);
      const r = {};
      for (const name of ['primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer', 'secondary',
                          'onSecondary', 'secondaryContainer', 'onSecondaryContainer', 'tertiary', 'onTertiary',
                          'tertiaryContainer', 'onTertiaryContainer', 'error', 'onError', 'errorContainer',
                          'onErrorContainer', 'surface', 'onSurface', 'onSurfaceVariant', 'outline', 'outlineVariant',
                          'inverseSurface', 'inverseOnSurface', 'inversePrimary', 'surfaceContainerLowest',
                          'surfaceContainerLow', 'surfaceContainer', 'surfaceContainerHigh',
                          'surfaceContainerHighest', 'shadow', 'scrim', 'surfaceTint']) {
        r[name] = hex(m.MaterialDynamicColors[name].getArgb(s));
      }
      roles[dark ? 'tonalSpotDark' : 'tonalSpotLight'] = r;
    }
    return {
      seed: hex(seed),
      hue: hct.hue, chroma: hct.chroma, tone: hct.tone,
      palette: Object.fromEntries(tones.map((t) => [String(t), hex(palette.tone(t))])),
      vibrantDarkPrimary: hex(m.MaterialDynamicColors.primary.getArgb(vibrant)),
      ...roles,
    };
  });
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'm3_vectors.json'),
                JSON.stringify({ package: `@material/material-color-utilities@${VERSION}`, vectors }, null, 1) + '\n');
  console.log(`wrote ${vectors.length} seeds to ${out}`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
