// The geometry, colour and composite filters: attributes, initial values,
// setters, and their pixels against the same maths on the CPU.
#include "framework/filters/CustomKernelFilter.h"
#include "platform/image/FilterKeys.h"
#include "tests/framework/filters/BuiltInFilters.h"
#include "tests/support/ImageFixture.h"
#include "tests/support/LogCapture.h"

#include <QVector2D>
#include <QVector4D>

#include <cmath>
#include <functional>

using namespace FilterKeys;
using image::FilterRegistry;
using image::Image;

namespace {

// Names the filters that the registry test sorts by category: thirteen in all, of which three are
// expected to be composites and ten to be effects.
const QStringList kSecondGroup{"AddModulus",      "Luma",   "QKZoom",        "SourceAtop_QK",
                               "ChromaMask",      "XYZoom", "LayerPosition", "BWDuotone",
                               "TwoColorDuotone", "FlipH",  "FlipV",         "QKColorControls",
                               "Crop_QK"};

TEST(SecondGroupRegistry, CompositesAreCompModesTheRestAreEffects) {
  FilterRegistry registry;
  CustomFilters::initialize(registry);
  // The list is compared whole, so a composite added to the registry or a different order of names
  // fails here.
  const QStringList composites =
      registry.filterNamesInCategories({kCategoryCompositeOperation, kCategoryVideo});
  EXPECT_EQ(composites, (QStringList{"AddModulus", "Luma", "SourceAtop_QK"}));
  const QStringList browserCategories{kCategoryDistortionEffect,
                                      kCategoryGeometryAdjustment,
                                      kCategoryHalftoneEffect,
                                      kCategoryColorAdjustment,
                                      kCategoryColorEffect,
                                      kCategoryTileEffect,
                                      kCategoryStylize,
                                      kCategorySharpen,
                                      kCategoryBlur};
  QStringList effects;
  // The break counts a filter once however many categories it is in. QKZoom is listed under both
  // geometry adjustment and distortion, so without the break it would be appended twice and the
  // size below would no longer be ten.
  for (const QString& name : kSecondGroup)
    for (const QString& category : browserCategories)
      if (registry.filterNamesInCategories({category, kCategoryVideo}).contains(name)) {
        effects << name;
        break;
      }
  EXPECT_EQ(effects.size(), 10);  // every one but the composites
  // The size alone would also hold if a composite had slipped in for an effect. Together the two
  // checks leave just the ten other names.
  for (const QString& name : composites) EXPECT_FALSE(effects.contains(name));
}

TEST(SecondGroupRegistry, NamesVectorsAndColoursAreDescribed) {
  FilterRegistry registry;
  CustomFilters::initialize(registry);
  auto attributes = [&](const char* filter) { return registry.attributesForFilter(filter); };
  EXPECT_EQ(attributes("QKZoom").value(kFilterDisplayName).toString(), "Zoom (QK)");
  EXPECT_EQ(attributes("QKZoom").value(kFilterCategories).toStringList(),
            (QStringList{kCategoryGeometryAdjustment, kCategoryDistortionEffect, kCategoryVideo}));
  // The map is compared as a whole: this centre carries a type and nothing else, whereas the
  // LayerPosition one below also has a display name, a class and a default.
  EXPECT_EQ(attributes("QKZoom").value("center").toMap(), (QVariantMap{{kType, kTypePosition}}));
  EXPECT_EQ(attributes("XYZoom").value(kFilterDisplayName).toString(), "X/Y Zoom (QK)");
  EXPECT_TRUE(attributes("ChromaMask")
                  .value(kDescription)
                  .toString()
                  .startsWith("A bad chroma "
                              "mask.  It"));
  // A filter without a description lacks the key altogether, so callers can test for its presence
  // instead of for an empty string.
  EXPECT_FALSE(attributes("AddModulus").contains(kDescription));
  EXPECT_EQ(attributes("SourceAtop_QK").value(kFilterDisplayName).toString(), "Source Atop-QK");

  const QVariantMap position = attributes("LayerPosition").value("center").toMap();
  EXPECT_EQ(position.value(kType).toString(), kTypePosition);
  EXPECT_EQ(position.value(kDisplayName).toString(), "Center");
  EXPECT_EQ(position.value(kClass).toString(), kClassVector);
  // The described default is a vector, while value() on a filter hands the same parameter back as
  // a QPointF, as the initial values test shows. Crop_QK does likewise with a QVector4D and a
  // QRectF, both in the order x, y, width, height.
  EXPECT_EQ(position.value(kDefault).value<QVector2D>(), QVector2D(150, 150));
  const QVariantMap crop = attributes("Crop_QK").value("center").toMap();
  EXPECT_EQ(crop.value(kType).toString(), kTypeRectangle);
  EXPECT_EQ(crop.value(kDefault).value<QVector4D>(), QVector4D(0, 40, 320, 200));
  // The first pair is spelled out because the bare brace pairs after it have no type from which
  // the loop could deduce its list.
  for (const auto& [filter, key] : {std::pair{"ChromaMask", "keyColor"},
                                    {"TwoColorDuotone", "highColor"},
                                    {"TwoColorDuotone", "lowColor"}}) {
    const QVariantMap colour = attributes(filter).value(QLatin1String(key)).toMap();
    EXPECT_EQ(colour.value(kClass).toString(), kClassColor) << key;
    EXPECT_EQ(colour.value(kType).toString(), kTypeOpaqueColor) << key;
  }
  // Saturation is set by key only: no panel offers it.
  EXPECT_FALSE(attributes("QKColorControls").contains("saturation"));
}

// One parameter of one filter with a value. The first setter test reads it as the initial value to
// expect, the second as a good value to set and then find unchanged.
struct InitialCase {
  const char* filter;
  const char* key;
  QVariant value;
};

TEST(SecondGroupSetters, NewFiltersHoldTheirInitialValues) {
  const InitialCase cases[] = {
      {"QKZoom", "level", 1.0},
      {"QKZoom", "center", QPointF(0.5, 0.5)},
      {"XYZoom", "levelX", 1.0},
      {"XYZoom", "levelY", 1.0},
      {"XYZoom", "center", QPointF(0.5, 0.5)},
      {"LayerPosition", "center", QPointF(150, 150)},
      {"Crop_QK", "center", QRectF(0, 40, 320, 200)},
      {"ChromaMask", "range", 0.0},
      {"ChromaMask", "keyColor", QColor::fromRgbF(0, 0, 0, 1)},
      {"BWDuotone", "range", 0.5},
      {"TwoColorDuotone", "range", 0.5},
      {"TwoColorDuotone", "highColor", QColor::fromRgbF(0, 1, 0, 1)},
      {"TwoColorDuotone", "lowColor", QColor::fromRgbF(1, 0, 0, 1)},
      {"QKColorControls", "contrast", 1.0},
      {"QKColorControls", "brightness", 0.0},
      {"QKColorControls", "saturation", 1.0},
  };
  // Each row makes a filter of its own, so a value can only come from the filter's start and not
  // from an earlier row.
  for (const InitialCase& c : cases)
    EXPECT_EQ(makeBuiltIn(c.filter)->value(c.key), c.value) << c.filter << " " << c.key;
}

TEST(SecondGroupSetters, NothingWrongTypesAndNonFiniteValuesAreIgnored) {
  // The values to refuse: nothing, a string even though it reads as a number, the two non-finite
  // doubles, and a list with an entry that is no number.
  const QVariant bad[] = {QVariant(), QStringLiteral("2"), std::nan(""), INFINITY,
                          QVariantList{1, "x"}};
  // The values differ from the initial ones, so the final check catches a bad value that was
  // stored as well as one that put the parameter back to its start.
  const InitialCase cases[] = {
      {"QKZoom", "level", 2.0},
      {"QKZoom", "center", QPointF(0.25, 0.75)},
      {"Crop_QK", "center", QRectF(1, 2, 3, 4)},
      {"ChromaMask", "keyColor", QColor::fromRgbF(0.5, 0.25, 1, 1)},
      {"QKColorControls", "saturation", 0.5},
  };
  for (const InitialCase& c : cases) {
    const auto filter = makeBuiltIn(c.filter);
    filter->setValue(c.value, c.key);
    for (const QVariant& value : bad) filter->setValue(value, c.key);
    // For a point this list has two usable numbers before the NaN, for a rectangle it is one
    // number short. Neither may be taken in part: the centre has to stay at (0.25, 0.75).
    filter->setValue(QVariantList{1, 2, std::nan("")}, c.key);
    EXPECT_EQ(filter->value(c.key), c.value) << c.filter << " " << c.key;
  }
  // Vectors and lists are read as the parameter's kind.
  const auto crop = makeBuiltIn("Crop_QK");
  // The four components become x, y, width and height, not two corners.
  crop->setValue(QVariant::fromValue(QVector4D(5, 6, 7, 8)), "center");
  EXPECT_EQ(crop->value("center").toRectF(), QRectF(5, 6, 7, 8));
  const auto zoom = makeBuiltIn("QKZoom");
  zoom->setValue(QVariantList{0.1, 0.2}, "center");
  EXPECT_EQ(zoom->value("center").toPointF(), QPointF(0.1, 0.2));
  // A finite number out of range is handled unlike the bad values above: it is clamped and stored,
  // so 20 becomes 10 instead of leaving the level at 1.
  zoom->setValue(20.0, "level");
  EXPECT_EQ(zoom->value("level").toDouble(), 10.0);
}

// Premultiplied RGBA from 0 to 1.
using Premul = QVector4D;

// Expected and actual colours are compared in this form because the colour of a pixel then counts
// only as far as it shows: at alpha 0 all four channels are zero, whatever red, green and blue
// were.
Premul premultiplied(const QColor& c) {
  return Premul(float(c.redF() * c.alphaF()), float(c.greenF() * c.alphaF()),
                float(c.blueF() * c.alphaF()), float(c.alphaF()));
}

// A picture of the image plane on the CPU (y up): straight colours,
// transparent beyond its rectangle.
struct Plane {
  // Whole pixels, with right and bottom inclusive as in QRect: a 4 by 4 rectangle at the origin
  // holds 0 to 3 on both axes.
  QRect rect;
  // Gives the straight colour of a pixel. at() asks for it only inside the rectangle, so the
  // function needs no bounds of its own.
  std::function<QColor(int x, int y)> colour;

