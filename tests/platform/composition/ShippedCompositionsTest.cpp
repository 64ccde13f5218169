/*
 * Loads shipped compositions, renders them at small sizes and compares each pixel with a value
 * computed on the CPU. The formulas are plain functions on straight-alpha colours; tables pair
 * them with a file or with input values, and a parameterised test runs once for each row. Such a
 * test first runs the validity check with the log captured, then loads the file, sets its inputs
 * in the callback given to render() and compares the pixels. The same source images feed both the
 * textures and the formulas.
 */
#include "tests/platform/composition/CompositionFixture.h"

#include "framework/render/QCUtils.h"
#include "platform/composition/CompositionFormat.h"
#include "platform/foundation/Paths.h"
#include "tests/support/LogCapture.h"

#include <QVector4D>

#include <algorithm>
#include <cmath>

// Every composition we ship is read, validated as what it is used as and
// rendered; the pixels follow the formulas of docs/COMPOSITIONS.md,
// worked out here on the CPU from the same 8-bit inputs.

using namespace composition;

namespace {

using Rgba = QVector4D;  // straight, 0…1

Rgba rgba(const QColor& c) { return Rgba(c.redF(), c.greenF(), c.blueF(), c.alphaF()); }
QColor colourOf(const Rgba& c) {
  // Dividing by alpha can round a channel slightly past 1, so the channels are clamped before they
  // become a colour.
  return QColor::fromRgbF(std::clamp(c.x(), 0.f, 1.f), std::clamp(c.y(), 0.f, 1.f),
                          std::clamp(c.z(), 0.f, 1.f), std::clamp(c.w(), 0.f, 1.f));
}
QVector3D rgb(const Rgba& c) { return c.toVector3D(); }
// The weights add up to 1: white gives 1 and a grey gives its own level.
float luma(const QVector3D& c) {
  return QVector3D::dotProduct(c, QVector3D(0.2126f, 0.7152f, 0.0722f));
}

// Mixes colours weighted by their alpha, then divides by the mixed alpha, so a transparent pixel's
// colour has no influence. Half-transparent green over opaque yellow at opacity 0.5 gives alpha of
// about 0.75 and colour (0.67, 1, 0). The unnamed last parameter is there to match Formula.
Rgba crossfade(Rgba f, Rgba b, float o, float) {
  const QVector3D p = rgb(b) * b.w() * (1 - o) + rgb(f) * f.w() * o;
  const float a = b.w() * (1 - o) + f.w() * o;
  // Alpha is 0 where the foreground is transparent and opacity is 1, as in the last pixel; the
  // division is then skipped and the result is all zeros.
  return a > 0 ? Rgba(p / a, a) : Rgba();
}

// The foreground's brightness, alpha and opacity multiply into its coverage k, which is then laid
// over the background. Opaque red at opacity 1 has k = 0.2126, so over opaque blue it gives
// (0.2126, 0, 0.7874); black leaves the background as it is.
Rgba lumaKey(Rgba f, Rgba b, float o, float) {
  const float k = f.w() * luma(rgb(f)) * o;
  const float a = k + b.w() * (1 - k);
  return a > 0 ? Rgba((rgb(f) * k + rgb(b) * b.w() * (1 - k)) / a, a) : Rgba();
}

// `x` is the pixel centre's position across the image (0…1).
Rgba wipe(Rgba f, Rgba b, float o, float x) { return x < o ? f : b; }

using Formula = Rgba (*)(Rgba, Rgba, float, float);

struct CompMode {
  const char* file;
  Formula formula;
};

// Must stay in the namespace of CompMode: googletest finds it through the argument's type and
// prints the file name instead of raw bytes.
void PrintTo(const CompMode& mode, std::ostream* out) { *out << mode.file; }

// A row added here gets its own test, named after the file.
const CompMode kCompModes[] = {
    {"Crossfade.qtz", crossfade}, {"Luma Key.qtz", lumaKey}, {"Wipe.qtz", wipe}};

// Four pixels in a row, opaque and half-transparent ones among them.
QImage row(std::initializer_list<QColor> colours) {
  // This format keeps straight alpha, so a half-transparent pixel's colour is stored without being
  // scaled by its alpha.
  QImage image(int(colours.size()), 1, QImage::Format_RGBA8888);
  int x = 0;
  for (const QColor& c : colours) image.setPixelColor(x++, 0, c);
  return image;
}

const QImage& foreground() {
  static const QImage image =
      row({Qt::red, QColor(0, 255, 0, 128), QColor(200, 200, 200), QColor(0, 0, 0, 0)});
  return image;
}

// Column by column the partner of foreground(). Its half-transparent pixel lies under an opaque
// grey, so the crossfade's alpha there moves with opacity: about 0.75 at 0.5.
const QImage& background() {
  static const QImage image =
      row({Qt::blue, QColor(255, 255, 0), QColor(0, 0, 0, 128), QColor(128, 128, 128)});
  return image;
}

class ShippedComposition : public CompositionFixture {
 protected:
  // Returns null when the file cannot be loaded, with the failure already recorded, so callers
  // assert the renderer before using it.
  std::shared_ptr<QCRenderer> load(const QString& path) {
    QString error;
    auto doc = CompositionDocument::load(path, &error);
    EXPECT_TRUE(doc) << error.toStdString();
    return doc ? rendererOf(doc) : nullptr;
  }
};

class ShippedCompMode : public ShippedComposition,
                        public ::testing::WithParamInterface<CompMode> {};

}  // namespace

