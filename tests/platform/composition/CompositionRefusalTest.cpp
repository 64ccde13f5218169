/*
 * Checks which property lists are turned down, and that the error says why. A table of broken
 * files, many of them one step away from a valid state, runs through a parameterised test that
 * looks for a piece of text in each error. Separate tests cover the limits of refusal: the deepest
 * nesting still read, a port entry that is merely skipped, an unreadable file and a shader that
 * fails only once a renderer is made. The last test changes the shipped compositions
 * pseudo-randomly and accepts either a reported refusal or a played frame.
 */
#include "tests/platform/composition/CompositionFixture.h"

#include "platform/composition/CompositionFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PropertyListMutator.h"
#include "tests/support/PropertyListTree.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <random>

using namespace composition;
using namespace plist;

namespace {

// A number passed from a published input through a splitter to an output.
QVariantMap goodState() {
  return state({splitter("in", "QCNumberPort"), value("v", "QCNumber")},
               {connection("in", "output", "v", "value")}, {port("x", "in", "input")},
               {port("y", "v", "outputValue")});
}

// `depth` states, each nesting the next; the innermost holds a number node.
QVariantMap nested(int depth) {
  // Depth 1 is this state alone, and the loop adds depth - 1 wrappers: `nested(3)` puts two
  // QCPatch nodes around the number. Each level publishes "out", so the value can be followed from
  // the innermost node to the root.
  QVariantMap inner =
      state({value("v", "QCNumber", 1.0)}, {}, {}, {port("out", "v", "outputValue")});
  for (int level = 1; level < depth; ++level)
    inner = state({node("m", "QCPatch", inner)}, {}, {}, {port("out", "m", "out")});
  return inner;
}

// One bad file and the text its error must contain. `list` is a function, so the property list is
// built when its test runs and not while the table is being filled.
struct Refusal {
  const char* name;
  std::function<QVariant()> list;
  const char* reason;  // a part of the error
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

QVariantMap withState(const char* key, const QVariant& value) {
  // Inserting replaces the entry already under `key`, so the rest of the state stays valid and the
  // refusal can be put down to this one value.
  QVariantMap s = goodState();
  s.insert(key, value);
  return file(s);
}

const Refusal kRefusals[] = {
    {"TopLevelNotADictionary", [] { return QVariant(QVariantList{1}); }, "not a dictionary"},
    {"NoRootPatch",
     [] {
       return QVariant(QVariantMap{{"x", 1}});
     },
     "no rootPatch"},
    {"StateNotADictionary",
     [] {
       return QVariant(QVariantMap{{kRootPatchKey, QVariantMap{{kStateKey, 3}}}});
     },
     "not a dictionary"},
    {"PortsNotAnArray", [] { return QVariant(withState(kPublishedInputPortsKey, "x")); },
     "not an array"},
    {"NodesNotAnArray", [] { return QVariant(withState(kNodesKey, QVariantMap())); },
     "not an array"},
    {"PortKeyNotAString",
     [] {
       return QVariant(withState(
           kPublishedInputPortsKey,
           QVariantList{QVariantMap{{kKeyKey, 5}, {kNodeKey, "in"}, {kPortKey, "input"}}}));
     },
     "not a string"},
    {"NodeKeyMissing", [] { return QVariant(file(state({node("", "QCNumber")}))); }, "no key"},
    {"DuplicateNodeKeys",
     [] {
       // The classes differ on purpose: sharing the key "a" is enough to be refused.
       return QVariant(file(state({value("a", "QCNumber"), value("a", "QCBoolean")})));
     },
     "two nodes"},
    {"NestedTooDeep", [] { return QVariant(file(nested(kMaxNestingDepth + 1))); }, "nested deeper"},
    {"ConnectionToMissingNode",
     [] {
       return QVariant(file(
           state({value("a", "QCNumber")}, {connection("a", "outputValue", "ghost", "value")})));
     },
     "no node ghost"},
    {"ConnectionToMissingPort",
     [] {
       return QVariant(file(state({value("a", "QCNumber"), value("b", "QCNumber")},
                                  {connection("a", "outputValue", "b", "nothing")})));
     },
     "no port nothing"},
    {"PublishedPortToMissingPort",
     [] {
       return QVariant(file(state({value("a", "QCNumber")}, {}, {port("x", "a", "nothing")})));
     },
     "no port nothing"},
    {"Cycle",
     [] {
       // Each connection joins a number output to a number input and would be fine alone. Together
       // they lead from a to b and back to a, which leaves no order to evaluate them in.
       return QVariant(file(state({value("a", "QCNumber"), value("b", "QCNumber")},
                                  {connection("a", "outputValue", "b", "value"),
                                   connection("b", "outputValue", "a", "value")})));
     },
     "cycle"},
    {"TwoConnectionsIntoOnePort",
     [] {
       // Types match and there is no loop here; the only conflict is that a and b both feed the
       // input "value" of c.
       return QVariant(
           file(state({value("a", "QCNumber"), value("b", "QCNumber"), value("c", "QCNumber")},
                      {connection("a", "outputValue", "c", "value"),
                       connection("b", "outputValue", "c", "value")})));
     },
     "two connections"},
    {"ConnectionOfIncompatibleTypes",
     [] {
       return QVariant(file(state({value("a", "QCColor"), value("b", "QCNumber")},
                                  {connection("a", "outputValue", "b", "value")})));
     },
     "cannot feed"},
    {"UnknownClass", [] { return QVariant(file(state({node("a", "QCTeapot")}))); },
     "unknown class"},
    {"UnknownPortClass", [] { return QVariant(file(state({splitter("a", "QCTeapotPort")}))); },
     "portClass"},
    {"ShaderWithoutSource", [] { return QVariant(file(state({node("s", "QCGLSLShader")}))); },
     "fragmentSource"},
    {"ShaderUniformOfUnsupportedType",
     [] {
       return QVariant(
           file(state({shader("s", "uniform mat4 m;\nvec4 shaderMain() { return vec4(1.0); }")})));
     },
     "cannot set"},
    {"ImageFileMissing",
     [] {
       return QVariant(file(state({node("i", "QCImageFile", {{kFileKey, "nowhere.png"}})})));
     },
     "cannot read"},
    {"RenderedPortNotAnImage",
     [] {
       QVariantMap s = goodState();
       // Names the number output of v as the rendered port, so node and port both exist and only
       // the type is wrong.
       s.insert(kRenderedPortKey, "outputValue");
       return QVariant(file(s, "v"));
     },
     "not an image"},
};

class CompositionRefusal : public CompositionFixture,
                           public ::testing::WithParamInterface<Refusal> {};

}  // namespace

TEST_P(CompositionRefusal, IsRefusedWithItsReason) {
  // Both halves matter: a null document alone would also pass if the file were refused for some
  // unrelated reason.
  QString error;
  EXPECT_FALSE(document(GetParam().list(), &error));
  EXPECT_TRUE(error.contains(QLatin1String(GetParam().reason))) << error.toStdString();
}

// GoogleTest builds the test names from `name`, so each entry needs a unique one made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(BadFiles, CompositionRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompositionFixture, TheDeepestNestingAllowedIsRead) {
  QString error;
  // The other side of the NestedTooDeep case: exactly kMaxNestingDepth states are read, one more
  // is refused. Together the two pin the limit against being off by one.
  const auto doc = document(file(nested(kMaxNestingDepth)), &error);
  ASSERT_TRUE(doc) << error.toStdString();
  EXPECT_EQ(doc->outputKeys(), QStringList{"out"});
}

