/*
 * Keeps the interface's colours and text attributes as named dictionaries of QVariants, each in a
 * numbered slot. The constructor fills the first eight slots with built-in defaults;
 * storedScheme() reads the user's saved scheme, and mergeStoredScheme() lays such a map over the
 * defaults through setDictionary(). Code that draws can reach the result through one process-wide
 * current scheme, by dictionary name. The position of a name in dictionaryNames() is its slot
 * number, so that list, the constructor's array and the count of eight have to change together.
 */
#include "framework/render/InterfaceColorScheme.h"

#include "platform/foundation/MutDictAdditions.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"

#include <QVariantList>

const QString InterfaceColorScheme::kFontAttribute = QStringLiteral("NSFont");
const QString InterfaceColorScheme::kForegroundColorAttribute = QStringLiteral("NSColor");

// These strings are also the keys mergeStoredScheme() looks up in a saved scheme: with one
// changed, an entry saved under the old name would be passed over and the default kept.
const QString InterfaceColorScheme::kWinColorDict = QStringLiteral("winColorDict");
const QString InterfaceColorScheme::kTableColorDict = QStringLiteral("tableColorDict");
const QString InterfaceColorScheme::kLabelColorDict = QStringLiteral("labelColorDict");
const QString InterfaceColorScheme::kLevelViewColorDict = QStringLiteral("levelViewColorDict");
const QString InterfaceColorScheme::kPopUpColorDict = QStringLiteral("popUpColorDict");
const QString InterfaceColorScheme::kBezierColorDict = QStringLiteral("bezierColorDict");
const QString InterfaceColorScheme::kFxColorDict = QStringLiteral("fxColorDict");
const QString InterfaceColorScheme::kPluginColorDict = QStringLiteral("pluginColorDict");
const QString InterfaceColorScheme::kButtonColorDict = QStringLiteral("buttonColorDict");
const QString InterfaceColorScheme::kSliderColorDict = QStringLiteral("sliderColorDict");

