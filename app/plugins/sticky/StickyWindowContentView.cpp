/*
 * Chooses the note's colours from the lock state and the theme, and passes lock changes on to the
 * text view. Each trigger leads to setColorsFromWindowProps, which reads the current state afresh,
 * so it can be called repeatedly and in any order.
 */
#include "app/plugins/sticky/StickyWindowContentView.h"

#include "app/plugins/sticky/Sticky.h"
#include "app/plugins/sticky/StickyTextView.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/ThemeDict.h"
#include "framework/toolkit/ThemeNotifications.h"

StickyWindowContentView::StickyWindowContentView(Sticky* sticky, QWidget* parent)
    : QKWindowContentView(parent), sticky_(sticky) {}

StickyWindowContentView::~StickyWindowContentView() { labelObservers_.clear(); }

void StickyWindowContentView::awakeFromNib() {
  QKWindowContentView::awakeFromNib();
  labelObservers_.observe(QString::fromLatin1(ThemeNotifications::RedrawLabels), nullptr,
                          [this](const Notification&) { setColorsFromWindowProps(); });
  setColorsFromWindowProps();
}

void StickyWindowContentView::prepareToBeDeleted() {
  labelObservers_.clear();
  QKWindowContentView::prepareToBeDeleted();
}

void StickyWindowContentView::windowLockedNotification(const Notification& notification) {
  // The base class handles the notification first, before locked() is read for the colours and the
  // note.
  QKWindowContentView::windowLockedNotification(notification);
  setColorsFromWindowProps();
  if (sticky_ && sticky_->stickyText()) sticky_->stickyText()->lockChanged();
  setFocus(Qt::OtherFocusReason);
}

void StickyWindowContentView::setColorsFromWindowProps() {
  StickyTextView* text = sticky_ ? sticky_->stickyText() : nullptr;
  // The content view is built before its note, so there may be nothing to colour yet.
  if (!text) return;
  if (locked()) {
    // Two nested lookups: the plug-in colours by type name, then that entry's text attributes.
    const QVariantMap attributes =
        ThemeDict::map(ThemeDict::map(ThemeDict::pluginColors(), Sticky::kTypeName),
                       QStringLiteral("textAttribsDict"));
    text->setBackgroundColor(backgroundColor());
    text->setTextColor(
        ThemeDict::color(attributes, InterfaceColorScheme::kForegroundColorAttribute));
  } else {
    text->setBackgroundColor(Qt::white);
    text->setTextColor(Qt::black);
  }
  // The text is painted in the viewport, so it is updated separately from this view.
  text->viewport()->update();
  setNeedsDisplay();
}
