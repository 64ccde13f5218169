// Composition files read without being run: port records, live input, what
// is refused, and the lookups and validity rules of effects and comp modes.
#include "framework/render/QCUtils.h"
#include "framework/render/QKQCComposition.h"
#include "tests/framework/render/CompositionFixtures.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using namespace CompositionFixtures;

const QString kInputs = QStringLiteral("publishedInputPorts");
const QString kOutputs = QStringLiteral("publishedOutputPorts");

// States nested `depth` deep (the root state counts as 1).
QVariantMap nestedStates(int depth, const QVariantMap& innermost = {
                                        {QStringLiteral("nodes"), QVariantList()}}) {
  // A `depth` of 1 or less returns `innermost` as it is; 3 wraps it twice, at levels 1 and 2, so
  // it ends up as the third state. `innermost` must not be an empty map: `node()` leaves out an
  // empty state, and the chain would come out one state shorter. That is why the default carries
  // an empty node list.
  QVariantMap state = innermost;
  for (int level = 1; level < depth; ++level)
    state = {{QStringLiteral("nodes"),
              QVariantList{node(QStringLiteral("macro"), QStringLiteral("QCPatch"), state)}}};
  return state;
}

}  // namespace

// gtest builds a new fixture object for each test, so `makeTempDir` runs once per test and `dir_`
// is set before the test body starts.
class CompositionFileTest : public testing::Test {
 protected:
  QString dir_ = TestEnvironment::makeTempDir(QStringLiteral("comp"));
};

