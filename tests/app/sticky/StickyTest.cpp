// Sticky notes: the snapshot (what an empty note writes, what restores and
// what is refused), the colours by lock and theme, the focus refused while
// locked, and a look at the window.
#include "app/plugins/sticky/Sticky.h"
#include "app/plugins/sticky/StickyTextView.h"
#include "app/plugins/sticky/StickyWindowContentView.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/render/TheApplication.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/WindowMenuControllerInterface.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/PluginHost.h"
#include "tests/support/Screenshot.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QFontDatabase>
#include <QTest>

namespace {

// The lock state that LockChanged carries in these tests. `lock` can be flipped through setLock(),
// while interfaceLockAll() stays false, so what the tests see comes from the single lock alone.
class FakeLocks : public WindowMenuControllerInterface {
 public:
  bool interfaceLock() const override { return lock; }
  bool interfaceLockAll() const override { return false; }
  bool lock = false;
};

class StickyTest : public PluginHost {
 protected:
  Sticky* make() { return PluginHost::make<Sticky>(); }
  // Returns a note in an active window. Qt gives the keyboard focus only within the active window,
  // so the focus checks would fail for the wrong reason without the wait.
  Sticky* shown() {
    Sticky* note = make();
    note->window()->show();
    note->window()->activateWindow();
    // Activation comes back from the window system when it gets to it.
    EXPECT_TRUE(QTest::qWaitForWindowActive(note->window()));
    settle();
    return note;
  }
  // The flag changes before the post, so an observer that reads the interface during the
  // notification finds the new state.
  void setLock(bool on) {
    locks.lock = on;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(PaletteNotifications::LockChanged),
                                             static_cast<WindowMenuControllerInterface*>(&locks));
    settle();
  }
  // The condition is never true, so this runs the event loop for the whole time limit and lets
  // queued work arrive.
  static void settle() {
    MainThread::processUntil([] { return false; }, 0.05);
  }
  // A missing or empty array gives an empty map, so a failed expectation is reported instead of
  // first() being called on an empty list.
  static QVariantMap component(const QVariantMap& snapshot) {
    const QVariantList list = snapshot.value("componentArray").toList();
    return list.isEmpty() ? QVariantMap() : list.first().toMap();
  }
  // Wraps one stickyText component as a snapshot. An invalid `restore` leaves the key out
  // altogether, which is a different case from a mark of 0.
  static QVariantMap restoring(QVariantMap c, QVariant restore = 1) {
    c.insert("componentName", "stickyText");
    if (restore.isValid()) c.insert("restore", restore);
    return {{"componentArray", QVariantList{c}}};
  }
  // A family the font database has, other than the text view's own.
  static QString otherFamily(const QString& own) {
    for (const QString& family : QFontDatabase::families())
      if (family.compare(own, Qt::CaseInsensitive) != 0) return family;
    return {};
  }
  // A member and not a local of setLock(), because the notification carries its address.
  FakeLocks locks;
};

TEST_F(StickyTest, AnEmptyNoteSavesItsEmptyTextButNoFont) {
  Sticky* note = make();
  note->window();
  const QVariantMap c = component(note->createSnapshot());
  EXPECT_EQ(c.value("componentName"), "stickyText");
  EXPECT_EQ(c.value("stickyString"), QString());
  EXPECT_FALSE(c.contains("fontName"));
  EXPECT_FALSE(c.contains("fontSize"));
  EXPECT_TRUE(note->createSnapshot().contains("superSnap"));
}

