#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

class QKButtonCell;
class QKSliderCell;

// A slider cell's small toggle buttons: "S" switches the binding and "B" the
// behaviour chain; a shown button loads the snapshot last stored for it.
//
// The cell's own steps, reached through QKSliderCell.
class SliderToggles {
 public:
  static std::shared_ptr<QKButtonCell> makeToggle(QKSliderCell& cell, const QString& title,
                                                  void (QKSliderCell::*triggered)(QKButtonCell&));
  static bool changeToggle(QKSliderCell& cell, std::shared_ptr<QKButtonCell> QKSliderCell::*member,
                           const QVariantMap& stored, bool shown, const QString& title,
                           void (QKSliderCell::*triggered)(QKButtonCell&), int value);
  static void toggleLayoutChanged(QKSliderCell& cell);
  static void setSyncToggleState(QKSliderCell& cell, bool shown);
  static void setBehavToggleState(QKSliderCell& cell, bool shown);
  static std::shared_ptr<QKButtonCell> syncToggle(const QKSliderCell& cell);
  static std::shared_ptr<QKButtonCell> behavToggle(const QKSliderCell& cell);
  static void syncToggleTriggered(QKSliderCell& cell, QKButtonCell& button);
  static void behavToggleTriggered(QKSliderCell& cell, QKButtonCell& button);
  static void setSyncToggleDict(QKSliderCell& cell, const QVariantMap& snapshot);
  static void setBehavToggleDict(QKSliderCell& cell, const QVariantMap& snapshot);
  static QVariantMap syncToggleDict(const QKSliderCell& cell);
  static QVariantMap behavToggleDict(const QKSliderCell& cell);
};
