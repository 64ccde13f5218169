#pragma once

#include <QCheckBox>
#include <QImage>
#include <QStyle>
#include <QStyleOptionButton>

#include <memory>

// How many pixels of `box`'s box (its indicator, not its title) differ from
// those of a check box with no style of its own, in the same state and the
// same place: ZAPH's check boxes draw their box from the window's palette,
// and one that differs stands out (a white box in a dark window).
inline int pixelsUnlikeAPlainCheckBox(QCheckBox* box) {
  auto plain = std::make_unique<QCheckBox>(box->text(), box->parentWidget());
  plain->setFont(box->font());
  plain->setChecked(box->isChecked());
  plain->setGeometry(box->geometry());
  plain->show();
  QStyleOptionButton option;
  option.initFrom(plain.get());
  const QRect indicator =
      plain->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, plain.get());
  const QImage mine = box->grab(indicator).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage theirs = plain->grab(indicator).toImage().convertToFormat(QImage::Format_RGB32);
  int unlike = 0;
  for (int y = 0; y < theirs.height(); ++y)
    for (int x = 0; x < theirs.width(); ++x)
      if (x >= mine.width() || y >= mine.height() || mine.pixel(x, y) != theirs.pixel(x, y))
        ++unlike;
  return unlike;
}