// Follows published ports from the file to the dictionaries: each port record names a node and one
// of its ports, the attributes come from the state of the splitter found there, and the default
// comes from the file's `inputParameters`.
TEST_F(CompositionFileTest, ReadsPortRecordsDefaultsAndAttributes) {
  // The second hop for "colour": the root port points at this macro's "inner" port, which points
  // at the splitter "deep", whose state holds the port class.
  const QVariantMap macroState{
      {kInputs, QVariantList{port(QStringLiteral("inner"), QStringLiteral("deep"),
                                  QStringLiteral("input"))}},
      {QStringLiteral("nodes"),
       QVariantList{splitter(QStringLiteral("deep"),
                             {{QStringLiteral("portClass"), QStringLiteral("QCColorPort")}})}}};
  // Three entries, the class and the two limits, must survive into the port's attributes.
  const QVariantMap amountSplitterState{
      {QStringLiteral("portClass"), QStringLiteral("QCNumberPort")},
      {QStringLiteral("inputMin"), 0.0},
      {QStringLiteral("inputMax"), 4.0},
      // The keys that describe a patch, not the port: all dropped.
      {QStringLiteral("userInfo"), QByteArray("x")},
      {QStringLiteral("version"), 2},
      {QStringLiteral("nodes"), QVariantList()},
      {kInputs, QVariantList()},
      {kOutputs, QVariantList()},
      {QStringLiteral("ivarInputPortStates"), QVariantMap()},
      {QStringLiteral("systemInputPortStates"), QVariantMap()},
      {QStringLiteral("connections"), QVariantMap()}};
  // "amount" and "a" lead to the same splitter, while "lost" names a node that does not exist. "a"
  // stands last on purpose: sorted keys would put it first, so the key check below can tell file
  // order from sorted order.
  const QVariantMap root{
      {kInputs,
       QVariantList{
           port(QStringLiteral("amount"), QStringLiteral("s1"), QStringLiteral("input")),
           port(QStringLiteral("colour"), QStringLiteral("macro"), QStringLiteral("inner")),
           port(QStringLiteral("lost"), QStringLiteral("nowhere"), QStringLiteral("input")),
           QVariantMap{{QStringLiteral("node"), QStringLiteral("s1")}},  // no key: skipped
           port(QStringLiteral("a"), QStringLiteral("s1"), QStringLiteral("input"))}},
      {kOutputs, QVariantList{port(QStringLiteral("outputImage"), QStringLiteral("out"),
                                   QStringLiteral("output"))}},
      {QStringLiteral("nodes"),
       QVariantList{splitter(QStringLiteral("s1"), amountSplitterState),
                    node(QStringLiteral("macro"), QStringLiteral("QCPatch"), macroState),
                    splitter(QStringLiteral("out"),
                             {{QStringLiteral("portClass"), QStringLiteral("QCGLImagePort")}})}}};
  // The 2.5 for "amount" has to come back as its `defaultVal`. "notAnInput" matches no published
  // port, so its value must not create an input.
  const QString path =
      write(dir_, QStringLiteral("c.qtz"),
            fileWithState(root, {{QStringLiteral("category"), QStringLiteral("Blur")},
                                 {QStringLiteral("description"), QStringLiteral("Soft")},
                                 {QStringLiteral("inputParameters"),
                                  QVariantMap{{QStringLiteral("amount"), 2.5},
                                              {QStringLiteral("notAnInput"), 1.0}}}}));

  const auto c = QKQCComposition::compositionWithFile(path);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->compositionPath(), path);
  EXPECT_EQ(c->category(), QStringLiteral("Blur"));
  EXPECT_EQ(c->description(), QStringLiteral("Soft"));
  EXPECT_FALSE(c->hasLiveInput());
  // Keys keep the order of the file, and the record without a key leaves no gap. "lost" stays
  // listed although its node cannot be found.
  EXPECT_EQ(c->inputKeys(), (QStringList{QStringLiteral("amount"), QStringLiteral("colour"),
                                         QStringLiteral("lost"), QStringLiteral("a")}));
  // The whole map is compared, so a patch key left in by mistake fails the test just as a missing
  // attribute does.
  const QVariantMap expectedAmount{{QStringLiteral("portClass"), QStringLiteral("QCNumberPort")},
                                   {QStringLiteral("inputMin"), 0.0},
                                   {QStringLiteral("inputMax"), 4.0},
                                   {QStringLiteral("defaultVal"), 2.5}};
  const QVariantMap inputs = c->publishedInputsDict();
  EXPECT_EQ(inputs.value(QStringLiteral("amount")).toMap(), expectedAmount);
  EXPECT_EQ(inputs.value(QStringLiteral("colour")).toMap(),
            (QVariantMap{{QStringLiteral("portClass"), QStringLiteral("QCColorPort")}}))
      << "found through the macro's state by the inner port name";
  // `toMap()` gives an empty map for an absent entry too, so this line shows that "lost" has no
  // attributes; that the port is kept at all is shown by the `inputKeys()` check above.
  EXPECT_EQ(inputs.value(QStringLiteral("lost")).toMap(), QVariantMap());
  EXPECT_FALSE(inputs.contains(QStringLiteral("notAnInput")));
  // Outputs are resolved through their nodes like inputs, but end up with the port class alone,
  // since no default is given for them.
  EXPECT_EQ(c->publishedOutputsDict().keys(), QStringList{QStringLiteral("outputImage")});
  EXPECT_EQ(c->publishedOutputsDict().value(QStringLiteral("outputImage")).toMap(),
            (QVariantMap{{QStringLiteral("portClass"), QStringLiteral("QCGLImagePort")}}));
}

TEST_F(CompositionFileTest, LiveInputIsFoundAtAnyDepth) {
  // A single node of the live input class, without a state of its own; the node's class is what
  // has to be recognised.
  const QVariantMap video{
      {QStringLiteral("nodes"),
       QVariantList{node(QStringLiteral("v"), QStringLiteral("QCVideoInput"))}}};
  struct Case {
    const char* name;
    QVariantMap state;
    bool live;
  };
  // In the third case the root is state 1 and the video node sits in state 3. In the last, the
  // macro's state holds two empty lists, so `node()` keeps it; the search has to enter it, find
  // nothing and still go on to the next node.
  const Case cases[] = {
      {"none", stateWithInputs({QStringLiteral("x")}), false},
      {"top level", video, true},
      {"three states down", nestedStates(3, video), true},
      {"after a macro without it",
       {{QStringLiteral("nodes"),
         QVariantList{node(QStringLiteral("m"), QStringLiteral("QCPatch"), stateWithInputs({})),
                      node(QStringLiteral("v"), QStringLiteral("QCVideoInput"))}}},
       true},
  };
  for (const Case& c : cases) {
    // The case name, spaces included, serves as the file name, so reading does not depend on a
    // `.qtz` ending.
    const auto read = QKQCComposition::compositionWithFile(
        write(dir_, QString::fromLatin1(c.name), fileWithState(c.state)));
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->hasLiveInput(), c.live) << c.name;
  }
}

