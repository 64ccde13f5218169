// The composition pane inside a real inspector, on the render thread's
// real composition runtime: the style fallbacks, the render size, what an
// apply stores for each kind, the values kept per style across a style
// change, and the preview picture drawn on the render thread and read back.
#include "app/compositor/Compositor.h"
#include "app/inspector/MIStyleChoice.h"
#include "app/inspector/QKMIMoviePropertiesController.h"
#include "app/inspector/QKMIQuartzComposerController.h"
#include "app/inspector/QKQCView.h"
#include "app/sources/QKQCSrcGLAttrPubBuffContext.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/media/QKImageFile.h"
#include "framework/media/QKQCFile.h"
#include "framework/media/QKTextFile.h"
#include "framework/params/QCAttributeLoader.h"
#include "framework/params/QCSliderElement.h"
#include "framework/params/QKTextUI.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/ThemeDict.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/TextureReader.h"
#include "tests/app/inspector/InspectorTestSupport.h"
#include "tests/support/GLTest.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ShaderComposition.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Kind = MIStyleChoice::Kind;
using Sender = QKMIMoviePropertiesController::Sender;

// Movie property that holds the pane's panel values. A composition file stores one snapshot
// directly under it; a text or an image stores a map from style name to snapshot, so lookups for
// those kinds need one more step, as in value("Amber.qtz").toMap().
const QString kValues = QStringLiteral("QCAttributeSnapshot");