// The cases run in order on one note, and each starts from what the one before left. A refused
// value is therefore expected to equal the last accepted one, so cases can't be moved or dropped
// without changing those after them.
TEST_F(StickyTest, OnlyAComponentMarkedForRestoringComesBack) {
  Sticky* note = make();
  note->window();
  // Read before the first load, as the refused cases at the top of the table must leave exactly
  // this font.
  const QFont own = note->stickyText()->font();
  const QString family = otherFamily(own.family());
  ASSERT_FALSE(family.isEmpty());
  // Text and font are judged apart. After "text and font" sets 14 points, the unknown family still
  // lets the text become "b" but keeps 14. The size 9000 is held at 512, the number 4 as text
  // leaves "c" while the size goes to 20, and NaN leaves 20 while the text goes to "d".
  const struct {
    const char* name;
    QVariantMap snapshot;
    QString text;
    QString family;
    double size;
  } cases[] = {
      {"no restore", restoring({{"stickyString", "a"}}, QVariant()), "", own.family(),
       own.pointSizeF()},
      {"restore 0", restoring({{"stickyString", "a"}}, 0), "", own.family(), own.pointSizeF()},
      {"another component",
       {{"componentArray",
         QVariantList{QVariantMap{{"componentName", "x"}, {"restore", 1}, {"stickyString", "a"}}}}},
       "",
       own.family(),
       own.pointSizeF()},
      {"text and font",
       restoring({{"stickyString", "set list"}, {"fontName", family}, {"fontSize", 14.0}}),
       "set list", family, 14.0},
      {"an unknown font keeps the font",
       restoring({{"stickyString", "b"}, {"fontName", "No Such Family 77"}, {"fontSize", 30}}), "b",
       family, 14.0},
      {"a size beyond 512 is held there",
       restoring({{"stickyString", "c"}, {"fontName", family}, {"fontSize", 9000}}), "c", family,
       512.0},
      {"text that is no string keeps the text, the font restores",
       restoring({{"stickyString", 4}, {"fontName", family}, {"fontSize", 20}}), "c", family, 20.0},
      {"a size that is not a finite number keeps the font",
       restoring({{"stickyString", "d"}, {"fontName", family}, {"fontSize", qQNaN()}}), "d", family,
       20.0},
      {"no component array", QVariantMap{{"superSnap", QVariantMap()}}, "d", family, 20.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    note->loadSnapshot(c.snapshot);
    EXPECT_EQ(note->stickyText()->toPlainText(), c.text);
    EXPECT_EQ(note->stickyText()->font().family(), c.family);
    EXPECT_DOUBLE_EQ(note->stickyText()->font().pointSizeF(), c.size);
  }
  // The round trip, as the plug-in manager stores it.
  Sticky* copy = make();
  copy->window();
  QVariantMap saved = note->createSnapshot();
  // The list is built from the old array before insert() replaces it. The mark is added by hand,
  // since an unmarked component would not be restored.
  saved.insert("componentArray", QVariantList{[&] {
                 QVariantMap c = component(saved);
                 c.insert("restore", 1);
                 return c;
               }()});
  copy->loadSnapshot(saved);
  // "d" is the text the last cases left, as the snapshot without a component array changed
  // nothing.
  EXPECT_EQ(copy->stickyText()->toPlainText(), "d");
  EXPECT_EQ(copy->stickyText()->font().family(), family);
}

TEST_F(StickyTest, TheLockRecoloursTheNoteAndRefusesTheFocus) {
  Sticky* note = shown();
  StickyTextView* text = note->stickyText();
  EXPECT_EQ(text->backgroundColor(), QColor(Qt::white));
  EXPECT_EQ(text->textColor(), QColor(Qt::black));
  // The focus is taken first, so that its absence after setLock(true) shows that the lock removed
  // it.
  text->setFocus();
  MainThread::processUntil([&] { return text->hasFocus(); }, 3.0);
  ASSERT_TRUE(text->hasFocus());

  setLock(true);
  auto* content = static_cast<StickyWindowContentView*>(note->window()->contentView());
  EXPECT_EQ(text->backgroundColor(), content->backgroundColor());
  EXPECT_EQ(text->textColor(), QColor::fromRgbF(0.4f, 0.4f, 0.4f));
  EXPECT_FALSE(text->hasFocus());
  EXPECT_FALSE(text->acceptsFirstResponder());
  // QTest sends the keys to the widget it is given, focused or not, so the empty text shows that
  // the view itself refuses typing.
  QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QTest::keyClicks(text, "x");
  settle();
  EXPECT_FALSE(text->hasFocus());
  EXPECT_EQ(text->toPlainText(), QString());
  saveScreenshot(note->window()->grab().toImage(), QStringLiteral("sticky-locked"));

  // Folding and opening keep the locked colours.
  content->collapse();
  content->expand();
  EXPECT_EQ(text->backgroundColor(), content->backgroundColor());

  setLock(false);
  EXPECT_EQ(text->backgroundColor(), QColor(Qt::white));
  EXPECT_EQ(text->textColor(), QColor(Qt::black));
  // The same click as under the lock now leads to typing, so the earlier refusal came from the
  // lock and not from the spot clicked.
  QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QTest::keyClicks(text, "encore");
  settle();
  EXPECT_EQ(text->toPlainText(), "encore");
  saveScreenshot(note->window()->grab().toImage(), QStringLiteral("sticky"));
}

TEST_F(StickyTest, AThemeChangeRecoloursALockedNote) {
  auto* app = TheApplication::instance();
  ASSERT_TRUE(app);
  Sticky* note = shown();
  StickyTextView* text = note->stickyText();
  // Full blocks at a large size give wide areas of plain text colour, so the pixel search does not
  // depend on thin, smoothed edges.
  text->setPlainText(QStringLiteral("██████\n██████"));
  QFont big = text->font();
  big.setPointSize(24);
  text->setFont(big);
  setLock(true);
  // The nested maps are copies, so the change is put back from the inside out: the colour into the
  // attributes, those into the Sticky entry, and that into the dictionary.
  QVariantMap sticky = app->pluginColorDict().value("Sticky").toMap();
  QVariantMap attributes = sticky.value("textAttribsDict").toMap();
  attributes.insert(InterfaceColorScheme::kForegroundColorAttribute, QColor(Qt::red));
  sticky.insert("textAttribsDict", attributes);
  app->setPluginColorDict({{"Sticky", sticky}});
  // Posted after the dictionary is set, so a note that recolours on it finds the red.
  NotificationCenter::defaultCenter().post(QString::fromLatin1(ThemeNotifications::RedrawPlugins));
  settle();
  EXPECT_EQ(text->textColor(), QColor(Qt::red));
  // textColor() reports a setting; the picture shows whether text that was already in the note is
  // painted with it.
  const QImage picture = text->viewport()->grab().toImage();
  bool red = false;
  for (int y = 0; y < picture.height() && !red; ++y)
    for (int x = 0; x < picture.width() && !red; ++x) {
      const QColor c = picture.pixelColor(x, y);
      red = c.red() > 200 && c.green() < 60 && c.blue() < 60;
    }
  EXPECT_TRUE(red) << "the glyphs are drawn red";

  saveScreenshot(note->window()->grab().toImage(), QStringLiteral("sticky-theme"));
  // The application object is shared by the process, so the red would otherwise reach later tests.
  app->colorScheme() = InterfaceColorScheme();
}

}  // namespace