// Each refusal gives a null composition and exactly one log line: a second line from a caller
// further up would fail here, and so would silence.
TEST_F(CompositionFileTest, RefusesWhatItCannotReadWithALogLine) {
  struct Case {
    const char* name;
    QString path;
  };
  // The files are written while this table is being initialised, so they all exist before the
  // first read. The entries run from no file at all, through files that do not parse or have the
  // wrong top level, to a well-formed file one state over the limit.
  const Case cases[] = {
      {"no path", QString()},
      {"missing file", dir_ + QStringLiteral("/missing.qtz")},
      {"not a property list", writeBytes(dir_, QStringLiteral("junk.qtz"), "not a plist\x01")},
      {"an array", write(dir_, QStringLiteral("array.qtz"), QVariantList{1, 2})},
      {"no root patch", write(dir_, QStringLiteral("noroot.qtz"),
                              QVariantMap{{QStringLiteral("category"), QStringLiteral("x")}})},
      {"a root patch that is not a dictionary",
       write(dir_, QStringLiteral("rootstring.qtz"),
             QVariantMap{{QStringLiteral("rootPatch"), QStringLiteral("x")}})},
      {"a root patch without state",
       write(dir_, QStringLiteral("nostate.qtz"),
             QVariantMap{{QStringLiteral("rootPatch"), QVariantMap{{QStringLiteral("a"), 1}}}})},
      {"states nested too deep",
       write(dir_, QStringLiteral("deep.qtz"),
             fileWithState(nestedStates(QKQCComposition::kMaxStateDepth + 1)))},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that the count below covers one case and not the lines of
    // earlier ones.
    LogCapture log;
    EXPECT_EQ(QKQCComposition::compositionWithFile(c.path), nullptr) << c.name;
    EXPECT_EQ(log.lines().size(), 1) << c.name;
  }
  // The other side of the limit: exactly `kMaxStateDepth` states, root included, are still read.
  // Together with the refused case of one more, this pins the boundary from both sides.
  EXPECT_TRUE(QKQCComposition::compositionWithFile(
      write(dir_, QStringLiteral("deepest.qtz"),
            fileWithState(nestedStates(QKQCComposition::kMaxStateDepth)))));
}

// Unlike the refusals above, a wrong type inside the root state costs just the value concerned;
// the composition is still returned with whatever else could be read.
TEST_F(CompositionFileTest, ValuesOfTheWrongTypeAreSkippedWithALogLine) {
  struct Case {
    const char* name;
    QVariantMap state;
    QStringList keys;
  };
  // The key 3 is a number that QVariant would readily turn into the string "3", so the reader must
  // check the type before converting. The ports named "ok" point at a node "n" that does not
  // exist, which adds no log line: each case expects one line, for its wrong type.
  const Case cases[] = {
      {"ports not an array", {{kInputs, QStringLiteral("inputImage")}}, {}},
      {"a key that is not a string",
       {{kInputs,
         QVariantList{QVariantMap{{QStringLiteral("key"), 3}},
                      port(QStringLiteral("ok"), QStringLiteral("n"), QStringLiteral("p"))}}},
       {QStringLiteral("ok")}},
      {"nodes not an array",
       {{kInputs,
         QVariantList{port(QStringLiteral("ok"), QStringLiteral("n"), QStringLiteral("p"))}},
        {QStringLiteral("nodes"), QVariantMap()}},
       {QStringLiteral("ok")}},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const auto read = QKQCComposition::compositionWithFile(
        write(dir_, QString::fromLatin1(c.name), fileWithState(c.state)));
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->inputKeys(), c.keys) << c.name;
    EXPECT_EQ(log.lines().size(), 1) << c.name;
  }
}