TEST(MIStyleChoiceTest, FallsBackToTheDefaultThenTheFirstOrTheBuiltInPlayer) {
  const QMap<QString, QString> texts{{"Amber.qtz", "/t/Amber.qtz"},
                                     {"DefaultFontsynth.qtz", "/t/DefaultFontsynth.qtz"}};
  // QMap iterates in key order, not in the order of this list, so "the first" is Amber.qtz
  // although Blue.qtz is written before it.
  const QMap<QString, QString> textsWithoutDefault{{"Blue.qtz", "/t/Blue.qtz"},
                                                   {"Amber.qtz", "/t/Amber.qtz"}};
  const QMap<QString, QString> images{{"Fit.qtz", "/i/Fit.qtz"},
                                      {"DefaultImageSource.qtz", "/i/Default.qtz"}};
  const QString builtIn = "/r/BuiltInPlayer.qtz";
  struct Case {
    const char* name;
    Kind kind;
    std::optional<QString> style;
    QMap<QString, QString> players;
    QString builtIn;
    QString expectedStyle, expectedPath;
    // True where a message is expected: in each case that ends with another style than the one
    // asked for, or that asked for none. Choosing the built-in player by its name is a normal
    // choice and stays silent.
    bool logged;
  };
  const Case cases[] = {
      {"text style found", Kind::Text, "Amber.qtz", texts, {}, "Amber.qtz", "/t/Amber.qtz", false},
      {"text style gone",
       Kind::Text,
       "Gone.qtz",
       texts,
       {},
       "DefaultFontsynth.qtz",
       "/t/DefaultFontsynth.qtz",
       true},
      {"text without style",
       Kind::Text,
       std::nullopt,
       texts,
       {},
       "DefaultFontsynth.qtz",
       "/t/DefaultFontsynth.qtz",
       true},
      {"no default: the first",
       Kind::Text,
       "Gone.qtz",
       textsWithoutDefault,
       {},
       "Amber.qtz",
       "/t/Amber.qtz",
       true},
      {"no text player", Kind::Text, "Amber.qtz", {}, builtIn, "", "", true},
      {"image style found", Kind::Image, "Fit.qtz", images, builtIn, "Fit.qtz", "/i/Fit.qtz",
       false},
      {"built-in player", Kind::Image, "<Built-In Player>", images, builtIn, "<Built-In Player>",
       builtIn, false},
      {"image style gone", Kind::Image, "Gone.qtz", images, builtIn, "DefaultImageSource.qtz",
       "/i/Default.qtz", true},
      {"no default image player",
       Kind::Image,
       "Gone.qtz",
       {{"Fit.qtz", "/i/Fit.qtz"}},
       builtIn,
       "<Built-In Player>",
       builtIn,
       true},
      {"no image player at all", Kind::Image, std::nullopt, {}, {}, "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MIStyleChoice choice = MIStyleChoice::choose(c.kind, c.style, c.players, c.builtIn, "f");
    EXPECT_EQ(choice.style, c.expectedStyle);
    EXPECT_EQ(choice.path, c.expectedPath);
    EXPECT_EQ(!choice.messages.isEmpty(), c.logged);
  }
}

class PaneHost : public MediaInspectorHost {
 public:
  QKPageController* pageController() override { return nullptr; }
  Compositor* compositor() override { return compositorObject; }
  // Not owned. The fixture points it at its compositor before an inspector is built on this host,
  // and the inspector has to be gone before that compositor is.
  Compositor* compositorObject = nullptr;
};

// A style composition: its file input, a number "level" and the colour
// (level, green, blue); an image player takes its green from the image.
QString writeStyle(const QString& folder, const QString& name, const QString& fileInput,
                   const QString& portClass, double green, double blue) {
  // The port class decides three things together: whether the shader declares the sampler, where
  // green comes from, and whether the File node is connected to Draw. For a text style the file
  // input is published but reaches no shader input, so the words never change the picture. For an
  // image style the `green` argument is ignored.
  const bool image = portClass == QLatin1String("QCGLImagePort");
  const auto splitter = [](const char* key, const QString& port) {
    return QVariantMap{
        {"key", key}, {"class", "QCSplitter"}, {"state", QVariantMap{{"portClass", port}}}};
  };
  const QString greenSource =
      image ? QStringLiteral("imageFileInput_sample(texCoord).g") : QString::number(green, 'f', 2);
  // The two-string arg() fills %1 and %2 in one pass, which leaves %3 as the lowest marker for
  // blue. Two fixed decimals keep the numbers valid float literals in the shader: Amber.qtz, with
  // green 0.5 and blue 0.0, gets "vec4(level, 0.50, 0.00, 1.0)".
  const QString shader =
      QStringLiteral(
          "%1uniform float level;\nvec4 shaderMain() { return vec4(level, %2, %3, 1.0); }\n")
          .arg(image ? QStringLiteral("uniform sampler2D imageFileInput;\n") : QString(),
               greenSource)
          .arg(blue, 0, 'f', 2);
  const QVariantMap draw{{"key", "Draw"},
                         {"class", "QCGLSLShader"},
                         {"state", QVariantMap{{"fragmentSource", shader}}}};
  const auto connection = [](const char* from, const QString& to) {
    return QVariantMap{{"sourceNode", from},
                       {"sourcePort", "output"},
                       {"destinationNode", "Draw"},
                       {"destinationPort", to}};
  };
  QVariantList connections{connection("Level", "level")};
  if (image) connections << connection("File", fileInput);
  // The published keys are the names the pane sees. "level" must stay as it is, because
  // levelSlider() looks the element up by that key.
  const QVariantList published{QVariantMap{{"key", fileInput}, {"node", "File"}, {"port", "input"}},
                               QVariantMap{{"key", "level"}, {"node", "Level"}, {"port", "input"}}};
  const QVariantMap root{
      {"class", "QCPatch"},
      {"state", QVariantMap{{"nodes", QVariantList{splitter("File", portClass),
                                                   splitter("Level", "QCNumberPort"), draw}},
                            {"connections", connections},
                            {"publishedInputPorts", published},
                            {"renderedNode", "Draw"}}}};
  const QString path = folder + "/" + name;
  // The stored input parameter starts level at 0.5, so a style whose slider is untouched draws
  // with red at about half, 127 of 255.
  PropertyList::write(
      QVariantMap{{"inputParameters", QVariantMap{{"level", 0.5}}}, {"rootPatch", root}}, path);
  return path;
}

// A composition drawing one colour, with no inputs.
QString writePlainComposition(const QString& folder) {
  const QVariantMap draw{
      {"key", "Draw"},
      {"class", "QCGLSLShader"},
      {"state", QVariantMap{{"fragmentSource", "vec4 shaderMain() { return vec4(0, 0, 1, 1); }"}}}};
  // The empty list of published ports is the point of this composition: with no inputs there are
  // no panel values, and an apply must not store an empty snapshot for it.
  const QVariantMap root{{"class", "QCPatch"},
                         {"state", QVariantMap{{"nodes", QVariantList{draw}},
                                               {"connections", QVariantList{}},
                                               {"publishedInputPorts", QVariantList{}},
                                               {"renderedNode", "Draw"}}}};
  const QString path = folder + "/Plain.qtz";
  PropertyList::write(QVariantMap{{"rootPatch", root}}, path);
  return path;
}

class CompositionPaneTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip raised in the base SetUp only returns from the base, so it has to be checked here
    // before anything that needs GL is built.
    if (IsSkipped()) return;
    folder_ = TestEnvironment::makeTempDir();
    const QString texts = folder_ + "/qcTextSources";
    const QString images = folder_ + "/qcImageSources";
    QDir().mkpath(texts);
    QDir().mkpath(images);
    writeStyle(texts, "Amber.qtz", "FileInput", "QCStringPort", 0.5, 0.0);
    writeStyle(texts, "Blue.qtz", "FileInput", "QCStringPort", 0.0, 1.0);
    writeStyle(texts, "DefaultFontsynth.qtz", "FileInput", "QCStringPort", 1.0, 0.0);
    writeStyle(images, "DefaultImageSource.qtz", "imageFileInput", "QCGLImagePort", 0.0, 1.0);
    // The style folders are filled before the compositor is made, and the compositor gets its
    // sizes before the inspector exists. The 640 x 480 set below is the render size that the size
    // test expects whenever no custom size applies.
    Compositor::Environment environment;
    environment.gpuVendors = {"NVIDIA"};
    environment.compositeFilterNames = {"CISourceOverCompositing"};
    environment.localizedFilterName = [](const QString& name) { return name; };
    environment.applicationFolder = folder_ + "/";
    compositor_ = std::make_unique<Compositor>(std::make_unique<QKTapManager>(), environment);
    compositor_->layerSizeChangedFrom(QSizeF(), QSizeF(640, 480));
    compositor_->canvasSizeChanged(QSizeF(640, 480));
    host_.compositorObject = compositor_.get();
    makeInspector();
  }
  // The inspector goes first because its host hands out a bare pointer to the compositor, and both
  // go before the base class tears down GL. After a skipped SetUp the two pointers are null and
  // the resets do nothing.
  void TearDown() override {
    inspector_.reset();
    compositor_.reset();
    GLTest::TearDown();
  }
  // The old inspector is destroyed before the new one is constructed; assigning alone would have
  // both alive for a moment. Calling this again stands for a program restart, and pointers to the
  // previous pane, its view or its controls are dangling afterwards, so tests must fetch them
  // anew.
  void makeInspector() {
    inspector_.reset();
    inspector_ = std::make_unique<MediaInspector>(&host_);
    inspector_->awakeFromNib();
    inspector_->window()->contentView()->expand();
    pane_ = inspector_->quartzComposerController();
  }

  std::shared_ptr<QKFile> composition(const QVariantMap& props = {}) {
    // Each call rewrites the same Level.qtz, so two files made here share one path but have
    // separate movie properties. The shader draws (level, 0, 0): the slider value is the red
    // channel, which lets a test read it back from a pixel.
    const QString path = writeShaderComposition(
        folder_, "Level.qtz",
        "uniform float level;\nvec4 shaderMain() { return vec4(level, 0, 0, 1); }\n", "level",
        "QCNumberPort", 0.5);
    auto file = QKQCFile::createWithPath(path, "Level.qtz", compositor_.get());
    file->setMovieProps(props);
    return file;
  }
  std::shared_ptr<QKTextFile> text(const QString& name, const QVariantMap& props = {}) {
    auto file = QKTextFile::createWithName(name, compositor_.get());
    file->setMyString(name + " words");
    file->setMovieProps(props);
    return file;
  }
  std::shared_ptr<QKImageFile> image(const QVariantMap& props = {}) {
    // Solid green, so an image style that samples the picture shows green 1.0 at whatever point is
    // tested.
    QImage picture(64, 48, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    const QString path = folder_ + "/still.png";
    picture.save(path);
    auto file = QKImageFile::createWithFilePath(path, compositor_.get());
    file->setMovieProps(props);
    return file;
  }
  void select(std::vector<std::shared_ptr<QKFile>> files) {
    std::vector<MIEntry> entries;
    for (auto& file : files) entries.push_back(entry(file));
    inspector_->selectTheseFiles(entries);
  }
  // Gives the inspector's own unsaved edits by reference, so an insert changes what the next apply
  // or read uses without touching the file. The result is dereferenced unchecked: the file must be
  // one the inspector holds pending properties for, which the tests ensure by selecting it first.
  QVariantMap& pending(const std::shared_ptr<QKFile>& file) {
    return *inspector_->pendingPropsFor(*file);
  }
  // Looked up afresh on each call, so that after a style change it returns the slider of the
  // composition now loaded. Null when the panel has no "level" element or that element is not a
  // slider.
  QKSliderControl* levelSlider() {
    auto element = std::dynamic_pointer_cast<QCSliderElement>(
        pane_->contextHolder()->attributeLoader()->findElementWithKey("level"));
    return element ? element->slider() : nullptr;
  }
  // The inspector's draw as the compositor calls it after `n` frames.
  void frames(int n) {
    onRenderThread([&] {
      for (int i = 0; i < n; ++i) inspector_->draw();
    });
  }
  void chooseStyle(const QString& style) {
    // The style must be in the list: findText() gives -1 for an unknown name, which would clear
    // the selection. The controller is then told of the change explicitly, as the code that reacts
    // to the pop-up is what the tests are after.
    QComboBox* popUp = pane_->stylePopUpButton();
    popUp->setCurrentIndex(popUp->findText(style));
    inspector_->moviePropertiesController()->parameterChanged(Sender::StylePopUp);
  }

  QString folder_;
  PaneHost host_;
  std::unique_ptr<Compositor> compositor_;
  std::unique_ptr<MediaInspector> inspector_;
  // Owned by inspector_ and set again by makeInspector().
  QKMIQuartzComposerController* pane_ = nullptr;
};