TEST_F(CompositionFixture, APortWithoutAKeyIsSkipped) {
  QVariantMap s = goodState();
  // Both entries lead to the same input and only the first lacks a key. A missing port key drops
  // that entry, while a port key of the wrong type refuses the whole file, as PortKeyNotAString
  // shows.
  s.insert(kPublishedInputPortsKey, QVariantList{QVariantMap{{kNodeKey, "in"}, {kPortKey, "input"}},
                                                 port("x", "in", "input")});
  const auto doc = document(file(s));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->inputKeys(), QStringList{"x"});
}

TEST_F(CompositionFixture, AnUnreadableFileIsRefusedWithItsPath) {
  QTemporaryDir dir;
  const QString path = dir.filePath("broken.qtz");
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // The XML stops inside an open dict, so there is no complete property list to read.
  out.write("<?xml version=\"1.0\"?><plist><dict><key>rootPatch</key>");
  out.close();
  QString error;
  EXPECT_FALSE(CompositionDocument::load(path, &error));
  EXPECT_TRUE(error.contains(path)) << error.toStdString();
}

TEST_F(CompositionFixture, AShaderThatDoesNotCompileGivesNoRendererAndOneLogLine) {
  // The undefined name is not noticed when the document is read, so the document is accepted and
  // the failure shows up when a renderer is asked for.
  const auto doc =
      document(file(state({shader("s", "vec4 shaderMain() { return undefinedThing; }")}), "s"));
  ASSERT_TRUE(doc);
  LogCapture log;
  // Starts the log limits afresh, so lines logged by earlier tests cannot affect the count below.
  Log::resetLimits();
  EXPECT_FALSE(rendererOf(doc));
  EXPECT_FALSE(rendererOf(doc));  // the failure is remembered, not logged again
  ASSERT_EQ(log.lines().size(), 1) << log.lines().join("\n").toStdString();
  EXPECT_TRUE(log.lines()[0].contains("does not compile"));
}