// Validity and lookups against a user data folder, shipped resources and a
// custom user folder of the test's own.
class CompositionLookupTest : public testing::Test {
 protected:
  // The folder members are initialised when the fixture is constructed, so their paths are ready
  // here. The overrides must be in place before a test calls `QCUtils`, whose lookups depend on
  // them.
  void SetUp() override {
    Paths::setUserDataDirOverride(userData_);
    Paths::setResourcesDirOverride(resources_);
  }
  // The overrides and the user default live outside the fixture object and would otherwise point
  // later tests at this test's folders. The default is set by one test but removed here, so it
  // goes even when a test body returns early.
  void TearDown() override {
    Paths::setUserDataDirOverride({});
    Paths::setResourcesDirOverride({});
    UserDefaults::standard().remove(QStringLiteral("QCUserDirectoryPath"));
  }
  // Gives the path without making the folder; `write()` does that. A folder therefore does not
  // exist until a test puts something in it.
  QString user(const QString& folder) const { return userData_ + QLatin1Char('/') + folder; }
  QString shipped(const QString& folder) const { return resources_ + QLatin1Char('/') + folder; }

  QString userData_ = TestEnvironment::makeTempDir(QStringLiteral("data"));
  QString resources_ = TestEnvironment::makeTempDir(QStringLiteral("res"));
  // Not part of any lookup, so files here are judged by the strict rules.
  QString elsewhere_ = TestEnvironment::makeTempDir(QStringLiteral("elsewhere"));
};

// The inputs made by `stateWithInputs()` all lead to number splitters, yet they count as image
// inputs: the name of the key decides, not the port class.
TEST_F(CompositionLookupTest, AnEffectNeedsOneOfTheNineImageInputsOutsideTheEffectFolders) {
  // A fatal check, because the loop below would pass without testing anything if the list were
  // empty.
  ASSERT_EQ(QCUtils::imageInputKeys().size(), 9);
  // Each file has a single input, which shows that any one of the keys is enough by itself.
  for (const QString& key : QCUtils::imageInputKeys())
    EXPECT_TRUE(QCUtils::isValidQCFXAtPath(
        write(elsewhere_, key + QStringLiteral(".qtz"), fileWithState(stateWithInputs({key})))))
        << key.toStdString();
  // Near misses: wrong case, one trailing space, and the name without its "input" prefix. Keys
  // have to match exactly.
  for (const QString& key :
       {QStringLiteral("INPUTIMAGE"), QStringLiteral("inputImage "), QStringLiteral("image")})
    EXPECT_FALSE(QCUtils::isValidQCFXAtPath(
        write(elsewhere_, key + QStringLiteral(".qtz"), fileWithState(stateWithInputs({key})))))
        << key.toStdString();
  // The version flag is never read.
  EXPECT_TRUE(QCUtils::isValidQCFXAtPath(
      write(elsewhere_, QStringLiteral("flag.qtz"),
            fileWithState(stateWithInputs({QStringLiteral("inputImage")}),
                          {{QStringLiteral("org.zaph.LeopardOnlyQCFlag"), true}}))));
}