TEST_F(CompositionPaneTest, TheStyleControlIsTheMoviePanesAndTheTextPreviewsThroughItsStyle) {
  EXPECT_EQ(pane_->stylePopUpButton(),
            inspector_->moviePropertiesController()->textStylePopUpButton());
  struct Case {
    const char* name;
    QVariantMap props;
    QString loaded;
  };
  // The pop-up must show the style that was loaded, not the name stored in the file: "Gone.qtz" is
  // replaced by the default in the pane, the renderer path and the pop-up alike.
  const Case cases[] = {
      {"its own style", {{"styleName", "Blue.qtz"}}, "Blue.qtz"},
      {"a style no longer there", {{"styleName", "Gone.qtz"}}, "DefaultFontsynth.qtz"},
      {"no style", {}, "DefaultFontsynth.qtz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = text("t", c.props);
    select({file});
    EXPECT_EQ(pane_->currentFile(), file);
    EXPECT_EQ(pane_->loadedStyle(), c.loaded);
    EXPECT_TRUE(pane_->contextHolder()->rendererPath().endsWith(c.loaded));
    EXPECT_EQ(pane_->stylePopUpButton()->currentText(), c.loaded);
    auto* input = dynamic_cast<QKTextUI*>(
        pane_->contextHolder()->attributeLoader()->defaultFileInput().get());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->currentString(), QStringLiteral("t words"));
  }
  frames(3);
  settle(0.1);
  saveScreenshot(inspector_->window()->grab().toImage(), "inspector-text-pane");
  // Nothing inspected: unloaded.
  inspector_->selectTheseFiles({});
  EXPECT_EQ(pane_->currentFile(), nullptr);
  EXPECT_TRUE(pane_->contextHolder()->rendererPath().isEmpty());
}

