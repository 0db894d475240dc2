// Build-time tool: turns the Unicode emoji test file and the CLDR annotations
// into the emoji picker's data files.
//
//   emoji_catalogue_tool <emoji-test.txt> <cldr common dir> <out dir> <locale>...
//
// <out dir>/catalogue.txt: "\t<category>" lines (a tab first: no emoji
// starts with one, while the keycaps start with "#"), then one line per emoji of
// that category: the fully-qualified emoji, a tab, and its skin-tone variants
// separated by spaces (none for emoji without tones).
// <out dir>/<locale>.txt: one line per emoji with keywords in that locale:
// the emoji, a tab, its name, a tab, its keywords separated by "|".

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSaveFile>
#include <QTextStream>
#include <QXmlStreamReader>

#include <cstdio>
#include <vector>

namespace {

constexpr char32_t kFirstTone = 0x1F3FB, kLastTone = 0x1F3FF;

// The picker's categories (after the recent one): emoji-test groups map onto them.
int category_of(const QString& group) {
  if (group == "Smileys & Emotion" || group == "People & Body") return 1;
  if (group == "Animals & Nature") return 2;
  if (group == "Food & Drink") return 3;
  if (group == "Activities") return 4;
  if (group == "Travel & Places") return 5;
  if (group == "Objects") return 6;
  if (group == "Symbols") return 7;
  if (group == "Flags") return 8;
  return -1;  // components (bare tones, hair styles) are not offered
}

// Matching key: annotations name emoji without the variation selector.
QString key_of(const QString& emoji) {
  QString out;
  for (char32_t c : emoji.toUcs4()) {
    if (c == 0xFE0F) continue;
    out += QString::fromUcs4(&c, 1);
  }
  return out;
}

// The emoji without skin tones, and the one tone it carries (0: none or mixed).
QString strip_tones(const QString& emoji, char32_t& tone) {
  QString out;
  tone = 0;
  bool mixed = false;
  for (char32_t c : emoji.toUcs4()) {
    if (c >= kFirstTone && c <= kLastTone) {
      if (tone && tone != c) mixed = true;
      tone = c;
      continue;
    }
    out += QString::fromUcs4(&c, 1);
  }
  if (mixed) tone = 0;
  return out;
}

struct Emoji {
  QString text;
  QString name;
  QStringList variants;
};

struct Annotation {
  QString name;
  QStringList keywords;
};

void read_annotations(const QString& path, QHash<QString, Annotation>& into) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd() && !xml.hasError()) {
    xml.readNext();
    if (!xml.isStartElement() || xml.name() != QLatin1String("annotation")) continue;
    const QString cp = key_of(xml.attributes().value("cp").toString());
    const bool tts = xml.attributes().value("type") == QLatin1String("tts");
    const QString value = xml.readElementText().trimmed();
    if (value.isEmpty() || value.startsWith(QStringLiteral("↑↑↑"))) continue;
    Annotation& a = into[cp];
    if (tts) {
      a.name = value;
    } else {
      a.keywords.clear();
      for (const QString& k : value.split('|')) {
        const QString t = k.trimmed();
        if (!t.isEmpty()) a.keywords << t;
      }
    }
  }
}

// A locale's annotations over its parent's (pt_PT over pt); zh_Hant stands alone.
QHash<QString, Annotation> annotations_for(const QString& cldr, const QString& locale) {
  QHash<QString, Annotation> out;
  QStringList chain{locale};
  for (QString l = locale; l.contains('_') && l != QLatin1String("zh_Hant");) {
    l = l.left(l.lastIndexOf('_'));
    chain.prepend(l);
  }
  for (const QString& l : chain) {
    read_annotations(cldr + "/annotations/" + l + ".xml", out);
    read_annotations(cldr + "/annotationsDerived/" + l + ".xml", out);
  }
  return out;
}

bool write_file(const QString& path, const QString& text) {
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write(text.toUtf8());
  return out.commit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 5) {
    std::fprintf(stderr, "usage: emoji_catalogue_tool <emoji-test.txt> <cldr common dir> <out dir> <locale>...\n");
    return 2;
  }
  QFile test(args[1]);
  if (!test.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  // In file order per category; variants join their base emoji.
  QMap<int, std::vector<Emoji>> categories;
  QHash<QString, std::pair<int, size_t>> by_key;
  int category = -1;
  QTextStream in(&test);
  in.setEncoding(QStringConverter::Utf8);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith(QLatin1String("# group:"))) {
      category = category_of(line.mid(8).trimmed());
      continue;
    }
    if (line.startsWith('#') || line.trimmed().isEmpty() || category < 0) continue;
    const int semi = line.indexOf(';'), hash = line.indexOf('#');
    if (semi < 0 || hash < semi || line.mid(semi + 1, hash - semi - 1).trimmed() != QLatin1String("fully-qualified"))
      continue;
    QString emoji;
    for (const QString& hex : line.left(semi).split(' ', Qt::SkipEmptyParts)) {
      const char32_t c = hex.toUInt(nullptr, 16);
      emoji += QString::fromUcs4(&c, 1);
    }
    // "# 😀 E1.0 grinning face"
    const QStringList comment = line.mid(hash + 1).trimmed().split(' ');
    const QString name = comment.mid(2).join(' ');
    char32_t tone = 0;
    const QString base = strip_tones(emoji, tone);
    if (base != emoji) {
      const auto it = by_key.constFind(key_of(base));
      if (tone && it != by_key.constEnd()) categories[it->first][it->second].variants << emoji;
      continue;  // mixed tones and tones of unknown bases are not offered
    }
    auto& list = categories[category];
    by_key.insert(key_of(emoji), {category, list.size()});
    list.push_back({emoji, name, {}});
  }

  const QString out_dir = args[3];
  QDir().mkpath(out_dir);
  QString catalogue;
  for (auto it = categories.cbegin(); it != categories.cend(); ++it) {
    catalogue += '\t' + QString::number(it.key()) + '\n';
    for (const Emoji& e : it.value()) catalogue += e.text + '\t' + e.variants.join(' ') + '\n';
  }
  if (!write_file(out_dir + "/catalogue.txt", catalogue)) return 1;

  for (int i = 4; i < args.size(); ++i) {
    const QString& locale = args[i];
    const QHash<QString, Annotation> notes = annotations_for(args[2], locale);
    QString text;
    for (const auto& list : categories) {
      for (const Emoji& e : list) {
        const auto found = notes.constFind(key_of(e.text));
        // English falls back on the test file's names; other locales list
        // only what CLDR annotates.
        QString name = found != notes.constEnd() ? found->name : QString();
        QStringList keywords = found != notes.constEnd() ? found->keywords : QStringList();
        if (name.isEmpty() && locale == QLatin1String("en")) name = e.name;
        if (name.isEmpty() && keywords.isEmpty()) continue;
        text += e.text + '\t' + name + '\t' + keywords.join('|') + '\n';
      }
    }
    if (!write_file(out_dir + '/' + locale + ".txt", text)) return 1;
  }
  return 0;
}