namespace {

// A plain pointer without ownership or locking: whoever sets a scheme has to keep it alive while
// it is current. Null until setCurrent() is called.
InterfaceColorScheme* currentScheme = nullptr;

const QString kStoredSchemeDefault = QStringLiteral("colors");

using S = InterfaceColorScheme;

QVariantMap label9(const QVariant& color) {
  return S::textAttributes(S::font(S::interfaceFontFamily(), 9), color);
}

// Both window states share the fill, the frame and the title font; only the title bar and the
// title's colour differ, so those two are the parameters.
QVariantMap windowState(const QVariant& titleBar, const QVariant& titleText) {
  return {{QStringLiteral("titleBar"), titleBar},
          {QStringLiteral("fill"), S::grey(0.1043)},
          {QStringLiteral("frame"), S::grey(0)},
          {QStringLiteral("titleTextAttribs"),
           S::textAttributes(S::font(S::interfaceFontFamily(), 10), titleText)}};
}

QVariantMap defaultWinColors() {
  return {{QStringLiteral("unlocked"), windowState(S::grey(0), S::grey(0.2824))},
          {QStringLiteral("locked"), windowState(S::grey(0.1043), S::grey(1))}};
}

QVariantMap defaultTableColors() {
  return {{QStringLiteral("font"), S::font(S::interfaceFontFamily(), 9)},
          {QStringLiteral("textColor"), S::grey(0.4)},
          {QStringLiteral("fill"), S::grey(0.13)},
          {QStringLiteral("highlight"), S::grey(0.012)}};
}

QVariantMap levelView(double background) {
  return {{QStringLiteral("levelColor"), S::rgba(0.6016, 0.0819, 0.0852)},
          {QStringLiteral("backgroundColor"), S::grey(background)}};
}

QVariantMap defaultLevelViewColors() {
  return {{QStringLiteral("simpleLevelView"), levelView(0.0768)},
          {QStringLiteral("titleBarLevelView"), levelView(0.0728)}};
}

QVariantMap defaultPopUpColors() {
  return {{QStringLiteral("fontAttribs"), label9(S::grey(0.4035))},
          {QStringLiteral("fillColor"), S::grey(0.1594)},
          {QStringLiteral("strokeColor"), S::grey(0.2067)}};
}

QVariantMap defaultBezierColors() {
  return {{QStringLiteral("divisionColor"), S::grey(0, 0.2)},
          {QStringLiteral("curveColor"), S::rgba(0.9068, 0.1234, 0.1284, 0.5)},
          {QStringLiteral("lineColor"), S::grey(0)},
          {QStringLiteral("handleColor"), S::grey(0.6398)}};
}

QVariantMap defaultFxColors() {
  return {{QStringLiteral("stroke"), S::grey(0)},
          {QStringLiteral("fill"), S::grey(0.1043)},
          {QStringLiteral("titleFontAttribs"), label9(S::grey(0.3012))}};
}

QVariantMap mediaBinColors() {
  return {{QStringLiteral("cellQueuedColor"), S::rgba(0.9897, 0.8771, 0.1864, 0.75)},
          {QStringLiteral("pageTitleBGColor"), S::grey(0)},
          {QStringLiteral("cellTitleBG"), S::grey(0, 0.75)},
          {QStringLiteral("pageTitleAttribsDict"), label9(S::grey(0.4))},
          {QStringLiteral("cellTitleAttribsDict"), label9(S::grey(0.7461, 0.75))},
          {QStringLiteral("selPageTitleAttribsDict"), label9(S::rgba(0.3837, 0.9769, 0.1907))},
          {QStringLiteral("cellPlayingColor"), S::rgba(0.0682, 0.3534, 0.9717, 0.75)},
          {QStringLiteral("pageLineStrokeColor"), S::grey(0.1476)},
          {QStringLiteral("cellShortcutColor"), S::rgba(0.9406, 0.5391, 0.1527)},
          {QStringLiteral("cellSelectColor"), S::grey(1, 0.7)},
          {QStringLiteral("pageBGColor"), S::grey(0.1043)}};
}

QVariantMap audioAnalysisColors() {
  return {{QStringLiteral("waveColor"), S::rgba(0.0313, 0.3102, 0.9711, 0.7)},
          {QStringLiteral("waveStrokeColor"), S::rgba(0.2281, 0.4451, 0.9739)},
          {QStringLiteral("bandColor"), S::grey(0.1476)},
          {QStringLiteral("bandStrokeColor"), S::grey(0.25)},
          {QStringLiteral("selectedBandColor"), S::grey(1, 0.35)},
          {QStringLiteral("selectedBandStrokeColor"), S::grey(0, 0.7)},
          {QStringLiteral("centerColColor"), S::grey(0, 0.4)},
          {QStringLiteral("selectedCenterColColor"), S::grey(0, 0.4)},
          {QStringLiteral("centerLineColor"), S::grey(0, 0.5)},
          {QStringLiteral("selectedCenterLineColor"), S::grey(0, 0.5)},
          {QStringLiteral("peakColor"), S::rgba(0.6185, 0.0842, 0.0877)},
          {QStringLiteral("textAttribsDict"), label9(S::rgba(0.0716, 0.326, 0.9714))}};
}

// One level deeper than most other defaults: plugin name first, then that plugin's own keys.
// "Sticky" therefore holds a map with a single entry instead of the attributes themselves.
QVariantMap defaultPluginColors() {
  return {{QStringLiteral("Sticky"),
           QVariantMap{{QStringLiteral("textAttribsDict"), label9(S::grey(0.4))}}},
          {QStringLiteral("MediaBin"), mediaBinColors()},
          {QStringLiteral("AudioAnalysis"), audioAnalysisColors()},
          {QStringLiteral("StepSequencer"),
           QVariantMap{{QStringLiteral("timeColor"), S::rgba(0.4009, 0.9769, 0.1447)},
                       {QStringLiteral("valueColor"), S::rgba(0.6765, 0.0921, 0.0958)}}}};
}

}  // namespace

// The order is binding, since an index in this list is the slot in dictionaries_ and present_. The
// eight names with defaults come first and a new one without defaults belongs at the end. The list
// is built from the constants above on the first call, so a call during another file's static
// initialisation could come too early.
const QStringList& InterfaceColorScheme::dictionaryNames() {
  static const QStringList names = {
      kWinColorDict,    kTableColorDict, kLabelColorDict,  kLevelViewColorDict, kPopUpColorDict,
      kBezierColorDict, kFxColorDict,    kPluginColorDict, kButtonColorDict,    kSliderColorDict};
  return names;
}

// Takes indices 0 to 7, which leaves out the button and slider dictionaries at 8 and 9.
const QStringList& InterfaceColorScheme::dictionaryNamesWithDefaults() {
  static const QStringList names = dictionaryNames().mid(0, 8);
  return names;
}