// Missing inputs make a file invalid in general, but directly inside the matching folder they
// bring just a warning. The table varies the folder, the kind of file and the way it is named, and
// checks the result and the warning separately.
TEST_F(CompositionLookupTest, TheEffectAndCompModeFoldersAreLenientWithAWarning) {
  const QVariant noImage = fileWithState(stateWithInputs({QStringLiteral("amount")}));
  const QVariant noRoot = QVariantMap{{QStringLiteral("category"), QStringLiteral("x")}};
  const QVariant compMode = compModeFile();
  // Two of the three comp-mode inputs; "opacity" is the one left out.
  const QVariant twoInputs =
      fileWithState(stateWithInputs({QStringLiteral("foreground"), QStringLiteral("background")}));
  struct Case {
    const char* name;
    bool compMode;
    QString path;
    bool valid;
    bool warns;
  };
  // Order matters for the bare name `b.qtz`: the entry before it writes that file into the shipped
  // folder. Leniency covers missing inputs, not a missing root patch, and reaches neither folders
  // below qcFX nor a comp mode kept among the effects.
  const Case cases[] = {
      {"effect without image, elsewhere", false,
       write(elsewhere_, QStringLiteral("a.qtz"), noImage), false, false},
      {"effect without image, user's qcFX", false,
       write(user(QStringLiteral("qcFX")), QStringLiteral("a.qtz"), noImage), true, true},
      {"effect without image, shipped qcFX", false,
       write(shipped(QStringLiteral("qcFX")), QStringLiteral("b.qtz"), noImage), true, true},
      {"bare name of a shipped effect", false, QStringLiteral("b.qtz"), true, true},
      {"bare name found nowhere", false, QStringLiteral("zz.qtz"), false, false},
      {"no root patch in qcFX", false,
       write(user(QStringLiteral("qcFX")), QStringLiteral("c.qtz"), noRoot), false, false},
      {"effect in a folder below qcFX", false,
       write(user(QStringLiteral("qcFX/sub")), QStringLiteral("d.qtz"), noImage), false, false},
      {"comp mode with all three inputs", true,
       write(elsewhere_, QStringLiteral("m.qtz"), compMode), true, false},
      {"comp mode without opacity, elsewhere", true,
       write(elsewhere_, QStringLiteral("n.qtz"), twoInputs), false, false},
      {"comp mode without opacity, shipped qcCompModes", true,
       write(shipped(QStringLiteral("qcCompModes")), QStringLiteral("n.qtz"), twoInputs), true,
       true},
      {"an effect in qcFX is no comp mode", true,
       write(user(QStringLiteral("qcFX")), QStringLiteral("e.qtz"),
             fileWithState(stateWithInputs({QStringLiteral("inputImage")}))),
       false, false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const bool valid =
        c.compMode ? QCUtils::isValidQCCompModeAtPath(c.path) : QCUtils::isValidQCFXAtPath(c.path);
    EXPECT_EQ(valid, c.valid) << c.name;
    // Looks for the warning text instead of counting lines, since a bare name may log other lines
    // on its way to the folder.
    EXPECT_EQ(log.contains(QStringLiteral("may not work properly")), c.warns) << c.name;
  }
}

// A bare name is first tried as a path. That attempt fails and is logged, and then the same name
// is looked up in the comp-mode folders.
TEST_F(CompositionLookupTest, AnUnreadableCompModeIsLoggedBeforeTheFolderIsTried) {
  write(shipped(QStringLiteral("qcCompModes")), QStringLiteral("Wipe.qtz"), compModeFile());
  LogCapture log;
  EXPECT_TRUE(QCUtils::isValidQCCompModeAtPath(QStringLiteral("Wipe.qtz")));
  // The text is compared in full, with its two leading tabs, and carries the name as it was passed
  // in, not the path found afterwards.
  EXPECT_TRUE(log.lines().contains(QStringLiteral("\t\terr: no qcComp at: Wipe.qtz")));
}

TEST_F(CompositionLookupTest, LookupsTakeTheFirstFolderAndTheExactName) {
  // One content serves for all the files, even the comp mode and the plugin: these lookups go by
  // folder and name and do not judge what is inside.
  const QVariant any = fileWithState(stateWithInputs({QStringLiteral("inputImage")}));
  const QString custom = TestEnvironment::makeTempDir(QStringLiteral("custom"));
  // Adds a third place to search besides the user data and the shipped folders; `TearDown()`
  // removes the setting.
  UserDefaults::standard().setValue(QStringLiteral("QCUserDirectoryPath"), custom);
  const QString both = QStringLiteral("Both.qtz");
  // `Both.qtz` exists in the user's and in the shipped folder, and the path of the user's copy is
  // the expected answer. The path of the shipped copy is not kept because no case expects it.
  const QString userCopy = write(user(QStringLiteral("qcFX")), both, any);
  write(shipped(QStringLiteral("qcFX")), both, any);
  const QString shippedOnly = write(shipped(QStringLiteral("qcFX")), QStringLiteral("S.qtz"), any);
  const QString customOnly = write(custom + QStringLiteral("/qcFX"), QStringLiteral("C.qtz"), any);
  const QString mode = write(shipped(QStringLiteral("qcCompModes")), QStringLiteral("M.qtz"), any);
  const QString plugin = write(custom + QStringLiteral("/plugins"), QStringLiteral("P"), any);
  write(shipped(QStringLiteral("qcFX")), QStringLiteral(".hidden.qtz"), any);

  // The three lookups share one signature, so a plain function pointer lets a single table cover
  // them.
  struct Case {
    QString (*lookup)(const QString&);
    QString name;
    QString expected;
  };
  // A hidden file is found when named exactly. `both.qtz` must fail even on a file system that
  // ignores case, and no extension is added to `Both`. `../qcFX/S.qtz` would reach a real file if
  // it were simply joined to the folder, so a name with a path in it has to be turned down.
  // `M.qtz` exists, but not among the effects.
  const Case cases[] = {
      {QCUtils::pathForQCFXNamed, both, userCopy},
      {QCUtils::pathForQCFXNamed, QStringLiteral("S.qtz"), shippedOnly},
      {QCUtils::pathForQCFXNamed, QStringLiteral("C.qtz"), customOnly},
      {QCUtils::pathForQCFXNamed, QStringLiteral(".hidden.qtz"),
       shipped(QStringLiteral("qcFX/.hidden.qtz"))},
      {QCUtils::pathForQCFXNamed, QStringLiteral("both.qtz"), QString()},
      {QCUtils::pathForQCFXNamed, QStringLiteral("Both"), QString()},
      {QCUtils::pathForQCFXNamed, QStringLiteral("../qcFX/S.qtz"), QString()},
      {QCUtils::pathForQCFXNamed, QString(), QString()},
      {QCUtils::pathForQCFXNamed, QStringLiteral("M.qtz"), QString()},
      {QCUtils::pathForQCCompModeNamed, QStringLiteral("M.qtz"), mode},
      {QCUtils::pathForQCPluginNamed, QStringLiteral("P"), plugin},
  };
  // Both sides are normalised, so a doubled slash or similar difference in joining does not
  // matter. An empty path stays empty, which keeps "not found" distinct.
  for (const Case& c : cases)
    EXPECT_EQ(QDir::cleanPath(c.lookup(c.name)), QDir::cleanPath(c.expected))
        << c.name.toStdString();
}

TEST_F(CompositionLookupTest, CategoryIsTheTopLevelString) {
  const QVariantMap state = stateWithInputs({QStringLiteral("inputImage")});
  EXPECT_EQ(QCUtils::categoryForQCFXAtPath(write(
                elsewhere_, QStringLiteral("a.qtz"),
                fileWithState(state, {{QStringLiteral("category"), QStringLiteral("Glow")}}))),
            QStringLiteral("Glow"));
  // The number 4 is not turned into "4"; a category of another type reads as none, the same as for
  // the missing file below.
  EXPECT_TRUE(
      QCUtils::categoryForQCFXAtPath(write(elsewhere_, QStringLiteral("b.qtz"),
                                           fileWithState(state, {{QStringLiteral("category"), 4}})))
          .isEmpty());
  EXPECT_TRUE(QCUtils::categoryForQCFXAtPath(elsewhere_ + QStringLiteral("/none.qtz")).isEmpty());
}

// The folders change step by step and the default is asked for after each change, so every answer
// has to reflect the files as they are at that moment.
TEST_F(CompositionLookupTest, DefaultCompModeIsCrossfadeElseTheFirstValidByName) {
  const QVariant valid = compModeFile();
  const QString modes = shipped(QStringLiteral("qcCompModes"));
  EXPECT_TRUE(QCUtils::defaultQCCompModePath().isEmpty()) << "no folder";
  QDir().mkpath(modes);
  EXPECT_TRUE(QCUtils::defaultQCCompModePath().isEmpty()) << "an empty folder";

  // `.Alpha.qtz` and `Aardvark.qtz` would both come before the expected answer by name; one is
  // passed over because it is hidden, the other because it cannot be read.
  write(modes, QStringLiteral(".Alpha.qtz"), valid);            // hidden
  writeBytes(modes, QStringLiteral("Aardvark.qtz"), "broken");  // unreadable
  write(modes, QStringLiteral("C.qtz"), valid);
  // By plain character codes `C.qtz` would come first, as 'C' is 67 and 'b' is 98.
  write(user(QStringLiteral("qcCompModes")), QStringLiteral("b.qtz"), valid);
  // Despite the method's name, the result is the bare file name and not a full path.
  EXPECT_EQ(QCUtils::defaultQCCompModePath(), QStringLiteral("b.qtz"));

  // Crossfade is preferred just when it is valid. A broken one does not end the search, and the
  // choice falls back to the first valid name.
  writeBytes(modes, QStringLiteral("Crossfade.qtz"), "broken");
  EXPECT_EQ(QCUtils::defaultQCCompModePath(), QStringLiteral("b.qtz")) << "a broken Crossfade";
  // Written over the broken file, so an answer remembered from the previous call would now be
  // wrong.
  write(modes, QStringLiteral("Crossfade.qtz"), valid);
  EXPECT_EQ(QCUtils::defaultQCCompModePath(), QStringLiteral("Crossfade.qtz"));
}

// A file system stamps a file's time from a coarse clock: a comp mode
// mended in place at once, at the same size, keeps its time, and the
// default still follows it. Both writes here carry one time, one the clock
// has not passed yet, as two writes within one tick of the file system's
// clock do however busy the machine is.
TEST_F(CompositionLookupTest, DefaultCompModeFollowsAFileMendedInPlaceAtOnce) {
  const QString modes = shipped(QStringLiteral("qcCompModes"));
  write(modes, QStringLiteral("b.qtz"), compModeFile());
  // The valid file is made outside the comp-mode folders just to get its bytes: the broken version
  // must have exactly the same length.
  QFile validFile(write(elsewhere_, QStringLiteral("valid.qtz"), compModeFile()));
  ASSERT_TRUE(validFile.open(QIODevice::ReadOnly));
  const QByteArray valid = validFile.readAll();
  const QDateTime tick = QDateTime::currentDateTimeUtc().addSecs(30);
  // The time is set after `writeBytes()` has closed the file, since a later write would stamp it
  // anew. A failing ASSERT in here leaves the lambda, not the whole test.
  const auto writeInTheTick = [&](const QByteArray& bytes) {
    QFile file(writeBytes(modes, QStringLiteral("Crossfade.qtz"), bytes));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(tick, QFileDevice::FileModificationTime));
  };
  // As many 'x' characters as the valid file has bytes: unreadable, but equal in size.
  writeInTheTick(QByteArray(valid.size(), 'x'));
  // This call has to come between the two writes, so that anything remembered about the broken
  // file is remembered now. It is fatal because the last check would prove nothing without it.
  ASSERT_EQ(QCUtils::defaultQCCompModePath(), QStringLiteral("b.qtz"));
  writeInTheTick(valid);
  // Name, size and modification time are the same as at the previous call, so the change can't be
  // noticed from those three.
  EXPECT_EQ(QCUtils::defaultQCCompModePath(), QStringLiteral("Crossfade.qtz"));
}
