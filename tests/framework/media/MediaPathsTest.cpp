// Relative paths of media files and the order in which a restored file
// looks for its media.
#include "framework/media/MediaPaths.h"
#include "framework/render/TheApplication.h"
#include "tests/framework/media/MediaTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <gtest/gtest.h>

namespace {
// Checks how media paths are stored and found again. Full paths are turned into escaped relative
// ones and resolved back, first from a project's folder and then from the home folder. After that,
// snapshots holding several stored paths go through findMedia, which shows the order of the
// candidates, and through locate, which also gives a reason when it passes a path over. The search
// tests write real files first, because the outcome depends on what is on disk.
QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }
}  // namespace

TEST(MediaPaths, RelativePathsLeadFromTheFolderOfTheBaseAndBack) {
  struct Case {
    const char* base;
    const char* full;
    const char* relative;
  };
  // From /a/b/c/set.zaph to /a/x/clip.mov the way starts in /a/b/c and climbs two folders to /a,
  // giving ../../x/clip.mov. A percent sign in a name is itself escaped, so %20 becomes %2520 and
  // is not read back as a space; é becomes its two UTF-8 bytes, %C3%A9. The base itself, or an
  // empty base, gives an empty path.
  const Case cases[] = {
      {"/proj/set.zaph", "/proj/clip.mov", "./clip.mov"},
      {"/proj/set.zaph", "/proj/media/a b.mov", "./media/a%20b.mov"},
      {"/proj/sets/set.zaph", "/proj/media/clip.mov", "../media/clip.mov"},
      {"/a/b/c/set.zaph", "/a/x/clip.mov", "../../x/clip.mov"},
      {"/proj/set.zaph", "/other/clip.mov", "../other/clip.mov"},
      {"/proj/set.zaph", "/proj/%20é?.mov", "./%2520%C3%A9%3F.mov"},
      {"/proj/set.zaph", "/proj/set.zaph", ""},
      {"", "/proj/clip.mov", ""},
  };
  for (const Case& c : cases) {
    // The table holds UTF-8 text beyond ASCII, so it is decoded explicitly.
    const QString base = QString::fromUtf8(c.base);
    const QString full = QString::fromUtf8(c.full);
    const QString relative = MediaPaths::relativeToFileEscaped(base, full);
    EXPECT_EQ(relative.toStdString(), c.relative) << c.base << " -> " << c.full;
    // An empty result cannot lead back to the file, so those rows skip the return trip.
    if (!relative.isEmpty()) {
      // Resolving starts from the folder holding the base, not from the base: ./clip.mov is looked
      // up in /proj, not in /proj/set.zaph.
      EXPECT_EQ(MediaPaths::resolved(relative, folderOf(base)), full) << c.full;
    }
  }
}

TEST(MediaPaths, PathsBelowHomeStartWithTheFirstFolderBelowIt) {
  const QString home = MediaPaths::homeFolder();
  EXPECT_EQ(MediaPaths::relativeToHomeEscaped(home + "/Movies/clip.mov"),
            QStringLiteral("Movies/clip.mov"));
  EXPECT_EQ(MediaPaths::relativeToHomeEscaped(home), QString());
  const QString outside = QStringLiteral("/var/media/clip.mov");
  // For a file outside home just the return trip is fixed, not the form of the stored path.
  EXPECT_EQ(MediaPaths::resolved(MediaPaths::relativeToHomeEscaped(outside), home), outside);
}

TEST(MediaPaths, AbsoluteStoredPathsResolveToThemselves) {
  // The folder is ignored for an absolute path, but escapes are still undone: %20 becomes a space.
  EXPECT_EQ(MediaPaths::resolved(QStringLiteral("/x/y%20z.mov"), QStringLiteral("/proj")),
            QStringLiteral("/x/y z.mov"));
  // An empty stored path stays empty and does not turn into the folder itself.
  EXPECT_EQ(MediaPaths::resolved(QString(), QStringLiteral("/proj")), QString());
}