// The style's drop-down list opens in the interface theme's pop-up colours,
// not the style's white list.
TEST_F(CompositionPaneTest, TheStyleListOpensInThePopUpTheme) {
  select({text("t", {})});
  QComboBox* popUp = pane_->stylePopUpButton();
  ASSERT_GT(popUp->count(), 0);
  QAbstractItemView* list = popUp->view();
  // Allows 30 pixels a row and 60 more, to leave bare list background under the last row. The
  // pixel tested near the lower right corner then shows the list's fill and not an item.
  list->window()->setMinimumHeight(popUp->count() * 30 + 60);
  popUp->showPopup();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  const QImage picture = list->viewport()->grab().toImage();
  saveScreenshot(list->window()->grab().toImage(), QStringLiteral("media-inspector-style-list"));
  popUp->hidePopup();
  const QColor fill = ThemeDict::color(ThemeDict::popUpColors(), QStringLiteral("fillColor"));
  ASSERT_TRUE(fill.isValid());
  EXPECT_EQ(picture.pixel(picture.width() - 2, picture.height() - 2), fill.rgb());
}

TEST_F(CompositionPaneTest, TheContextRendersAtTheCustomSizeOnlyWhenAskedFor) {
  struct Case {
    const char* name;
    QVariantMap props;
    QSizeF expected;
  };
  // A custom size counts only when the switch is on and the numbers are usable. A negative width
  // with a height that is no number falls back to 640 x 480 instead of giving an empty or invalid
  // size.
  const Case cases[] = {
      {"canvas", {}, QSizeF(640, 480)},
      {"custom",
       {{"useCustomResForQtz", 1}, {"qtzHorRes", 320}, {"qtzVertRes", 200}},
       QSizeF(320, 200)},
      {"custom off",
       {{"useCustomResForQtz", 0}, {"qtzHorRes", 320}, {"qtzVertRes", 200}},
       QSizeF(640, 480)},
      {"unusable custom size",
       {{"useCustomResForQtz", 1}, {"qtzHorRes", -5}, {"qtzVertRes", "tall"}},
       QSizeF(640, 480)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select({composition(c.props)});
    EXPECT_EQ(pane_->contextHolder()->size(), c.expected);
  }
  // The pending size counts, not only the stored one.
  auto file = text("t");
  select({file});
  // These inserts go straight into the map and tell the pane nothing, hence the readFile() call by
  // hand before the size is checked.
  pending(file).insert("useCustomResForQtz", 1);
  pending(file).insert("qtzHorRes", 100);
  pending(file).insert("qtzVertRes", 50);
  pane_->readFile(file);
  EXPECT_EQ(pane_->contextHolder()->size(), QSizeF(100, 50));
}

TEST_F(CompositionPaneTest, ApplyStoresEachKindsValues) {
  // A composition: its panel's values.
  auto qtz = composition();
  select({qtz});
  levelSlider()->setValue(0.8f);
  // Taken before the apply, so the stored property is compared with what the panel held at that
  // moment and not with a panel the apply may have reloaded.
  const QVariantMap edited = pane_->contextHolder()->createSnapshot();
  inspector_->applyChanges();
  EXPECT_EQ(qtz->movieProp(kValues).toMap(), edited);

  // A composition without inputs stores nothing.
  auto plain =
      QKQCFile::createWithPath(writePlainComposition(folder_), "Plain.qtz", compositor_.get());
  plain->setMovieProps({{"allowLiveUpdating", 1}});
  select({plain});
  inspector_->applyChanges();
  EXPECT_FALSE(plain->movieProps().contains(kValues));

  // Two texts: the first is shown, both get its values under its style,
  // neither its text.
  auto a = text("a", {{"styleName", "Amber.qtz"}});
  // This file has no style of its own, yet its values are expected under Amber.qtz: the key is the
  // style loaded for the first file, the one on show.
  auto b = text("b");
  select({a, b});
  EXPECT_EQ(pane_->currentFile(), a);
  levelSlider()->setValue(0.3f);
  auto* input =
      dynamic_cast<QKTextUI*>(pane_->contextHolder()->attributeLoader()->defaultFileInput().get());
  input->loadText("typed");
  const QVariantMap amber = pane_->contextHolder()->createSnapshot();
  inspector_->applyChanges();
  for (const auto& file : {a, b})
    EXPECT_EQ(file->movieProp(kValues).toMap().value("Amber.qtz").toMap(), amber);
  EXPECT_EQ(a->myString(), "a words");
  EXPECT_EQ(b->myString(), "b words");

  // One text takes the panel's text, unless it is read-only.
  for (bool readOnly : {false, true}) {
    // The same typed text is applied both times; only the flag differs. Read-only must leave
    // "single words" in place, while the writable file ends with "typed".
    SCOPED_TRACE(readOnly);
    auto single = text("single");
    single->setReadOnlyFlag(readOnly);
    select({single});
    dynamic_cast<QKTextUI*>(pane_->contextHolder()->attributeLoader()->defaultFileInput().get())
        ->loadText("typed");
    inspector_->applyChanges();
    EXPECT_EQ(single->myString(), readOnly ? "single words" : "typed");
  }

  // An image: its values under the loaded style; the style pop-up's title
  // is not written into it.
  auto still = image();
  select({still});
  EXPECT_EQ(pane_->loadedStyle(), "DefaultImageSource.qtz");
  EXPECT_FALSE(pane_->stylePopUpButton()->currentText().isEmpty());
  inspector_->applyChanges();
  EXPECT_TRUE(still->movieProp(kValues).toMap().contains("DefaultImageSource.qtz"));
  // Showing the fallback style is not a choice by the user. The name enters the file's properties
  // only after the pop-up is used, as the built-in player is below.
  EXPECT_FALSE(still->movieProps().contains("styleName"));
  // The built-in player previews through the composition the program ships.
  chooseStyle("<Built-In Player>");
  EXPECT_EQ(pane_->loadedStyle(), "<Built-In Player>");
  EXPECT_TRUE(pane_->contextHolder()->rendererPath().endsWith("/BuiltInPlayer.qtz"));
  inspector_->applyChanges();
  EXPECT_EQ(still->movieProp("styleName").toString(), "<Built-In Player>");
}

// One bad value refuses the whole apply. The exact comparison of the property map shows that
// neither the width of -3 nor the valid slider edit made alongside it got through. Loading is more
// lenient: there an unusable size just falls back.
TEST_F(CompositionPaneTest, ARefusedApplyKeepsEveryPreviousProperty) {
  auto qtz = composition({{"useCustomResForQtz", 0}});
  select({qtz});
  levelSlider()->setValue(0.9f);
  pending(qtz).insert("qtzHorRes", -3);
  // Started right before the apply, so messages logged while the file was loading cannot satisfy
  // the check.
  LogCapture log;
  inspector_->applyChanges();
  EXPECT_EQ(qtz->movieProps(), (QVariantMap{{"useCustomResForQtz", 0}}));
  EXPECT_TRUE(log.contains("qtzHorRes")) << log.lines().join("\n").toStdString();
}

TEST_F(CompositionPaneTest, AStyleChangeKeepsEachStylesValuesUnderItsOwnName) {
  // Stored: Amber with its values; the panel is moved, then Blue is chosen.
  auto file = text("t", {{"styleName", "Amber.qtz"}});
  select({file});
  levelSlider()->setValue(0.2f);
  const QVariantMap storedAmber = pane_->contextHolder()->createSnapshot();
  // Written directly into the file as if by an earlier apply. Selecting nothing and then the file
  // again makes the pane read it anew, with 0.2 as the stored level.
  file->setMovieProp(kValues, QVariantMap{{"Amber.qtz", storedAmber}});
  select({});
  select({file});
  levelSlider()->setValue(0.9f);
  const QVariantMap editedAmber = pane_->contextHolder()->createSnapshot();
  // The later checks tell stored from edited values by comparing snapshots, so they would mean
  // nothing if 0.2 and 0.9 gave equal ones.
  ASSERT_NE(editedAmber, storedAmber);
  chooseStyle("Blue.qtz");
  EXPECT_EQ(pane_->loadedStyle(), "Blue.qtz");
  EXPECT_EQ(pending(file).value("styleName").toString(), "Blue.qtz");
  QVariantMap perStyle = pending(file).value(kValues).toMap();
  EXPECT_EQ(perStyle.value("Amber.qtz").toMap(), editedAmber);
  // Guards against the panel's values being filed under the style just chosen. An absent entry for
  // Blue.qtz also passes, since it reads as an empty map.
  EXPECT_NE(perStyle.value("Blue.qtz").toMap(), editedAmber);
  // Nothing reaches the file before the apply.
  EXPECT_EQ(file->movieProp("styleName").toString(), "Amber.qtz");
  EXPECT_EQ(file->movieProp(kValues).toMap().value("Amber.qtz").toMap(), storedAmber);

  // Blue is moved, and back to Amber: each keeps its own pending values.
  levelSlider()->setValue(0.1f);
  const QVariantMap editedBlue = pane_->contextHolder()->createSnapshot();
  chooseStyle("Amber.qtz");
  // Back on Amber, the slider shows the pending 0.9, not the 0.2 still stored in the file: pending
  // values take precedence when a style is loaded again.
  EXPECT_NEAR(levelSlider()->value(), 0.9f, 1e-4);
  perStyle = pending(file).value(kValues).toMap();
  EXPECT_EQ(perStyle.value("Blue.qtz").toMap(), editedBlue);
  inspector_->applyChanges();
  EXPECT_EQ(file->movieProp("styleName").toString(), "Amber.qtz");
  // The apply writes the pending map for each style visited, so Blue's 0.1 is kept although Amber
  // is the style in use.
  EXPECT_EQ(file->movieProp(kValues).toMap().value("Blue.qtz").toMap(), editedBlue);

  // A file without a style shows the default one: its values go there, not
  // under the style chosen.
  auto plain = text("p");
  select({plain});
  // The values edited here belong to the loaded default style. Keying them by the file's stored
  // style name would fail, as this file has none.
  levelSlider()->setValue(0.7f);
  const QVariantMap editedDefault = pane_->contextHolder()->createSnapshot();
  chooseStyle("Blue.qtz");
  perStyle = pending(plain).value(kValues).toMap();
  EXPECT_EQ(perStyle.value("DefaultFontsynth.qtz").toMap(), editedDefault);
  EXPECT_NE(perStyle.value("Blue.qtz").toMap(), editedDefault);
}

TEST_F(CompositionPaneTest, ThePreviewPictureIsDrawnOnTheRenderThreadEveryThirdFrame) {
  select({composition()});
  levelSlider()->setValue(1.0f);
  QKQCView* view = pane_->quartzComposerView();
  settle(0.1);
  // One picture is drawn per three frames, so six frames give two. Six also ends on a full cycle,
  // which is why three more frames are enough for each new picture further down.
  frames(6);
  EXPECT_EQ(view->drawCount(), 2);
  const QImage picture = view->picture();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), view->size());
  // The picture is the composition's, upright: compared with its texture.
  QImage full;
  // The texture is read on the render thread because the composition's GL objects are used there,
  // not on the main thread.
  onRenderThread([&] { full = gl::TextureReader::read(pane_->contextHolder()->textureRef()); });
  ASSERT_FALSE(full.isNull());
  for (QPoint p : {QPoint(10, 10), QPoint(100, 75), QPoint(170, 125)}) {
    // Scales a point of the small preview to the matching point of the full-size texture, with
    // integer division rounding down. The last point needs a preview of at least 171 x 126 pixels.
    const QPoint q(p.x() * full.width() / picture.width(),
                   p.y() * full.height() / picture.height());
    EXPECT_TRUE(near(picture.pixelColor(p), full.pixelColor(q).toRgb(), 3));
  }
  EXPECT_TRUE(near(picture.pixelColor(100, 75), QColor(255, 0, 0), 3));
  // The widget paints it on the main thread.
  settle(0.1);
  const QImage grabbed = view->grab().toImage();
  EXPECT_TRUE(near(grabbed.pixelColor(100, 75), QColor(255, 0, 0), 3));
  saveScreenshot(inspector_->window()->grab().toImage(), "inspector-composition-pane");
  saveScreenshot(pane_->view()->grab().toImage(), "inspector-composition-pane-body");

  // An image is fed to its style composition (its green shows); two
  // compositions show none (black).
  select({image()});
  frames(3);
  // Red is the untouched level of 0.5, or about 127; green is 1.0 sampled from the picture; blue
  // is the 1.0 written into DefaultImageSource.qtz. Without the image connected, green would not
  // be 255.
  EXPECT_TRUE(near(view->picture().pixelColor(100, 75), QColor(127, 255, 255), 3));
  select({composition(), composition()});
  // Unlike two texts, where the first is shown, several compositions have no current file.
  EXPECT_EQ(pane_->currentFile(), nullptr);
  frames(3);
  EXPECT_TRUE(near(view->picture().pixelColor(100, 75), QColor(0, 0, 0), 1));
}