  QColor at(int x, int y) const { return rect.contains(x, y) ? colour(x, y) : QColor(0, 0, 0, 0); }
  // Bilinear between pixel centres, on premultiplied colour.
  Premul bilinear(QPointF p) const {
    // Pixel centres lie at half coordinates, so half a pixel is taken off before splitting into
    // index and fraction. For p.x = 1.75 this gives 1.25: column 1 with weight 0.75 and column 2
    // with 0.25.
    const double tx = p.x() - 0.5, ty = p.y() - 0.5;
    // floor and not a plain cast, which rounds towards zero: -0.25 has to fall in column -1 with
    // fraction 0.75, or the blend at the left and lower edges would be wrong.
    const int x = int(std::floor(tx)), y = int(std::floor(ty));
    const float fx = float(tx - x), fy = float(ty - y);
    auto mixed = [](Premul a, Premul b, float f) { return a * (1 - f) + b * f; };
    return mixed(mixed(premultiplied(at(x, y)), premultiplied(at(x + 1, y)), fx),
                 mixed(premultiplied(at(x, y + 1)), premultiplied(at(x + 1, y + 1)), fx), fy);
  }
};

// Four columns: opaque red, opaque green, half-transparent blue and
// transparent, each row a little different so that every move shows.
const Plane kPicture{QRect(0, 0, 4, 4), [](int x, int y) {
                       switch (x) {
                         case 0:
                           return QColor(255, 40 * y, 0);
                         case 1:
                           return QColor(30 * y, 200, 0);
                         case 2:
                           return QColor(0, 50 * y, 255, 128);
                         default:
                           // Red reaches 180 in row 3 but is multiplied by alpha 0, so the column
                           // is expected to add nothing to its neighbours when a zoom blends
                           // across it.
                           return QColor(60 * y, 0, 0, 0);
                       }
                     }};

// Works on straight colour, and the weights add up to 1, so a grey keeps its value. In the red
// column the result rises with the row, from 0.2125 in row 0 to 0.437 in row 2 and 0.549 in row 3,
// which takes it across the 0.5 threshold used below.
double luma(const QColor& c) {
  return 0.2125 * c.redF() + 0.7154 * c.greenF() + 0.0721 * c.blueF();
}

QColor withAlpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

class SecondGroupGL : public ImageFixture {
 protected:
  static Image inputPicture() {
    QImage rows(4, 4, QImage::Format_RGBA8888);
    // QImage counts rows from the top while the plane counts from the bottom, so plane row 0 goes
    // to image row 3. expectPixels turns the rows back in the same way when it reads the result.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) rows.setPixelColor(x, 3 - y, kPicture.at(x, y));
    return picture(rows);
  }
  // Every pixel of `bounds` against `expected` (premultiplied, within 3 of
  // 255 a channel).
  static void expectPixels(const Image& out, const QRect& bounds,
                           const std::function<Premul(int x, int y)>& expected) {
    const QImage got = pixels(out, QRectF(bounds));
    // Ends this function on an empty read-back, before pixelColor is called on a null image. The
    // caller goes on with its next case.
    ASSERT_FALSE(got.isNull());
    for (int y = bounds.top(); y <= bounds.bottom(); ++y)
      for (int x = bounds.left(); x <= bounds.right(); ++x) {
        // Shifts plane coordinates to image ones for bounds that don't start at zero. With rows -2
        // to 1, plane row -2 is image row 3 and plane row 1 is image row 0.
        const Premul actual = premultiplied(got.pixelColor(x - bounds.left(), bounds.bottom() - y));
        const Premul want = expected(x, y);
        for (int i = 0; i < 4; ++i)
          EXPECT_NEAR(actual[i], want[i], 3.5 / 255)
              << "pixel " << x << "," << y << " channel " << i;
      }
  }
};

// One filter run: parameters holds only what differs from the initial values, and expected gives
// the premultiplied result for a plane pixel with y up.
struct SecondGroupPixelCase {
  const char* name;
  const char* filter;
  QVariantMap parameters;
  std::function<Premul(int x, int y)> expected;
};

Premul same(int x, int y) { return premultiplied(kPicture.at(x, y)); }
// The zoom formulas map pixel centres, not corners. Using (x, y) itself would shift the whole
// expected picture by part of a pixel.
QPointF centre(int x, int y) { return QPointF(x + 0.5, y + 0.5); }

TEST_F(SecondGroupGL, EachKernelMatchesTheCPU) {
  // ChromaMask changes nothing at its start because its range is 0 and a distance is never below
  // that, so even a pixel equal to the key colour stays.
  const SecondGroupPixelCase cases[] = {
      // At their initial values these change nothing.
      {"ZoomIdentity", "QKZoom", {}, same},
      {"XYZoomIdentity", "XYZoom", {}, same},
      {"PositionIdentity", "LayerPosition", {}, same},
      {"ChromaIdentity", "ChromaMask", {}, same},
      {"ColorControlsIdentity", "QKColorControls", {}, same},
      // Resampled on premultiplied colour: no dark fringe by the clear column.
      {"ZoomIn",
       "QKZoom",
       {{"level", 2.0}},
       [](int x, int y) {
         // The initial centre (0.5, 0.5) is a fraction of the extent, here the point (2, 2). Each
         // output pixel looks up where it came from, hence the division: x = 0.5 samples 2 - 1.5 /
         // 2 = 1.25, a quarter of column 0 and three quarters of column 1.
         const QPointF c(2, 2);
         return kPicture.bilinear(c + (centre(x, y) - c) / 2);
       }},
      {"ZoomOutAboutTheCorner",
       "QKZoom",
       {{"level", 0.5}, {"center", QPointF(0, 0)}},
       [](int x, int y) { return kPicture.bilinear(centre(x, y) * 2); }},
      {"XYZoom",
       "XYZoom",
       {{"levelX", 2.0}, {"levelY", 1.0}, {"center", QPointF(0.25, 0.5)}},
       [](int x, int y) {
         // The centre's 0.25 of a width of 4 is x = 1, which stays in place. The last column's 3.5
         // samples 1 + 2.5 / 2 = 2.25, and y is untouched at level 1.
         const QPointF p = centre(x, y);
         return kPicture.bilinear(QPointF(1 + (p.x() - 1) / 2, p.y()));
       }},
      {"Position",
       "LayerPosition",
       {{"center", QPointF(151, 149)}},
       [](int x, int y) { return premultiplied(kPicture.at(x - 1, y + 1)); }},
      {"FlipH", "FlipH", {}, [](int x, int y) { return same(3 - x, y); }},
      {"FlipV", "FlipV", {}, [](int x, int y) { return same(x, 3 - y); }},
      {"CropInitialMissesASmallImage", "Crop_QK", {}, [](int, int) { return Premul(); }},
      {"Crop",
       "Crop_QK",
       {{"center", QRectF(1, 1, 2, 2)}},
       [](int x, int y) { return QRect(1, 1, 2, 2).contains(x, y) ? same(x, y) : Premul(); }},
      {"ChromaKeysRedWhateverTheKeysAlpha",
       "ChromaMask",
       {{"keyColor", QColor::fromRgbF(1, 0, 0, 0.2f)}, {"range", 0.3}},
       [](int x, int y) {
         // The key's alpha of 0.2 plays no part in the distance. In the red column the distance is
         // just the green: 0 and 0.157 in rows 0 and 1, which are cleared, then 0.314 and 0.47,
         // which are kept.
         const QColor c = kPicture.at(x, y);
         const double d = std::hypot(c.redF() - 1, c.greenF(), c.blueF());
         return premultiplied(d < 0.3 ? withAlpha(c, 0) : c);
       }},
      {"BWDuotone",
       "BWDuotone",
       {},
       [](int x, int y) {
         // Only the colour is replaced and the pixel keeps its alpha, so the half-transparent
         // column stays half transparent. Of the red column just row 3, at luma 0.549, turns
         // white.
         const QColor c = kPicture.at(x, y);
         return premultiplied(withAlpha(luma(c) > 0.5 ? Qt::white : Qt::black, c.alpha()));
       }},
      {"BWDuotoneLow",
       "BWDuotone",
       {{"range", 0.1}},
       [](int x, int y) {
         // With the lower threshold the blue pixel in row 0, at luma 0.0721, is the only visible
         // one left black. One row up its green lifts it to 0.212.
         const QColor c = kPicture.at(x, y);
         return premultiplied(withAlpha(luma(c) > 0.1 ? Qt::white : Qt::black, c.alpha()));
       }},
      {"TwoColorsKeepTheImagesAlpha",
       "TwoColorDuotone",
       {{"range", 0.3},
        {"highColor", QColor::fromRgbF(0, 0, 1, 0.5f)},
        {"lowColor", QColor::fromRgbF(1, 1, 0, 1)}},
       [](int x, int y) {
         // The high colour is set with alpha 0.5 and the expected one is opaque blue before the
         // image's alpha goes on: a colour parameter's own alpha has no effect.
         const QColor c = kPicture.at(x, y);
         return premultiplied(
             withAlpha(luma(c) > 0.3 ? QColor(0, 0, 255) : QColor(255, 255, 0), c.alpha()));
       }},
      {"TwoColorsInitial",
       "TwoColorDuotone",
       {},
       [](int x, int y) {
         const QColor c = kPicture.at(x, y);
         return premultiplied(withAlpha(luma(c) > 0.5 ? Qt::green : Qt::red, c.alpha()));
       }},
      {"ColorControls",
       "QKColorControls",
       {{"contrast", 2.0}, {"brightness", 0.1}, {"saturation", 0.0}},
       [](int x, int y) {
         // Saturation 0 leaves the luma as a grey, brightness is added next, and contrast then
         // scales about 0.5. Pure red gives (0.2125 + 0.1 - 0.5) * 2 + 0.5 = 0.125; with
         // brightness added last it would be 0.025.
         const QColor c = kPicture.at(x, y);
         const float v = float(std::clamp((luma(c) + 0.1 - 0.5) * 2 + 0.5, 0.0, 1.0));
         return premultiplied(QColor::fromRgbF(v, v, v, c.alphaF()));
       }},
  };
  onRenderThread([&] {
    const Image input = inputPicture();
    for (const SecondGroupPixelCase& c : cases) {
      SCOPED_TRACE(c.name);
      const auto filter = makeBuiltIn(QLatin1String(c.filter));
      // Inside the lambda a failed assertion returns from the lambda, so a name that makes no
      // filter ends the whole table instead of being dereferenced.
      ASSERT_TRUE(filter);
      filter->setValue(QVariant::fromValue(input), kInputImage);
      // QVariantMap goes through its keys in sorted order, "center" before "level" for instance,
      // and not as the case wrote them. A case can't rely on the order of its settings.
      for (auto it = c.parameters.cbegin(); it != c.parameters.cend(); ++it)
        filter->setValue(it.value(), it.key());
      const Image out = filter->outputImage();
      EXPECT_EQ(out.extent(), QRectF(0, 0, 4, 4));  // never beyond the input
      expectPixels(out, QRect(0, 0, 4, 4), c.expected);
    }
  });
}

// The zooms work out their map once per frame from the centre, the levels
// and the input's extent: about the centre wherever the image lies, at
// levels whose inverse rounds.
TEST_F(SecondGroupGL, ZoomsScaleAboutTheirCentreWhereverTheImageLies) {
  // The centre is a fraction of the input's extent. QKZoom is only given levelX, but the
  // expectation divides by both levels, so its rows must repeat the same number.
  struct ZoomCase {
    const char* filter;
    QPointF centre;
    double levelX, levelY;
  };
  const ZoomCase cases[] = {{"QKZoom", QPointF(0.3, 0.6), 3, 3},
                            {"QKZoom", QPointF(1, 0), 0.7, 0.7},
                            {"XYZoom", QPointF(0.5, 0.25), 1.5, 0.4}};
  // The two axes move by different amounts and in opposite directions, so a swapped axis or a
  // wrong sign shows in the pixels.
  const QPoint offset(3, -2);
  const Plane moved{kPicture.rect.translated(offset),
                    [&](int x, int y) { return kPicture.at(x - offset.x(), y - offset.y()); }};
  onRenderThread([&] {
    const Image input =
        inputPicture().byApplyingTransform(QTransform::fromTranslate(offset.x(), offset.y()));
    for (const ZoomCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.filter << " " << c.levelX << " " << c.levelY);
      const auto filter = makeBuiltIn(QLatin1String(c.filter));
      ASSERT_TRUE(filter);
      filter->setValue(QVariant::fromValue(input), kInputImage);
      filter->setValue(c.centre, "center");
      if (QLatin1String(c.filter) == QLatin1String("QKZoom")) {
        filter->setValue(c.levelX, "level");
      } else {
        filter->setValue(c.levelX, "levelX");
        filter->setValue(c.levelY, "levelY");
      }
      const Image out = filter->outputImage();
      EXPECT_EQ(out.extent(), QRectF(moved.rect));
      // The fixed point in plane coordinates: the corner of the extent plus the fraction of its
      // size. For the first case that is (3 + 1.2, -2 + 2.4) = (4.2, 0.4).
      const QPointF middle(offset.x() + 4 * c.centre.x(), offset.y() + 4 * c.centre.y());
      expectPixels(out, moved.rect, [&](int x, int y) {
        // Worked for the first case and pixel (3, -2): its centre lies (-0.7, -1.9) from the fixed
        // point, a third of that is (-0.233, -0.633), and so the sample is taken at (3.967,
        // -0.233).
        const QPointF p = centre(x, y) - middle;
        return moved.bilinear(middle + QPointF(p.x() / c.levelX, p.y() / c.levelY));
      });
    }
  });
}

