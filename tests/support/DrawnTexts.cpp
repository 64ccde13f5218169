/*
 * Renders a widget through a paint engine that draws no pixels and records each text item with its
 * box. `of` owns the list; the engine holds a reference to it, and Qt's painter fills it through
 * state updates and text calls while `render` runs. The painter reports its transform separately
 * from the text, so the engine remembers the last one and applies it to each box.
 */
#include "tests/support/DrawnTexts.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QWidget>

#include <memory>

namespace {

class TextRecordingEngine : public QPaintEngine {
 public:
  // Claiming all features makes the painter hand over transforms as state instead of emulating
  // them, which `drawTextItem` relies on.
  explicit TextRecordingEngine(std::vector<DrawnTexts::Text>& texts)
      : QPaintEngine(QPaintEngine::AllFeatures), texts_(texts) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPath(const QPainterPath&) override {}
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    // `at` is the left end of the baseline: at y 20, with ascent 10 and descent 3, the box runs
    // from 10 to 23 before the transform.
    const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
    texts_.push_back({item.text(), transform_.mapRect(box)});
  }

 private:
  std::vector<DrawnTexts::Text>& texts_;
  QTransform transform_;
};

// A device the size of `widget`, at its resolution.
class TextRecordingDevice : public QPaintDevice {
 public:
  TextRecordingDevice(const QWidget* widget, std::vector<DrawnTexts::Text>& texts)
      : widget_(widget), engine_(texts) {}
  ~TextRecordingDevice() override = default;

  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return widget_->width();
      case PdmHeight:
        return widget_->height();
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      case PdmWidthMM:
        return widget_->widthMM();
      case PdmHeightMM:
        return widget_->heightMM();
      case PdmNumColors:
        return widget_->colorCount();
      case PdmDepth:
        return widget_->depth();
      case PdmDpiX:
        return widget_->logicalDpiX();
      case PdmDpiY:
        return widget_->logicalDpiY();
      case PdmPhysicalDpiX:
        return widget_->physicalDpiX();
      case PdmPhysicalDpiY:
        return widget_->physicalDpiY();
    }
    return 0;
  }

 private:
  const QWidget* widget_;
  // Mutable because `paintEngine` is const yet must hand out a pointer the painter can change.
  mutable TextRecordingEngine engine_;
};

}  // namespace

std::vector<DrawnTexts::Text> DrawnTexts::of(QWidget* widget) {
  std::vector<Text> texts;
  TextRecordingDevice device(widget, texts);
  widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
  return texts;
}

QRectF DrawnTexts::boxOf(const std::vector<Text>& texts, const QString& text) {
  // The first match in drawing order wins when a text is drawn twice.
  for (const Text& drawn : texts)
    if (drawn.text == text) return drawn.box;
  return {};
}