// The pane, once deleted (its inspector going), makes no composition
// context for a file read after: nothing would ever release it.
TEST_F(CompositionPaneTest, ADeletedPaneMakesNoContextForAFileReadAfter) {
  pane_->prepareToBeDeleted();
  select({composition()});
  EXPECT_EQ(pane_->contextHolder(), nullptr);
}

TEST_F(CompositionPaneTest, ThePreviewFollowsItsButtonAndTheUserDefault) {
  UserDefaults& defaults = UserDefaults::standard();
  // The test relies on the preview default being 1 on entry, so a test that switches the preview
  // off must not leave it stored that way.
  EXPECT_EQ(defaults.value(QKMIQuartzComposerController::kPreviewDefaultKey).toInt(), 1);
  select({composition()});
  QKQCView* view = pane_->quartzComposerView();
  pane_->renderOnOffButton()->setIntValue(0);
  settle();
  EXPECT_EQ(defaults.value(QKMIQuartzComposerController::kPreviewDefaultKey).toInt(), 0);
  frames(6);
  EXPECT_EQ(view->drawCount(), 0);
  // Off at the next start; loading and applying still work.
  makeInspector();
  // The new inspector takes its button state from the default stored by the previous one. From
  // here on the view is fetched through pane_ each time, as `view` belonged to the inspector just
  // destroyed.
  EXPECT_EQ(pane_->renderOnOffButton()->intValue(), 0);
  auto qtz = composition();
  select({qtz});
  inspector_->applyChanges();
  EXPECT_TRUE(qtz->movieProps().contains(kValues));
  frames(6);
  EXPECT_EQ(pane_->quartzComposerView()->drawCount(), 0);
  pane_->renderOnOffButton()->setIntValue(1);
  settle();
  frames(3);
  // The six frames that passed while the preview was off leave no backlog: three frames after
  // switching on give exactly one picture.
  EXPECT_EQ(pane_->quartzComposerView()->drawCount(), 1);
  // A collapsed window's preview is not drawn.
  inspector_->window()->contentView()->collapse();
  settle();
  frames(6);
  // Still the one picture from before the collapse, although the button is on and six frames would
  // otherwise have added two.
  EXPECT_EQ(pane_->quartzComposerView()->drawCount(), 1);
}

}  // namespace