// The shipped compositions as other programs and damaged disks change
// them, over a fixed seed, every fourth one also cut short: each opens
// refused with its path and reason, or plays a frame (or, its shader
// refused, gives no renderer with a line saying so).
TEST_F(CompositionFixture, ChangedCompositionsAreRefusedWithTheirPathOrPlayAFrame) {
  constexpr std::uint32_t kSeed = 20261216;
  const int cases = PropertyListMutator::environmentNumber("ZAPH_MUTATED_COMPOSITIONS", 60);
  QStringList shipped;
  QDirIterator it(Paths::resourcesDir(),
                  {QStringLiteral("*.") + QLatin1String(kCompositionExtension)}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) shipped << it.next();
  // Directory iteration promises no order. All files draw from one random generator, so without
  // sorting the same seed could give a file different changes on another machine.
  shipped.sort();
  ASSERT_FALSE(shipped.isEmpty());
  QTemporaryDir dir;
  std::mt19937 random(kSeed);
  int played = 0;
  for (const QString& original : shipped) {
    const PropertyList::Result read = PropertyList::read(original);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    for (int n = 0; n < cases; ++n) {
      auto [bytes, changes] = PropertyListMutator::changedFile(read.value, kSeed, n, random);
      SCOPED_TRACE(QStringLiteral("%1, variant %2: %3")
                       .arg(QFileInfo(original).fileName())
                       .arg(n)
                       .arg(changes)
                       .toStdString());
      const QString path =
          dir.filePath(QStringLiteral("changed.") + QLatin1String(kCompositionExtension));
      {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
      }
      // A fresh capture for each variant, so a line logged for an earlier one cannot excuse a
      // silent failure here.
      LogCapture log;
      Log::resetLimits();
      QString error;
      const auto doc = CompositionDocument::load(path, &error);
      if (!doc) {
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        continue;
      }
      const auto renderer = rendererOf(doc);
      if (!renderer) {
        EXPECT_FALSE(log.lines().isEmpty()) << "no renderer without a word";
        continue;
      }
      ++played;
      // A failed render gives a null image of size 0×0, so comparing the size also checks that a
      // frame was drawn.
      EXPECT_EQ(render(*renderer).size(), QSize(4, 4));
    }
  }
  // A composition is checked whole, so most changes are refused; a run
  // where nearly all were would test little.
  EXPECT_GT(played, shipped.size() * cases / 16);
}
