/*
 * Scales an image's opacity by handing the image and one factor to a kernel. The factor bypasses
 * the base class's stored values: setting, reading and rendering go through one atomic float in
 * which NaN stands for no value, while the other keys go to the base class. Attributes list the
 * factor under a different key than the one callers set, so attribute lookups translate it.
 */
#include "framework/filters/QKFilterAlpha.h"

#include "platform/foundation/VariantNumbers.h"
#include "platform/image/FilterKeys.h"
#include "platform/image/FilterRegistry.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace FilterKeys;

const QString QKFilterAlpha::kName = QStringLiteral("QKFilterAlpha");
const QString QKFilterAlpha::kAlphaNumber = QStringLiteral("alphaNumber");
const QString QKFilterAlpha::kOpacityKey = QStringLiteral("Opacity");
const QString QKFilterAlpha::kKernelName = QStringLiteral("QKFilterAlphaKernelCode");

QKFilterAlpha::QKFilterAlpha(const QString& name)
    : CustomFilter(name, {kInputImage, kAlphaNumber}, kKernelName) {}

QVariantMap QKFilterAlpha::attributeFor(const QString& key) const {
  return CustomFilter::attributeFor(key == kAlphaNumber ? kOpacityKey : key);
}

void QKFilterAlpha::setValue(const QVariant& value, const QString& forKey) {
  if (forKey != kAlphaNumber) {
    CustomFilter::setValue(value, forKey);
    return;
  }
  float factor = std::numeric_limits<float>::quiet_NaN();
  if (VariantNumbers::isNumber(value)) {
    const double number = value.toDouble();
    // An infinite or NaN number leaves the earlier factor in place, whereas a value that is not a
    // number skips this block and stores NaN. Finite numbers are clamped: 1.7 becomes 1 and -0.2
    // becomes 0.
    if (!std::isfinite(number)) return;
    factor = float(std::clamp(number, 0.0, 1.0));
  }
  alphaNumber_.store(factor);
}

QVariant QKFilterAlpha::value(const QString& key) {
  if (key != kAlphaNumber) return CustomFilter::value(key);
  const float factor = alphaNumber_.load();
  return std::isnan(factor) ? QVariant() : QVariant(double(factor));
}

float QKFilterAlpha::factor() {
  const float factor = alphaNumber_.load();
  // The kernel needs a number, so no value counts as 0 here, while `value` reports it as an
  // invalid variant.
  return std::isnan(factor) ? 0.0f : factor;
}

image::Image QKFilterAlpha::outputImage() {
  const image::Image input = imageInput(kInputImage);
  if (input.isNull()) return {};
  return applyKernel(input, {input, factor()});
}

QVariantMap QKFilterAlpha::classAttributes() {
  return {{kFilterDisplayName, QStringLiteral("QKOpacityAdjust")},
          {kFilterCategories, QStringList{kCategoryColorAdjustment, kCategoryVideo}},
          {kOpacityKey, scalarAttribute({kOpacityKey, 0.0, 1.0, 0.0, 1.0, 1.0, 1.0, false})}};
}

void QKFilterAlpha::registerWith(image::FilterRegistry& registry) {
  if (registry.contains(kName)) return;
  registry.registerFilterName(
      kName, [](const QString& name) { return std::make_shared<QKFilterAlpha>(name); },
      classAttributes());
}

void QKFilterAlpha::registerFilter() { registerWith(image::FilterRegistry::shared()); }
