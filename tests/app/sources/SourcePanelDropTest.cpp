/*
 * Hands drop contents to source panels and checks that a file is loaded only when exactly one
 * acceptable file comes out of them. Contents carry either file objects under "rowArray" or ids
 * under "uniqueIdArray". A counting source records what arrives, and a last test drops a clip on a
 * real movie panel.
 */
#include "tests/app/sources/MovieSourceFixture.h"

#include "app/sources/VidSourceObjectPanel.h"
#include "app/sources/VidSourceObjectPanelNonQT.h"
#include "framework/media/QKFile.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// A source that only counts the files handed to it.
class CountingSource : public VidSourceObject {
 public:
  using VidSourceObject::VidSourceObject;
  void loadThisFile(const std::shared_ptr<QKFile>& file) override { loaded.push_back(file); }
  std::vector<std::shared_ptr<QKFile>> loaded;
};

// The shared pointers travel inside QVariants, so a row can also hold something that is no file,
// as one case below does.
QVariantMap rows(const std::vector<std::shared_ptr<QKFile>>& files) {
  QVariantList list;
  for (const auto& file : files) list << QVariant::fromValue(file);
  return {{QStringLiteral("rowArray"), list}};
}

TEST_F(MovieSourceFixture, APanelTakesExactlyOneFileOfItsKindAndSaysWhetherItDid) {
  auto movie = clip();
  auto composition = QKFile::createWithName(QStringLiteral("c"), world.compositor.get());
  // Registering the file lets its id be resolved. The id 424242 is not registered, so that drop is
  // refused.
  files[composition->uniqueFileId()] = composition;
  struct Case {
    bool anyFile;
    QVariantMap contents;
    bool taken;
  };
  const std::vector<Case> cases{
      {false, rows({movie}), true},
      {false, rows({composition}), false},
      {true, rows({composition}), true},
      {true, rows({movie, composition}), false},
      {true, {{"rowArray", QVariantList{QStringLiteral("not a file")}}}, false},
      {true, {{"uniqueIdArray", QVariantList{qint64(composition->uniqueFileId())}}}, true},
      {true, {{"uniqueIdArray", QVariantList{qint64(424242)}}}, false},
      {false, {}, false},
  };
  for (const Case& c : cases) {
    // A new source for each case starts the count at zero.
    auto source = std::make_shared<CountingSource>(QStringLiteral("QCSource"), nullptr);
    std::unique_ptr<VidSourceObjectPanel> panel;
    if (c.anyFile)
      panel = std::make_unique<VidSourceObjectPanelNonQT>();
    else
      panel = std::make_unique<VidSourceObjectPanel>();
    panel->setMyObject(source);
    // Asking must not load anything: after both calls a taken file is counted once, not twice.
    EXPECT_EQ(panel->acceptedFile(c.contents) != nullptr, c.taken);
    EXPECT_EQ(panel->performDrop(c.contents), c.taken);
    EXPECT_EQ(source->loaded.size(), c.taken ? 1u : 0u);
  }
}

TEST_F(MovieSourceFixture, AMovieDroppedOnTheMoviePanelPlays) {
  auto file = clip();
  auto* panel = static_cast<VidSourceObjectPanel*>(source().panel());
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->performDrop(rows({file})));
  ASSERT_TRUE(loaded(file));
  panel->show();
  QCoreApplication::processEvents();
  // The fixed name means each run overwrites the last picture.
  const QString png = QDir::temp().filePath(QStringLiteral("movie-source-panel.png"));
  EXPECT_TRUE(panel->grab().save(png));
}

}  // namespace