InterfaceColorScheme::InterfaceColorScheme() {
  // Same order as dictionaryNames(): label9(grey(0.3012)), for example, is third and so lands in
  // slot 2, the one kLabelColorDict finds.
  const QVariantMap defaults[] = {
      defaultWinColors(),   defaultTableColors(),  label9(grey(0.3012)), defaultLevelViewColors(),
      defaultPopUpColors(), defaultBezierColors(), defaultFxColors(),    defaultPluginColors()};
  for (int i = 0; i < 8; ++i) {
    dictionaries_[i] = defaults[i];
    present_[i] = true;
  }
}

int InterfaceColorScheme::indexOf(const QString& name) const {
  return static_cast<int>(dictionaryNames().indexOf(name));
}

// The reference points into this scheme, so a later setDictionary() shows through it and it must
// not outlive the scheme. An unknown name gets a shared empty map; contains() tells a missing
// dictionary from one that is present but empty.
const QVariantMap& InterfaceColorScheme::dictionary(const QString& name) const {
  static const QVariantMap empty;
  const int index = indexOf(name);
  return index < 0 ? empty : dictionaries_[index];
}

bool InterfaceColorScheme::contains(const QString& name) const {
  const int index = indexOf(name);
  return index >= 0 && present_[index];
}

// The first dictionary for an absent slot is stored whole; a later one is merged into what is
// there. The button dictionary, which has no default, takes the first path once and the second
// from then on. An unknown name is ignored.
void InterfaceColorScheme::setDictionary(const QString& name, const QVariantMap& dictionary) {
  const int index = indexOf(name);
  if (index < 0) return;
  if (!present_[index]) {
    dictionaries_[index] = dictionary;
    present_[index] = true;
    return;
  }
  MutDictAdditions::recursivelyAddThisDict(dictionaries_[index], dictionary);
}

// Only the eight names with defaults are read, so button or slider entries in a saved scheme have
// no effect here. A missing entry gives an invalid QVariant, which fails the type test like any
// value that is not a map, and the default stays.
void InterfaceColorScheme::mergeStoredScheme(const QVariantMap& stored) {
  for (const QString& name : dictionaryNamesWithDefaults()) {
    const QVariant entry = stored.value(name);
    if (entry.typeId() == QMetaType::QVariantMap) setDictionary(name, entry.toMap());
  }
}

QVariantMap InterfaceColorScheme::storedScheme() {
  const QVariant stored = UserDefaults::standard().value(kStoredSchemeDefault);
  if (!stored.isValid()) return {};
  // toMap() gives an empty map when the unarchived value is not a map, and merging that changes
  // nothing.
  return KeyedArchive::unarchive(stored).toMap();
}

// Components run from 0 to 1. The colour is returned as a QVariant so that it can go straight into
// the maps above.
QVariant InterfaceColorScheme::rgba(double red, double green, double blue, double alpha) {
  return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                          static_cast<float>(blue), static_cast<float>(alpha));
}

// Level 0 is black and 1 is white: grey(0, 0.2) is black at a fifth of full opacity.
QVariant InterfaceColorScheme::grey(double level, double alpha) {
  return rgba(level, level, level, alpha);
}

QFont InterfaceColorScheme::font(const QString& family, int pixelSize) {
  QFont result(family);
  // A size in pixels, unlike one in points, does not change with the screen's DPI setting.
  result.setPixelSize(pixelSize);
  return result;
}

QVariantMap InterfaceColorScheme::textAttributes(const QFont& font, const QVariant& color) {
  return {{kFontAttribute, font}, {kForegroundColorAttribute, color}};
}

QString InterfaceColorScheme::interfaceFontFamily() { return QStringLiteral("Lucida Grande"); }

QString InterfaceColorScheme::smallFontFamily() { return QStringLiteral("04b03"); }

InterfaceColorScheme* InterfaceColorScheme::current() { return currentScheme; }

void InterfaceColorScheme::setCurrent(InterfaceColorScheme* scheme) { currentScheme = scheme; }

// Returns a copy, unlike dictionary(), so the caller's map stays valid when the current scheme is
// changed or replaced. With no current scheme it is empty, and lookups in it give invalid
// QVariants.
QVariantMap InterfaceColorScheme::currentDictionary(const QString& name) {
  return currentScheme ? currentScheme->dictionary(name) : QVariantMap{};
}
