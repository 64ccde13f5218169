/*
 * Shifts each passing slider's value by an offset that the panel writes to an atomic and passes
 * read from it.
 */
#include "framework/behaviors/QKOffsetBehavior.h"

#include "framework/behaviors/BehaviorFormulas.h"
#include "framework/controls/QKSliderCell.h"

QString QKOffsetBehavior::layoutErrorLine() const {
  return QStringLiteral("\t\terror while loading the QKOffsetBehavior.nib");
}

// The offset stays 0 until the slider first outputs.
void QKOffsetBehavior::wakeUp() {
  QKSliderCell* slider =
      addParameter(QStringLiteral("slider"), QStringLiteral("slider"),
                   [this](QKSliderCell& sender) { sliderUsed(sender.rangedValue()); });
  if (!slider) return;
  // The range reaches below 0 so the offset can lower a value as well as raise it, and is set
  // before the ranged value that depends on it.
  slider->setMinRange(-1.0f);
  slider->setMaxRange(1.0f);
  slider->setValueWithRangedValue(0.0f, false);
}

void QKOffsetBehavior::sliderUsed(float val) {
  val_.store(val);
  markNeedsEvaluation();
}

void QKOffsetBehavior::processPassedPtr(void* passed) {
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  // passValue is not virtual, so this is the clamping form: 0.9 with an offset of 0.3 gives 1, not
  // 1.2.
  slider->justSetValue(passValue(slider->value()));
}
