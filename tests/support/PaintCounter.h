#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QWidget>

// Counts the paints a widget receives, or, watching the whole application,
// those of every widget of one object name (one made while it watches too).
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  explicit PaintCounter(const QString& objectName) : objectName_(objectName) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint &&
        (objectName_.isEmpty() || watched->objectName() == objectName_))
      ++paints;
    return false;
  }

 private:
  QString objectName_;
};