TEST(MediaPaths, TheFirstCandidateOnDiskWins) {
  const QString root = TestEnvironment::makeTempDir(QStringLiteral("paths"));
  const QString project = root + "/proj/set.zaph";
  const QString home = MediaPaths::homeFolder();
  const QString mediaFolder = TheApplication::pathToFolderNamed(QStringLiteral("media"));
  const QString nearProject = root + "/proj/clips/a.mov";
  const QString inHome = home + "/homeclips/a.mov";
  // No slash is added, so pathToFolderNamed has to return the folder with one at its end.
  const QString inMedia = mediaFolder + "legacy/a.mov";
  const QString absolute = root + "/elsewhere/a.mov";
  // With the four files all present, the order of the search alone decides which is found.
  for (const QString& path : {nearProject, inHome, inMedia, absolute}) ASSERT_TRUE(writeFile(path));

  // The path relative to the application names a file that is never written, so that candidate
  // fails in each case.
  const QVariantMap all{
      {MediaPaths::kRelPathToProjectKey, QStringLiteral("./clips/a.mov")},
      {MediaPaths::kRelPathToApplicationKey, QStringLiteral("./no/such/a.mov")},
      {MediaPaths::kRelPathToUserFolderKey, QStringLiteral("homeclips/a.mov")},
      {MediaPaths::kRelPathKey, QStringLiteral("legacy/a.mov")},
      {MediaPaths::kFullPathKey, absolute},
  };
  // Works on a copy, so the full set stays whole for the other cases.
  const auto without = [&](QStringList keys) {
    QVariantMap snapshot = all;
    for (const QString& key : keys) snapshot.remove(key);
    return snapshot;
  };
  struct Case {
    const char* name;
    QVariantMap snapshot;
    QString savePath;
    QString found;
  };
  // An empty save path rules out the project's neighbour though its key is stored. Adding x/y to
  // the project path moves the project's folder to set.zaphx, where ./clips/a.mov does not exist,
  // so with the home key gone the legacy path is next. When nothing is on disk, the stored full
  // path is still returned.
  const Case cases[] = {
      {"the project's neighbour beats a stale absolute path", all, project, nearProject},
      {"without a saved project the home folder is next", all, QString(), inHome},
      {"then the legacy path in the media folder", without({MediaPaths::kRelPathToUserFolderKey}),
       project + "x/y", inMedia},
      {"then the stored full path",
       without({MediaPaths::kRelPathToProjectKey, MediaPaths::kRelPathToUserFolderKey,
                MediaPaths::kRelPathKey}),
       project, absolute},
      {"nothing on disk keeps the stored full path",
       QVariantMap{{MediaPaths::kFullPathKey, QStringLiteral("/gone/a.mov")},
                   {MediaPaths::kRelPathToProjectKey, QStringLiteral("./gone.mov")}},
       project, QStringLiteral("/gone/a.mov")},
      {"no paths at all", QVariantMap{}, project, QString()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MediaPaths::findMedia(c.snapshot, c.savePath), c.found) << c.name;
}

// Stored paths whose text names no file, or may name a file whose name is
// not UTF-8 beside the one it reads as, are passed over with a reason; a
// name the bin took, so marked, is taken by its text.
TEST(MediaPaths, AStoredPathIsTakenByItsTextOnlyWhereItNamesTheFile) {
  const QString root = TestEnvironment::makeTempDir(QStringLiteral("stored"));
  const QString project = root + "/proj/set.zaph";
  // U+FFFD is what the byte FF turns into when read as UTF-8, so this name and the one created
  // next read the same as text.
  const QString twin = root + QStringLiteral("/proj/Still\uFFFD.png");
  // Comes before fopen because writeFile also creates the proj folder, which fopen would not.
  ASSERT_TRUE(writeFile(twin));
  // A QString cannot carry the lone byte FF, so this file is made from raw bytes through the C
  // library.
  FILE* raw = std::fopen((QFile::encodeName(root) + "/proj/Still\xff.png").constData(), "wb");
  ASSERT_NE(raw, nullptr);
  std::fclose(raw);
  // Half of a surrogate pair is no character and has no UTF-8 form. The file is never created;
  // just its stored path is tried.
  const QString lone =
      root + QStringLiteral("/proj/Still") + QChar(0xD800) + QStringLiteral(".png");
  struct Case {
    const char* name;
    QVariantMap snapshot;
    QString path;
    const char* refusal;  // a piece of the reason, or none
  };
  // The same stored name is accepted with the mark and refused without it, because Still%FF.png
  // beside it reads alike. The mark does not rescue a relative path whose escapes are not UTF-8.
  // In the last row the broken relative path is passed over, the full path reaches the file, and
  // no reason is left behind.
  const Case cases[] = {
      {"a name the bin took",
       {{MediaPaths::kFullPathKey, twin}, {MediaPaths::kNamedAsTakenKey, true}},
       twin,
       nullptr},
      {"a name not so marked beside one in bytes",
       {{MediaPaths::kFullPathKey, twin}},
       QString(),
       "Still%FF.png"},
      {"a lone surrogate", {{MediaPaths::kFullPathKey, lone}}, QString(), "lone surrogate"},
      {"a lone surrogate, relative",
       {{MediaPaths::kRelPathToProjectKey, QStringLiteral("./Still") + QChar(0xD800) + ".png"}},
       QString(),
       "lone surrogate"},
      {"escapes that are not UTF-8",
       {{MediaPaths::kRelPathToProjectKey, QStringLiteral("./Still%FF.png")},
        {MediaPaths::kNamedAsTakenKey, true}},
       QString(),
       "Still%FF.png"},
      {"a lone surrogate beside a path that reaches",
       {{MediaPaths::kRelPathToProjectKey, QStringLiteral("./Still") + QChar(0xD800) + ".png"},
        {MediaPaths::kFullPathKey, twin},
        {MediaPaths::kNamedAsTakenKey, true}},
       twin,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MediaPaths::Located located = MediaPaths::locate(c.snapshot, project);
    EXPECT_EQ(located.path, c.path);
    // In these rows an empty path and not being found go together; no row keeps the path of a
    // missing file.
    EXPECT_EQ(located.found, !c.path.isEmpty());
    // A refusal is matched by a piece of its text, so its wording may change around that piece; a
    // row without one requires the reason to be empty.
    if (c.refusal)
      EXPECT_TRUE(located.refusal.contains(QString::fromUtf8(c.refusal)))
          << located.refusal.toStdString();
    else
      EXPECT_TRUE(located.refusal.isEmpty()) << located.refusal.toStdString();
  }
}