// expected gets the straight colours of the input s and the background b at one pixel. Either is
// fully transparent where its image doesn't reach.
struct CompositeCase {
  const char* filter;
  std::function<Premul(const QColor& s, const QColor& b)> expected;
};

TEST_F(SecondGroupGL, CompositesCoverTheUnionWithTheBackground) {
  const CompositeCase cases[] = {
      {"AddModulus",
       [](const QColor& s, const QColor& b) {
         // Only sums at least 1/512 above 1 wrap, so an exact 1 stays full instead of dropping to
         // 0. In the overlap, blue is 200 / 255 + 128 / 255 = 1.286 and becomes 0.286.
         auto wrap = [](double v) { return float(v >= 1 + 1.0 / 512 ? v - 1 : v); };
         const double a = s.alphaF();
         return premultiplied(
             QColor::fromRgbF(wrap(b.redF() + s.redF() * a), wrap(b.greenF() + s.greenF() * a),
                              wrap(b.blueF() + s.blueF() * a), float(a + b.alphaF() * (1 - a))));
       }},
      {"Luma",
       [](const QColor& s, const QColor& b) {
         // The luma of the straight colour scales colour and alpha alike before a normal
         // source-over. Opaque red in row 0 becomes (0.2125, 0, 0, 0.2125) and covers just that
         // share of what lies below.
         const Premul keyed = premultiplied(s) * float(luma(s));
         return keyed + premultiplied(b) * (1 - keyed.w());
       }},
      {"SourceAtop_QK",
       [](const QColor& s, const QColor& b) {
         // The input shows only as far as the background is opaque, so outside the background the
         // result is clear. Over it the alpha stays 1: 0.502 from the input and 0.498 from the
         // background.
         return premultiplied(s) * float(b.alphaF()) + premultiplied(b) * float(1 - s.alphaF());
       }},
  };
  // The background shares just columns 2 and 3 and rows 2 and 3 with the input, so the pixels
  // where both images count are the half-transparent blue and the clear ones.
  const QColor backColour(100, 150, 200);
  const Plane back{QRect(2, 2, 4, 4), [&](int, int) { return backColour; }};
  onRenderThread([&] {
    const Image input = inputPicture();
    const Image background = solid(backColour, QRectF(2, 2, 4, 4));
    for (const CompositeCase& c : cases) {
      SCOPED_TRACE(c.filter);
      const auto filter = makeBuiltIn(QLatin1String(c.filter));
      // Missing either image: the background, or nothing.
      filter->setValue(QVariant::fromValue(background), kInputBackgroundImage);
      const Image alone = filter->outputImage();
      EXPECT_EQ(alone.extent(), background.extent());
      EXPECT_TRUE(near(at(alone, 3, 3), backColour));
      filter->setValue(QVariant::fromValue(input), kInputImage);
      // An empty image replaces the background set before, and an input by itself then gives no
      // result. The filter is used again afterwards, so the background has to be set anew.
      filter->setValue(QVariant::fromValue(Image()), kInputBackgroundImage);
      EXPECT_TRUE(filter->outputImage().isNull());

      filter->setValue(QVariant::fromValue(background), kInputBackgroundImage);
      const Image out = filter->outputImage();
      // The input spans 0 to 4 and the background 2 to 6 on both axes. The corners that neither
      // image covers are compared too, with both colours clear.
      EXPECT_EQ(out.extent(), QRectF(0, 0, 6, 6));
      expectPixels(out, QRect(0, 0, 6, 6),
                   [&](int x, int y) { return c.expected(kPicture.at(x, y), back.at(x, y)); });
    }
  });
}