TEST_F(ShippedComposition, BlackIsOpaqueBlack) {
  auto renderer = load(Paths::resourcePath("black", kCompositionExtension));
  ASSERT_TRUE(renderer);
  // There is nothing to set, so render() is called without a callback.
  EXPECT_TRUE(renderer->inputKeys().isEmpty());
  const QImage out = render(*renderer, QSize(3, 2));
  ASSERT_FALSE(out.isNull());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_TRUE(near(out.pixelColor(x, y), QColor(0, 0, 0, 255)));
}

TEST_P(ShippedCompMode, IsAValidCompModeWhosePixelsFollowItsFormula) {
  const QString path = QCUtils::pathForQCCompModeNamed(GetParam().file);
  ASSERT_FALSE(path.isEmpty());
  {
    LogCapture log;  // valid on its own merits, not by the folder's leniency
    EXPECT_TRUE(QCUtils::isValidQCCompModeAtPath(path));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
  }
  auto renderer = load(path);
  ASSERT_TRUE(renderer);
  // The order of the keys is checked as well as their names.
  EXPECT_EQ(renderer->inputKeys(), (QStringList{"foreground", "background", "opacity"}));
  // Both ends and the middle. For the wipe, 0.5 falls between the pixel centres 0.375 and 0.625,
  // so no pixel lies on the edge.
  for (const float opacity : {0.f, 0.5f, 1.f}) {
    // The output is as large as the inputs, so each output pixel matches one input pixel.
    const QImage out = render(*renderer, QSize(4, 1), 0, [&] {
      renderer->setImage("foreground", imageTexture(foreground()));
      renderer->setImage("background", imageTexture(background()));
      renderer->setNumber("opacity", opacity);
    });
    ASSERT_FALSE(out.isNull());
    for (int x = 0; x < 4; ++x) {
      const Rgba expected =
          GetParam().formula(rgba(foreground().pixelColor(x, 0)),
                             rgba(background().pixelColor(x, 0)), opacity, (x + 0.5f) / 4);
      EXPECT_TRUE(near(out.pixelColor(x, 0), colourOf(expected), 3))
          << "opacity " << opacity << ", pixel " << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, ShippedCompMode, ::testing::ValuesIn(kCompModes),
                         [](const auto& info) {
                           // googletest rejects spaces and dots in parameter names: "Luma Key.qtz"
                           // becomes "LumaKeyqtz".
                           std::string name = info.param.file;
                           name.erase(std::remove_if(name.begin(), name.end(),
                                                     [](char c) { return !std::isalnum(c); }),
                                      name.end());
                           return name;
                         });

TEST_F(ShippedComposition, TheCrossfadeIsTheDefaultCompMode) {
  // The answer is a bare file name, without a folder.
  EXPECT_EQ(QCUtils::defaultQCCompModePath(), QStringLiteral("Crossfade.qtz"));
}

namespace {

struct TintCase {
  const char* name;
  double amount;
  bool invert;
  QColor tint;
  int mode;
  double measure;
};

void PrintTo(const TintCase& c, std::ostream* out) { *out << c.name; }

// Inverts first, then blends towards the tinted colour by k; alpha passes through. Mode 1 replaces
// the colour with the tint scaled by luma, other modes multiply the two.
Rgba tint(Rgba c, const TintCase& p) {
  const QVector3D colourOf = p.invert ? QVector3D(1, 1, 1) - rgb(c) : rgb(c);
  const Rgba t = rgba(p.tint);
  const QVector3D tinted = p.mode == 1 ? rgb(t) * luma(colourOf) : colourOf * rgb(t);
  // Strength falls from full to half within each whole unit of measure. At 2.5 the factor is 0.75,
  // so a blue tint at amount 1 takes the red of a 200 grey down to 50.
  const float k = float(std::clamp(p.amount, 0.0, 1.0)) * t.w() *
                  float(1 - 0.5 * (p.measure - std::floor(p.measure)));
  return Rgba(colourOf + (tinted - colourOf) * k, c.w());
}

// "None" inverts with amount 0, which shows that the inversion does not depend on the amount.
// "Inverted" multiplies by white, leaving the bare inversion.
const TintCase kTintCases[] = {
    {"Defaults", 0.5, false, QColor(255, 128, 0), 0, 0},
    {"Full", 1, false, QColor(0, 128, 255), 0, 0},
    {"None", 0, true, QColor(0, 128, 255), 0, 0},
    {"Inverted", 1, true, QColor(255, 255, 255), 0, 0},
    {"ByLuma", 1, false, QColor(255, 0, 0), 1, 0},
    {"HalfWayThroughTheMeasure", 1, false, QColor(0, 0, 255), 0, 2.5},
};

class ShippedTint : public ShippedComposition, public ::testing::WithParamInterface<TintCase> {};

}  // namespace

TEST_P(ShippedTint, IsAValidEffectWhosePixelsFollowItsFormula) {
  const QString path = QCUtils::pathForQCFXNamed("Tint.qtz");
  ASSERT_FALSE(path.isEmpty());
  {
    LogCapture log;
    EXPECT_TRUE(QCUtils::isValidQCFXAtPath(path));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
  }
  auto renderer = load(path);
  ASSERT_TRUE(renderer);
  EXPECT_EQ(renderer->inputKeys(), (QStringList{"inputImage", "amount", "invert", "tintColor",
                                                "mode", "MeasurePosition"}));
  const TintCase& p = GetParam();
  const QImage out = render(*renderer, QSize(4, 1), 0, [&] {
    renderer->setImage("inputImage", imageTexture(foreground()));
    renderer->setNumber("amount", p.amount);
    renderer->setBoolean("invert", p.invert);
    renderer->setColor("tintColor", p.tint);
    renderer->setIndex("mode", p.mode);
    renderer->setNumber("MeasurePosition", p.measure);
  });
  ASSERT_FALSE(out.isNull());
  for (int x = 0; x < 4; ++x) {
    const Rgba expected = tint(rgba(foreground().pixelColor(x, 0)), p);
    if (expected.w() == 0) continue;  // the colourOf of a transparent pixel is no one's business
    EXPECT_TRUE(near(out.pixelColor(x, 0), colourOf(expected), 3)) << "pixel " << x;
  }
}

// The names are used unchanged, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ShippedTint, ::testing::ValuesIn(kTintCases),
                         [](const auto& info) { return std::string(info.param.name); });