TEST_F(SecondGroupGL, ACompositeWhoseKernelCannotRunGivesTheBackgroundLoggedOnce) {
  // Counting the runs gives each repetition within a process a fresh filter name. With a fixed
  // name the second repetition would find its failure already logged and count no line.
  static int run = 0;  // a kernel failure is logged once per filter name and process
  const CustomFilterSpec spec{.name = QStringLiteral("TestNoCompositeKernel%1").arg(++run),
                              .displayName = QStringLiteral("No Kernel"),
                              .kernel = QStringLiteral("NoSuchCompositeKernel"),
                              .shape = CustomFilterSpec::Shape::Composite};
  LogCapture log;
  onRenderThread([&] {
    CustomKernelFilter filter(spec.name, spec);
    const QColor back(20, 40, 60);
    filter.setValue(QVariant::fromValue(solid(Qt::white, QRectF(0, 0, 2, 2))), kInputImage);
    filter.setValue(QVariant::fromValue(solid(back, QRectF(0, 0, 2, 2))), kInputBackgroundImage);
    EXPECT_TRUE(near(at(filter.outputImage(), 0, 0), back));
    // Asks for the output again so that the kernel fails twice. With one call, the single line
    // expected below would prove nothing about repeats.
    filter.outputImage();
  });
  EXPECT_EQ(log.lines().filter(spec.name).size(), 1);
}

}  // namespace
