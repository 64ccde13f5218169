// Text that a project file cannot hold, brought in as a performer brings it:
// pasted into a sticky note, pasted as a layer's name in the layer list,
// pasted into a text layer's panel or a composition's text field, an OSC
// output's address or the names of a preset, a page, a slider, a band and a
// plug-in, a web address typed into a web layer's field, a web address or a
// text file dropped on the media bin, and a slider learnt from a console
// whose address holds control characters. Each is cleaned as it enters
// (U+FFFD in place of each such character, or an address percent-encoded)
// or refused, the set saves, and it opens again as it was saved.
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorWindow.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerListController.h"
#include "app/compositor/LayerListModel.h"
#include "app/compositor/LayerListOutlineView.h"
#include "app/mediabin/MBFileGridView.h"
#include "app/plugins/audioanalysis/AudioAnalysis.h"
#include "app/plugins/audioanalysis/QKAAOpenGLWaveView.h"
#include "app/plugins/audioanalysis/QKAAWaveSliceTableModel.h"
#include "app/plugins/audioanalysis/QKAAWaveViewSlice.h"
#include "app/mediabin/MBGridGeometry.h"
#include "app/mediabin/MBTOCController.h"
#include "app/mediabin/MBTOCTableView.h"
#include "app/mediabin/MediaBin.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/oscoutput/OSCOutput.h"
#include "app/plugins/sliders/Sliders.h"
#include "app/plugins/sticky/Sticky.h"
#include "app/plugins/sticky/StickyTextView.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PMTableView.h"
#include "app/shell/PresetRecords.h"
#include "app/sources/QCSource.h"
#include "app/sources/QKQCSrcGLAttribContext.h"
#include "app/sources/WebSource.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/QKOSCManager.h"
#include "framework/media/QKTextFile.h"
#include "framework/media/QKURLFile.h"
#include "framework/media/QKWebView.h"
#include "framework/params/CIStringElement.h"
#include "framework/params/QCAttributeLoader.h"
#include "framework/params/QKNSTextView.h"
#include "framework/params/QKTextUI.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/ActiveDeleteTableView.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/EscapedName.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/support/JoinedPieces.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PropertyListTree.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ShaderComposition.h"
#include "tests/support/RecordedAlerts.h"

#include <lo/lo.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSet>
#include <QTest>

#include <functional>
#include <random>

namespace {

const QString kBad = QStringLiteral("\uFFFD");

// Whether `text` is somewhere in `value`, as a string or a key.
bool holdsText(const QVariant& value, const QString& text) {
  if (value.typeId() == QMetaType::QString) return value.toString() == text;
  if (value.typeId() == QMetaType::QVariantList) {
    for (const QVariant& item : value.toList())
      if (holdsText(item, text)) return true;
    return false;
  }
  if (value.typeId() == QMetaType::QVariantMap) {
    const QVariantMap map = value.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
      if (it.key() == text || holdsText(it.value(), text)) return true;
  }
  return false;
}

// Text as a paste may bring it: words, wide characters and pairs beside
// control characters, NUL, lone surrogates, noncharacters and long runs,
// drawn from `random`.
QString generatedPaste(std::mt19937& random) {
  static const QString pieces[] = {
      QStringLiteral("Cue"),        QStringLiteral(" fade "),       QStringLiteral("✓ 日本"),
      QStringLiteral("\U0001F3B5"), QStringLiteral("\t"),           QStringLiteral("\n"),
      QStringLiteral("\r\n"),       QStringLiteral("\a"),           QStringLiteral("\x1b[1m"),
      QStringLiteral("\x01"),       QStringLiteral("\x7f"),         QString(QChar(0)),
      QString(QChar(0xD800)),       QString(QChar(0xDC00)),         QString(QChar(0xFFFE)),
      QString(QChar(0xFFFF)),       QString(4000, QLatin1Char('x'))};
  return joinedPieces(random, pieces, 0, 11, QString());
}

// An OSC address as a paste may bring it, drawn from `random`: words,
// wide characters and long runs an output can send to, beside a space, a
// pattern character, a control character, lone surrogates and
// noncharacters it cannot.
QString generatedAddress(std::mt19937& random) {
  static const QString pieces[] = {QStringLiteral("fader"), QStringLiteral("/"),
                                   QStringLiteral("1"),     QStringLiteral("é"),
                                   QStringLiteral("日本"),  QStringLiteral("\U0001F3B5"),
                                   QStringLiteral(" "),     QStringLiteral("#"),
                                   QStringLiteral("\a"),    QString(QChar(0xD800)),
                                   QString(QChar(0xDC00)),  QString(QChar(0xFFFE)),
                                   QString(QChar(0xFFFF)),  QString(3000, QLatin1Char('x'))};
  return joinedPieces(random, pieces, 1, 5, QStringLiteral("/"));
}

// Whether an OSC output can send to `address`, told apart here from the
// output's own check: a leading slash, then no white space, no control
// character, no pattern character (# * , ? [ ] { }), no noncharacter
// U+FFFE or U+FFFF and no surrogate without its pair (a set file could
// not hold those).
bool anOutputCanSendTo(const QString& address) {
  if (!address.startsWith(QLatin1Char('/'))) return false;
  for (qsizetype i = 0; i < address.size(); ++i) {
    const char16_t c = address[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < address.size() &&
        QChar::isLowSurrogate(address[i + 1].unicode())) {
      ++i;
      continue;
    }
    if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF || c < 0x20 ||
        (c >= 0x7F && c < 0xA0) || QChar::isSpace(c) || QStringView(u"#*,?[]{}").contains(QChar(c)))
      return false;
  }
  return true;
}

// A web address as another program may drop it, drawn from `random`: a
// path of words, wide characters, control characters, noncharacters and
// lone surrogates.
QUrl generatedWebAddress(std::mt19937& random) {
  static const QString pieces[] = {
      QStringLiteral("clip"), QStringLiteral("/"),    QStringLiteral("日本"),
      QStringLiteral("é"),    QStringLiteral("?q="),  QStringLiteral("\x01"),
      QStringLiteral("\a"),   QString(QChar(0xD800)), QString(QChar(0xDC00)),
      QString(QChar(0xFFFE)), QString(QChar(0xFFFF)), QStringLiteral("\U0001F3B5")};
  return QUrl(joinedPieces(random, pieces, 1, 5, QStringLiteral("http://example.org/")));
}

// The bytes of a text file another program wrote, drawn from `random`:
// words in UTF-8, control characters, noncharacters, a surrogate encoded as
// UTF-8 (which is no UTF-8, so the file reads as Latin-1) and long runs.
QByteArray generatedTextFile(std::mt19937& random) {
  static const QByteArray pieces[] = {"Cue ",
                                      "fade\n",
                                      "\r\n",
                                      "\t",
                                      "\x01",
                                      "\x1b[1m",
                                      "\f",
                                      "\x7f",
                                      "\xEF\xBF\xBE",
                                      "\xEF\xBF\xBF",
                                      "\xED\xA0\x80",
                                      "\xE6\x97\xA5",
                                      QByteArray(3000, 'x')};
  return joinedPieces(random, pieces, 1, 10, QByteArray());
}

// A line as a paste may bring it into a one-line field, drawn from
// `random`: words, right-to-left text, combining marks, U+FFFD and wide
// characters beside control characters, NUL, lone surrogates,
// noncharacters and a long run.
QString generatedLine(std::mt19937& random) {
  static const QString pieces[] = {QStringLiteral("Cue"),
                                   QStringLiteral(" "),
                                   QStringLiteral("שלום"),
                                   QStringLiteral("مرحبا"),
                                   QStringLiteral("e\u0301\u0308"),
                                   QStringLiteral("\uFFFD"),
                                   QStringLiteral("\U0001F3B5"),
                                   QStringLiteral("\t"),
                                   QStringLiteral("\a"),
                                   QStringLiteral("\x1b[1m"),
                                   QStringLiteral("\x7f"),
                                   QString(QChar(0)),
                                   QString(QChar(0xD800)),
                                   QString(QChar(0xDC00)),
                                   QString(QChar(0xFFFE)),
                                   QString(QChar(0xFFFF)),
                                   QString(3000, QLatin1Char('x'))};
  return joinedPieces(random, pieces, 1, 8, QString());
}

// A web address as a performer may paste it into a web layer's field,
// drawn from `random`: the loopback page `base` (with or without its
// scheme, or none, so that no page can load it) followed by a path of words, right-to-left text,
// combining marks, U+FFFD, control characters, noncharacters, lone surrogates and a long run.
QString generatedTypedAddress(std::mt19937& random, const QString& base) {
  static const QString pieces[] = {QStringLiteral("clip"),         QStringLiteral("/"),
                                   QStringLiteral("日本"),         QStringLiteral("שלום"),
                                   QStringLiteral("e\u0301"),      QStringLiteral("?q="),
                                   QStringLiteral("#top"),         QStringLiteral("\uFFFD"),
                                   QStringLiteral("\U0001F3B5"),   QStringLiteral("\x01"),
                                   QStringLiteral("\a"),           QStringLiteral("\x7f"),
                                   QString(QChar(0xD800)),         QString(QChar(0xDC00)),
                                   QString(QChar(0xFFFE)),         QString(QChar(0xFFFF)),
                                   QString(2000, QLatin1Char('x'))};
  const unsigned form = random() % 4;
  const QString start = form == 0   ? base.mid(base.indexOf(QLatin1String("//")) + 2)
                        : form == 1 ? QString()
                                    : base;
  return joinedPieces(random, pieces, 1, 6, start);
}

// A name as a paste may bring it, drawn from `random`.
QString generatedName(std::mt19937& random) {
  static const QString pieces[] = {
      QStringLiteral("Drop"), QStringLiteral(" "),          QStringLiteral("日本"),
      QStringLiteral("\a"),   QStringLiteral("\x1b"),       QStringLiteral("\x01"),
      QString(QChar(0xD800)), QString(QChar(0xDC00)),       QString(QChar(0xFFFE)),
      QString(QChar(0xFFFF)), QStringLiteral("\U0001F3B5"), QString(500, QLatin1Char('n'))};
  return joinedPieces(random, pieces, 1, 5, QStringLiteral("N"));
}

// `text` pasted over the cell at `index` of `view`, then Return.
void pasteIntoCell(QAbstractItemView* view, const QModelIndex& index, const QString& text) {
  view->edit(index);
  auto* editor = view->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QApplication::clipboard()->setText(text);
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_Return);
  MainThread::processUntil([] { return false; }, 0.1);  // the delegate commits from the loop
}

// The table of an audio analysis's bands.
QAbstractItemView* bandTable(AudioAnalysis& analysis) {
  for (auto* view : analysis.window()->findChildren<QAbstractItemView*>())
    if (dynamic_cast<QKAAWaveSliceTableModel*>(view->model())) return view;
  return nullptr;
}

QStringList pluginNames(QKPluginManager& plugins) {
  QStringList names;
  for (QKPlugin* plugin : plugins.pluginArray()) names << plugin->windowTitle();
  names.sort();
  return names;
}

// The addresses of the first page's web cells, in order.
QStringList webAddressesInTheBin(QKPageController& pages) {
  QStringList addresses;
  for (const auto& file : pages.pages().front()->contents())
    if (const auto web = std::dynamic_pointer_cast<QKURLFile>(file)) addresses << web->urlString();
  return addresses;
}

// The panel of the text a layer plays, once it shows `file`.
QKTextUI* textPanel(const Layer& layer, const std::shared_ptr<QKFile>& file) {
  auto* source = dynamic_cast<QCSource*>(layer.currentSource());
  if (!source || (file && source->currentFile() != file)) return nullptr;
  QKQCSrcGLAttribContext* context = source->contextHolder();
  if (!context || !context->attributeLoader()) return nullptr;
  auto* panel = dynamic_cast<QKTextUI*>(context->attributeLoader()->defaultFileInput().get());
  return panel && panel->textView() ? panel : nullptr;
}

// The wait for a web layer's page to end loading, a guard against a load
// that never ends rather than a measure of speed: on two cores each shared
// with a busy loop, a page of the loopback server took half a second from
// Return to its end as a rule and up to 47 s at times, the browser waiting
// on the web engine as it starts and reaps the page processes of the views
// made and freed before it.
constexpr double kPageEndSeconds = 180.0;

// The web source of `layer`, once it shows no page on the way.
WebSource* settledWebSource(const Layer& layer) {
  auto* web = static_cast<WebSource*>(layer.sourceOfKind(VidSourceObject::kWebSource));
  if (!web || layer.currentSource() != web) return nullptr;
  return web->renderView() && web->renderView()->isLoading() ? nullptr : web;
}

// A composition with one published text input, "caption", that draws
// grey: a composition of another program whose panel has a text field.
QString writeCaptionComposition(const QString& folder) {
  const QVariantMap draw{
      {"key", "Draw"},
      {"class", "QCGLSLShader"},
      {"state",
       QVariantMap{{"fragmentSource", "vec4 shaderMain() { return vec4(0.5, 0.5, 0.5, 1.0); }"}}}};
  const QVariantMap state{
      {"nodes", QVariantList{compositionSplitter("caption", "QCStringPort", "Intro"), draw}},
      {"connections", QVariantList{}},
      {"publishedInputPorts", QVariantList{publishedPort("caption", "input")}},
      {"renderedNode", "Draw"}};
  const QString path = folder + QStringLiteral("/Caption.qtz");
  EXPECT_EQ(
      PropertyList::write(
          QVariantMap{{"rootPatch", QVariantMap{{"class", "QCPatch"}, {"state", state}}}}, path),
      QString());
  return path;
}

// The "caption" field of the composition `layer` plays.
QLineEdit* captionField(const Layer& layer) {
  auto* source = dynamic_cast<QCSource*>(layer.currentSource());
  if (!source) return nullptr;
  QKQCSrcGLAttribContext* context = source->contextHolder();
  if (!context || !context->attributeLoader()) return nullptr;
  auto element = std::dynamic_pointer_cast<CIStringElement>(
      context->attributeLoader()->findElementWithKey(QStringLiteral("caption")));
  return element ? element->field() : nullptr;
}

}  // namespace

class TextRoads : public ProjectOpening {
 protected:
  // A new bank of sliders, its first slider learnt from what `sendIt`
  // sends to the OSC port; the bank's title and the slider are added.
  void learnANewBank(const std::function<void()>& sendIt, QStringList& banks,
                     QList<QKSliderControl*>& sliders) {
    auto* bank = static_cast<Sliders*>(
        controller->pluginManager()->instantiatePluginType(Sliders::kTypeName));
    ASSERT_NE(bank, nullptr);
    banks << bank->windowTitle();
    QKSliderControl* slider = bank->sliderArray().front();
    sliders << slider;
    slider->startOSCDetect();
    sendIt();
    ASSERT_TRUE(MainThread::processUntil([&] { return slider->syncFlag(); }, 5.0));
  }
  void SetUp() override {
    ProjectOpening::SetUp();
    if (IsSkipped()) return;
    project = root + QStringLiteral("/Roads.zaph");
    UserDefaults::standard().setValue(QStringLiteral("startingPointTriggerPreset"), 1);
  }

  // "Update Preset and Save Project" into `project`, its first save taking
  // an "Everything" preset; answers what the file holds.
  QVariant saveTheSet() {
    if (presets->arrangedPresets().isEmpty()) presets->takeSnapshot(PresetRecords::kEverything);
    presets->setSavePath(project);
    Alert::clearRecorded();
    controller->menuItem(QStringLiteral("fileMenuSave"))->trigger();
    EXPECT_TRUE(Alert::recorded().empty()) << recordedAlerts();
    const PropertyList::Result saved = PropertyList::read(project);
    EXPECT_TRUE(saved.ok()) << saved.error.toStdString();
    return saved.value;
  }
  // Opened from the file and its first preset recalled, as at a gig. The
  // recall comes a second after the loads and runs between frames: a frame
  // under way as it comes due (the first to draw the emptied set can take
  // most of a second on a loaded machine) is waited out.
  bool reopen() {
    Alert::clearRecorded();
    if (!open(project)) return false;
    settleLoads(1);
    return !HasFatalFailure() && presets->savePath() == project && Alert::recorded().empty();
  }
  // File ▸ Save, then File ▸ Open of the same set: its first layer's text
  // panel shows `shown` again once the first preset's recall, which runs
  // between frames, has brought the layer back.
  void expectTheTextAfterSaveAndOpen(const QString& shown) {
    saveTheSet();
    Alert::clearRecorded();
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    EXPECT_TRUE(Alert::recorded().empty()) << recordedAlerts();
    Compositor* compositor = controller->compositorObject();
    ASSERT_TRUE(
        MainThread::processUntil([&] { return !compositor->topLevelLayers().empty(); }, 10));
    const auto again = compositor->topLevelLayers().front();
    QString back;
    EXPECT_TRUE(MainThread::processUntil(
        [&] {
          QKTextUI* panel = textPanel(*again, nullptr);
          back = panel ? panel->currentString() : QStringLiteral("(no text panel)");
          return back == shown;
        },
        10))
        << Log::escaped(back.left(200)).toStdString()
        << "\nshown before the save: " << Log::escaped(shown.left(200)).toStdString();
  }
  static void paste(QWidget* into, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(into, Qt::Key_V, Qt::ControlModifier);
  }
  // What an input method commits, as a compose key or a dictation hands it.
  static void compose(QWidget* into, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(into, &event);
  }

  QString project;
};

TEST_F(TextRoads, APastedOrComposedNoteKeepsItsLinesAndSaves) {
  auto* note =
      static_cast<Sticky*>(controller->pluginManager()->instantiatePluginType(Sticky::kTypeName));
  ASSERT_NE(note, nullptr);
  const QString name = note->windowTitle();
  StickyTextView* view = note->stickyText();
  ASSERT_NE(view, nullptr);
  // From a terminal: a bell, a colour escape and a broken pair.
  paste(view, QStringLiteral("Cue\a one\n\tfade \x1b[1m") + QChar(0xD800) + QStringLiteral("\n"));
  // Then an input method's commit, a stray escape in it.
  compose(view, QStringLiteral("caf\u00e9\x1b"));
  const QString cleaned = QStringLiteral("Cue") + kBad + QStringLiteral(" one\n\tfade ") + kBad +
                          QStringLiteral("[1m") + kBad + QStringLiteral("\ncaf\u00e9") + kBad;
  EXPECT_EQ(view->toPlainText(), cleaned);

  EXPECT_TRUE(holdsText(saveTheSet(), cleaned));
  ASSERT_TRUE(reopen()) << recordedAlerts();
  auto* back = qobject_cast<Sticky*>(controller->pluginManager()->findPluginNamed(name));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->stickyText(), nullptr);
  EXPECT_EQ(back->stickyText()->toPlainText(), cleaned);
}

TEST_F(TextRoads, ALayerNamePastedInTheLayerListSaves) {
  ASSERT_NE(controller->compositorObject()->createNewLayer(), nullptr);
  LayerListController* list = controller->compositorWindow()->layerList();
  list->update();
  LayerListOutlineView* outline = list->outlineView();
  const QModelIndex row = list->model()->index(0, 0);
  outline->edit(row);
  auto* editor = outline->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  paste(editor, QStringLiteral("Front\a"));
  QTest::keyClick(editor, Qt::Key_Return);
  const QString cleaned = QStringLiteral("Front") + kBad;
  // The delegate commits the edit from the event loop.
  EXPECT_TRUE(MainThread::processUntil(
      [&] { return controller->compositorObject()->findLayerByName(cleaned) != nullptr; }, 5))
      << Log::escaped(controller->compositorObject()->topLevelLayers().front()->layerName())
             .toStdString();

  EXPECT_TRUE(holdsText(saveTheSet(), cleaned));
  ASSERT_TRUE(reopen()) << recordedAlerts();
  EXPECT_TRUE(MainThread::processUntil(
      [&] { return controller->compositorObject()->findLayerByName(cleaned) != nullptr; }, 10));
}

// A console (a plain liblo sender) sends from two addresses that differ
// only in control characters, or only in bytes that are not UTF-8: a
// slider learnt from each follows its own address alone, the set stores
// each address apart (written out, with a short digest of what was sent),
// and after File ▸ Open each slider still follows its own.
TEST_F(TextRoads, SlidersLearntFromAddressesAFileCannotHoldEachFollowTheirOwn) {
  const auto digest = [](const QByteArray& bytes) {
    return QStringLiteral("~") +
           QString::fromLatin1(
               QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(6));
  };
  struct Case {
    const char* name;
    QByteArray addresses[2];
    QString stored[2];
  };
  const Case cases[] = {
      {"control characters",
       {"/fader\a\x1b", "/fader\a\x01"},
       {QStringLiteral("/fader\\x07\\x1b") + digest("/fader\a\x1b"),
        QStringLiteral("/fader\\x07\\x01") + digest("/fader\a\x01")}},
      {"bytes that are not UTF-8",
       {"/fader\xe9", "/fader\xff"},
       {QStringLiteral("/fader\\xe9") + digest("/fader\xe9"),
        QStringLiteral("/fader\\xff") + digest("/fader\xff")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<OSCInPort> in =
        controller->oscManager()->createNewInputForPort(UdpSocket::freePort());
    ASSERT_TRUE(in && in->isOpen());
    const auto send = [&](int which, float value) {
      lo_address console = lo_address_new("127.0.0.1", QByteArray::number(in->port()).constData());
      ASSERT_GE(lo_send(console, c.addresses[which].constData(), "f", value), 0);
      lo_address_free(console);
    };
    // A bank of sliders for each address, its slider learnt from it.
    QStringList banks;
    QList<QKSliderControl*> sliders;
    for (int which : {0, 1}) {
      ASSERT_NO_FATAL_FAILURE(learnANewBank([&] { send(which, 0.5f); }, banks, sliders));
      EXPECT_EQ(sliders.back()->syncArray(), (KeyPath{QStringLiteral("OSC"), c.stored[which]}));
    }
    // Each moves its own slider and leaves the other where it was.
    const auto eachFollowsItsOwn = [&](const QList<QKSliderControl*>& learnt) {
      send(0, 0.25f);
      EXPECT_TRUE(MainThread::processUntil([&] { return learnt[0]->value() == 0.25f; }, 5.0));
      send(1, 0.75f);
      EXPECT_TRUE(MainThread::processUntil([&] { return learnt[1]->value() == 0.75f; }, 5.0));
      EXPECT_EQ(learnt[0]->value(), 0.25f) << "the second address moved the first slider";
    };
    eachFollowsItsOwn(sliders);

    const QVariant saved = saveTheSet();
    EXPECT_TRUE(holdsText(saved, c.stored[0]));
    EXPECT_TRUE(holdsText(saved, c.stored[1]));
    ASSERT_TRUE(reopen()) << recordedAlerts();
    QList<QKSliderControl*> back;
    for (int which : {0, 1}) {
      auto* bank =
          qobject_cast<Sliders*>(controller->pluginManager()->findPluginNamed(banks[which]));
      ASSERT_NE(bank, nullptr);
      back << bank->sliderArray().front();
      EXPECT_EQ(back.back()->syncArray(), (KeyPath{QStringLiteral("OSC"), c.stored[which]}));
    }
    eachFollowsItsOwn(back);
  }
}

namespace {

// An address a console may send, drawn from `random`: one piece at least
// that a set stores escaped (a byte that is not UTF-8, a control character,
// the escape character "\"), beside words, "~" and text spelling escapes.
QByteArray escapedConsoleAddress(std::mt19937& random, int n) {
  static const QByteArray escaped[] = {"\xff", "\xe9", "\a", "\x1b", "\\", "\x85", "\xc2\x85"};
  static const QByteArray pieces[] = {"fader", "~", "\\x41", "\\\\", "\xe6\x97\xa5", "x"};
  QByteArray address = "/g" + QByteArray::number(n) + "/";
  const int count = 1 + int(random() % 3);
  for (int i = 0; i < count; ++i) {
    address += escaped[random() % std::size(escaped)];
    if (random() % 2 == 0) address += pieces[random() % std::size(pieces)];
  }
  return address;
}

// `value` with every string equal to `from` (as a value or a key) made `to`.
QVariant renamedEverywhere(const QVariant& value, const QString& from, const QString& to) {
  if (value.typeId() == QMetaType::QString) return value.toString() == from ? to : value;
  if (value.typeId() == QMetaType::QVariantList) {
    QVariantList list = value.toList();
    for (QVariant& item : list) item = renamedEverywhere(item, from, to);
    return list;
  }
  if (value.typeId() == QMetaType::QVariantMap) {
    QVariantMap renamed;
    const QVariantMap map = value.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
      renamed.insert(it.key() == from ? to : it.key(), renamedEverywhere(it.value(), from, to));
    return renamed;
  }
  return value;
}

}  // namespace

// Addresses a console sends, drawn from a fixed seed, each beside the plain
// address that spells the text the set stores for it, as a peer may on
// purpose or not ("/x\xff" beside "/x\\xff~51585c"): a slider learnt from
// each is bound to a source of its own and follows its own address alone,
// before and after File ▸ Save and File ▸ Open.
TEST_F(TextRoads, AnAddressSpellingAnothersStoredTextIsASourceOfItsOwn) {
  std::shared_ptr<OSCInPort> in =
      controller->oscManager()->createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen());
  const auto send = [&](const QByteArray& address, float value) {
    lo_address console = lo_address_new("127.0.0.1", QByteArray::number(in->port()).constData());
    ASSERT_GE(lo_send(console, address.constData(), "f", value), 0);
    lo_address_free(console);
  };
  QList<QByteArray> addresses{"/x\xff", "/x\\xff~51585c"};
  std::mt19937 random(20261218);
  while (addresses.size() < 8) {
    const QByteArray raw = escapedConsoleAddress(random, int(addresses.size()));
    addresses << raw;
    // The text the set stores for it, sent as it reads.
    addresses << EscapedName::ofBytes(raw).toUtf8();
  }
  QStringList banks;
  QList<QKSliderControl*> sliders;
  QSet<KeyPath> sources;
  for (const QByteArray& address : addresses) {
    SCOPED_TRACE(Log::escaped(QString::fromLatin1(address)).toStdString());
    ASSERT_NO_FATAL_FAILURE(learnANewBank([&] { send(address, 0.5f); }, banks, sliders));
    QKSliderControl* slider = sliders.back();
    EXPECT_FALSE(sources.contains(slider->syncArray()))
        << "learnt the source of another address: "
        << Log::escaped(slider->syncArray().join(QLatin1Char('|'))).toStdString();
    sources.insert(slider->syncArray());
  }
  // Each address moves its own slider and no other.
  const auto eachFollowsItsOwn = [&](const QList<QKSliderControl*>& learnt) {
    for (int i = 0; i < addresses.size(); ++i) {
      const float value = 0.05f * float(i + 1);
      send(addresses[i], value);
      EXPECT_TRUE(MainThread::processUntil([&] { return learnt[i]->value() == value; }, 5.0))
          << Log::escaped(QString::fromLatin1(addresses[i])).toStdString();
    }
    MainThread::processUntil([] { return false; }, 0.1);
    for (int i = 0; i < addresses.size(); ++i)
      EXPECT_EQ(learnt[i]->value(), 0.05f * float(i + 1))
          << "another address moved the slider of "
          << Log::escaped(QString::fromLatin1(addresses[i])).toStdString();
  };
  eachFollowsItsOwn(sliders);

  saveTheSet();
  ASSERT_TRUE(reopen()) << recordedAlerts();
  QList<QKSliderControl*> back;
  for (const QString& name : banks) {
    auto* bank = qobject_cast<Sliders*>(controller->pluginManager()->findPluginNamed(name));
    ASSERT_NE(bank, nullptr);
    back << bank->sliderArray().front();
  }
  eachFollowsItsOwn(back);
}

// A set saved before the escape character was escaped binds an address
// holding "\" by the text the address then read as, which no message reads
// as now: opened, each such binding is logged with the text its peer is
// now heard as; a binding a peer's address still reads as is not.
TEST_F(TextRoads, ABindingNoAddressReachesAnyMoreIsLogged) {
  std::shared_ptr<OSCInPort> in =
      controller->oscManager()->createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen());
  const QByteArray addresses[] = {"/a\\b", "/x\xff"};
  for (const QByteArray& address : addresses) {
    auto* bank = static_cast<Sliders*>(
        controller->pluginManager()->instantiatePluginType(Sliders::kTypeName));
    ASSERT_NE(bank, nullptr);
    QKSliderControl* slider = bank->sliderArray().front();
    slider->startOSCDetect();
    lo_address console = lo_address_new("127.0.0.1", QByteArray::number(in->port()).constData());
    ASSERT_GE(lo_send(console, address.constData(), "f", 0.5f), 0);
    lo_address_free(console);
    ASSERT_TRUE(MainThread::processUntil([&] { return slider->syncFlag(); }, 5.0));
  }
  const QString now = EscapedName::ofBytes(addresses[0]);
  const QString before = QStringLiteral("/a\\b");
  const QString reached = EscapedName::ofBytes(addresses[1]);
  ASSERT_NE(now, before);
  // Written as the last release wrote it.
  const QVariant saved = saveTheSet();
  ASSERT_TRUE(holdsText(saved, now));
  ASSERT_EQ(PropertyList::write(renamedEverywhere(saved, now, before), project), QString());

  LogCapture log;
  ASSERT_TRUE(reopen()) << recordedAlerts();
  QStringList unreached;
  for (const QString& line : log.lines())
    if (line.contains(QStringLiteral("no OSC message reaches"))) unreached << line;
  ASSERT_EQ(unreached.size(), 1) << unreached.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(unreached[0].contains(before + QLatin1Char(':')) && unreached[0].contains(now))
      << unreached[0].toStdString();
  EXPECT_FALSE(unreached[0].contains(reached)) << unreached[0].toStdString();
}

// Pasted into the panel of a text the layer plays from the media bin and
// handed on with the keypad's Enter, as at a gig, then File ▸ Save and
// File ▸ Open: the layer's panel shows the text as it showed it before the
// save. The pastes come from a fixed seed.
TEST_F(TextRoads, TextPastedIntoATextLayerComesBackAsShown) {
  project = writeSet(QStringLiteral("Words"), smallClipSet(1, 1));
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  std::mt19937 random(20261216);
  for (int n = 0; n < 8; ++n) {
    const QString pasted = generatedPaste(random);
    SCOPED_TRACE(
        QStringLiteral("paste %1: %2").arg(n).arg(Log::escaped(pasted.left(120))).toStdString());
    Compositor* compositor = controller->compositorObject();
    // The first preset's recall brings the layers back between frames.
    ASSERT_TRUE(
        MainThread::processUntil([&] { return !compositor->topLevelLayers().empty(); }, 10));
    const auto layer = compositor->topLevelLayers().front();
    const auto& page = controller->pageController()->pages().front();
    std::shared_ptr<QKTextFile> text;
    for (const auto& file : page->contents())
      if (auto found = std::dynamic_pointer_cast<QKTextFile>(file)) text = found;
    if (!text) {
      page->addTextFileAtIndex(1);
      text = std::dynamic_pointer_cast<QKTextFile>(page->contents().at(1));
    }
    ASSERT_NE(text, nullptr);
    layer->triggerFile(text);
    ASSERT_TRUE(MainThread::processUntil([&] { return textPanel(*layer, text) != nullptr; }, 10));
    QKNSTextView* view = textPanel(*layer, text)->textView();
    view->selectAll();
    paste(view, pasted);
    QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
    const QString shown = view->toPlainText();

    ASSERT_NO_FATAL_FAILURE(expectTheTextAfterSaveAndOpen(shown));
  }
}

// Addresses pasted into an OSC output's table, from a fixed seed: the row
// takes each address it can send to, and it comes back after File ▸ Save
// and File ▸ Open as the row had it; one it cannot send to is refused and
// leaves the row as it was.
TEST_F(TextRoads, AnAddressPastedIntoAnOSCOutputComesBackAsTaken) {
  project = writeSet(QStringLiteral("Addresses"), smallClipSet(1, 1));
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  auto* made = static_cast<OSCOutput*>(
      controller->pluginManager()->instantiatePluginType(OSCOutput::kTypeName));
  ASSERT_NE(made, nullptr);
  const QString name = made->windowTitle();
  std::mt19937 random(20261216);
  int takenOnes = 0;
  int refusedOnes = 0;
  for (int n = 0; n < 10; ++n) {
    const QString typed = generatedAddress(random);
    SCOPED_TRACE(
        QStringLiteral("address %1: %2").arg(n).arg(Log::escaped(typed.left(120))).toStdString());
    auto* output = qobject_cast<OSCOutput*>(controller->pluginManager()->findPluginNamed(name));
    ASSERT_NE(output, nullptr);
    ASSERT_FALSE(output->items().empty());
    const QString before = output->cellValue(0, 0).toString();
    ActiveDeleteTableView* table = output->tableView();
    table->edit(table->model()->index(0, 1));  // the address, beside the source
    auto* editor = table->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    paste(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    MainThread::processUntil([] { return false; }, 0.1);  // the delegate commits from the loop
    const QString taken = output->cellValue(0, 0).toString();
    const bool sendable = anOutputCanSendTo(typed);
    (sendable ? takenOnes : refusedOnes) += 1;
    EXPECT_EQ(taken, sendable ? typed : before)
        << (sendable ? "an address it can send to, refused: " : "an address it cannot send to: ")
        << Log::escaped(taken.left(200)).toStdString();

    saveTheSet();
    Alert::clearRecorded();
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    EXPECT_TRUE(Alert::recorded().empty()) << recordedAlerts();
    OSCOutput* back = nullptr;
    // The first preset's recall brings the output back between frames.
    ASSERT_TRUE(MainThread::processUntil(
        [&] {
          back = qobject_cast<OSCOutput*>(controller->pluginManager()->findPluginNamed(name));
          return back && !back->items().empty();
        },
        10));
    EXPECT_EQ(back->cellValue(0, 0).toString(), taken)
        << Log::escaped(back->cellValue(0, 0).toString().left(200)).toStdString();
  }
  // The seed draws both kinds, or the test would show only one road.
  EXPECT_GT(takenOnes, 0);
  EXPECT_GT(refusedOnes, 0);
}

// Web addresses another program drops on the media bin's grid, and web
// locations whose files another program wrote, from a fixed seed: after
// File ▸ Save and File ▸ Open the bin's web cells hold the addresses they
// held before.
TEST_F(TextRoads, WebAddressesDroppedOnTheBinComeBackAsTheBinHadThem) {
  project = writeSet(QStringLiteral("Drops"), smallClipSet(1, 1));
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  MediaBin* bin = showAMediaBin();
  ASSERT_NE(bin, nullptr);
  std::mt19937 random(20261216);
  QList<QUrl> dropped;
  for (int n = 0; n < 12; ++n) dropped << generatedWebAddress(random);
  for (int n = 0; n < 6; ++n) {
    PropertyListTree webloc = PropertyListTree::dictionary();
    webloc.entries.emplace_back(
        QStringLiteral("URL"),
        PropertyListTree::of(QStringLiteral("http://example.org") + generatedAddress(random)));
    const QString path = root + QStringLiteral("/Site-%1.webloc").arg(n);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(webloc.toBinary());
    dropped << QUrl::fromLocalFile(path);
  }
  ASSERT_NO_FATAL_FAILURE(dropOnTheBin(bin, dropped));
  // The files come in through the file loader.
  MainThread::processUntil(
      [&] { return webAddressesInTheBin(*controller->pageController()).size() == dropped.size(); },
      10);
  const QStringList held = webAddressesInTheBin(*controller->pageController());
  ASSERT_EQ(held.size(), dropped.size());

  saveTheSet();
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  EXPECT_TRUE(Alert::recorded().empty()) << recordedAlerts();
  const QStringList back = webAddressesInTheBin(*controller->pageController());
  ASSERT_EQ(back.size(), held.size());
  for (int i = 0; i < held.size(); ++i)
    EXPECT_TRUE(back[i] == held[i]) << Log::escaped(back[i]).toStdString()
                                    << "\nheld before: " << Log::escaped(held[i]).toStdString();
}

// Text files another program wrote, from a fixed seed, dropped on the
// media bin's grid and played on a layer: after File ▸ Save and File ▸ Open
// the layer's panel shows the text as it showed it before the save.
TEST_F(TextRoads, ATextFileDroppedOnTheBinShowsAfterOpeningAsBefore) {
  project = writeSet(QStringLiteral("Files"), smallClipSet(1, 1));
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  ASSERT_NE(showAMediaBin(), nullptr);
  std::mt19937 random(20261216);
  for (int n = 0; n < 6; ++n) {
    const QByteArray bytes = generatedTextFile(random);
    SCOPED_TRACE(QStringLiteral("file %1: %2")
                     .arg(n)
                     .arg(Log::escaped(QString::fromLatin1(bytes.left(120))))
                     .toStdString());
    const QString path = root + QStringLiteral("/Dropped-%1.txt").arg(n);
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(bytes);
    }
    auto* bin = dynamic_cast<MediaBin*>(
        controller->pluginManager()->findPluginNamed(MediaBin::kTypeName + QStringLiteral(" 1")));
    ASSERT_NE(bin, nullptr);
    ASSERT_NO_FATAL_FAILURE(dropOnTheBin(bin, {QUrl::fromLocalFile(path)}, 1 + n));
    std::shared_ptr<QKTextFile> text;
    ASSERT_TRUE(MainThread::processUntil(
        [&] {
          for (const auto& file : controller->pageController()->pages().front()->contents())
            if (auto found = std::dynamic_pointer_cast<QKTextFile>(file);
                found && found->fullPath() == path)
              text = found;
          return text != nullptr;
        },
        10));
    Compositor* compositor = controller->compositorObject();
    // The first preset's recall brings the layers back between frames.
    ASSERT_TRUE(
        MainThread::processUntil([&] { return !compositor->topLevelLayers().empty(); }, 10));
    const auto layer = compositor->topLevelLayers().front();
    layer->triggerFile(text);
    ASSERT_TRUE(MainThread::processUntil([&] { return textPanel(*layer, text) != nullptr; }, 10));
    const QString shown = textPanel(*layer, text)->currentString();

    ASSERT_NO_FATAL_FAILURE(expectTheTextAfterSaveAndOpen(shown));
  }
}

// Names pasted into the preset list, the media bin's page list, a Sliders
// bank's list, an audio analysis's band list and the Plugin Manager's list,
// from a fixed seed: after File ▸ Update Preset and Save Project and File ▸
// Open each list shows the names it showed before.
TEST_F(TextRoads, NamesPastedIntoTheListsComeBackAsShown) {
  project = writeSet(QStringLiteral("Names"), smallClipSet(1, 1));
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  QKPluginManager* plugins = controller->pluginManager();
  ASSERT_NE(plugins->instantiatePluginType(MediaBin::kTypeName), nullptr);
  ASSERT_NE(plugins->instantiatePluginType(Sliders::kTypeName), nullptr);
  ASSERT_NE(plugins->instantiatePluginType(AudioAnalysis::kTypeName), nullptr);
  std::mt19937 random(20261216);
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    ASSERT_FALSE(presets->arrangedPresets().isEmpty());
    PMTableView* presetList = presets->tableView();
    ASSERT_NO_FATAL_FAILURE(
        pasteIntoCell(presetList, presetList->model()->index(0, 0), generatedName(random)));
    const QString preset = presetList->model()->index(0, 0).data().toString();

    MediaBin* bin = nullptr;  // under whatever name the last round pasted
    Sliders* bank = nullptr;
    AudioAnalysis* analysis = nullptr;
    for (QKPlugin* plugin : plugins->pluginArray()) {
      if (auto* found = dynamic_cast<MediaBin*>(plugin)) bin = found;
      if (auto* found = dynamic_cast<Sliders*>(plugin)) bank = found;
      if (auto* found = dynamic_cast<AudioAnalysis*>(plugin)) analysis = found;
    }
    ASSERT_TRUE(bin && bank && analysis);
    auto* pageList = bin->window()->findChild<MBTOCTableView*>();
    ASSERT_NE(pageList, nullptr);
    ASSERT_NO_FATAL_FAILURE(
        pasteIntoCell(pageList, pageList->model()->index(0, MBTOCController::kPageNameColumn),
                      generatedName(random)));
    const QString page = controller->pageController()->pages().front()->name();

    ASSERT_NO_FATAL_FAILURE(pasteIntoCell(bank->listView(), bank->listView()->model()->index(0, 0),
                                          generatedName(random)));
    const QString slider = bank->sliderArray().front()->sliderName();

    QAbstractItemView* bands = bandTable(*analysis);
    ASSERT_NE(bands, nullptr);
    ASSERT_NO_FATAL_FAILURE(
        pasteIntoCell(bands, bands->model()->index(0, 0), generatedName(random)));
    const QString band = analysis->waveView()->viewSlices().front()->freqText();

    ActiveDeleteTableView* pluginList = plugins->existingPluginsView();
    ASSERT_GT(pluginList->model()->rowCount(), 0);
    ASSERT_NO_FATAL_FAILURE(
        pasteIntoCell(pluginList, pluginList->model()->index(0, 0), generatedName(random)));
    const QStringList named = pluginNames(*plugins);
    const QString shown = QStringLiteral("preset %1, page %2, slider %3, band %4, plug-ins %5")
                              .arg(Log::escaped(preset.left(60)), Log::escaped(page.left(60)),
                                   Log::escaped(slider.left(60)), Log::escaped(band.left(60)),
                                   Log::escaped(named.join(QLatin1Char('|')).left(120)));

    ASSERT_NO_FATAL_FAILURE(saveThenOpenFromTheFileMenu(project));
    // The first preset's recall brings the plug-ins back between frames.
    MainThread::processUntil([&] { return pluginNames(*plugins).size() == named.size(); }, 10);
    Sliders* bankAgain = nullptr;
    AudioAnalysis* analysisAgain = nullptr;
    for (QKPlugin* plugin : plugins->pluginArray()) {
      if (auto* found = dynamic_cast<Sliders*>(plugin)) bankAgain = found;
      if (auto* found = dynamic_cast<AudioAnalysis*>(plugin)) analysisAgain = found;
    }
    ASSERT_TRUE(bankAgain && analysisAgain);
    const QString back =
        QStringLiteral("preset %1, page %2, slider %3, band %4, plug-ins %5")
            .arg(
                Log::escaped(presets->tableView()->model()->index(0, 0).data().toString().left(60)),
                Log::escaped(controller->pageController()->pages().front()->name().left(60)),
                Log::escaped(bankAgain->sliderArray().front()->sliderName().left(60)),
                Log::escaped(analysisAgain->waveView()->viewSlices().front()->freqText().left(60)),
                Log::escaped(pluginNames(*plugins).join(QLatin1Char('|')).left(120)));
    EXPECT_EQ(back.toStdString(), shown.toStdString());
  }
}

// Addresses pasted into a web layer's field and taken with Return, as a
// performer types one in, from a fixed seed: after File ▸ Save and File ▸
// Open the field shows the address it showed before the save, whether a
// page loaded it or it named none. The pages come from a loopback server.
TEST_F(TextRoads, AddressesPastedIntoAWebLayerComeBackAsShown) {
  LoopbackHttpServer server;
  server.answer(200, "<html><body>page</body></html>", "Content-Type: text/html\r\n");
  // Each address goes into a layer that has shown no page yet.
  QStringList sets;
  for (int n = 0; n < 8; ++n) sets << writeSet(QStringLiteral("Web-%1").arg(n), smallClipSet(1, 1));
  std::mt19937 random(20261216);
  for (int n = 0; n < 8; ++n) {
    const QString typed = generatedTypedAddress(random, server.url(QStringLiteral("/")));
    SCOPED_TRACE(
        QStringLiteral("address %1: %2").arg(n).arg(Log::escaped(typed.left(160))).toStdString());
    project = sets[n];
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    Compositor* compositor = controller->compositorObject();
    // The first preset's recall brings the layers back between frames.
    ASSERT_TRUE(
        MainThread::processUntil([&] { return !compositor->topLevelLayers().empty(); }, 10));
    const auto layer = compositor->topLevelLayers().front();
    layer->useSourceNamed(Layer::kWeb);
    auto* web = static_cast<WebSource*>(layer->sourceOfKind(VidSourceObject::kWebSource));
    ASSERT_NE(web, nullptr);
    QLineEdit* field = web->urlTextField();
    ASSERT_NE(field, nullptr);
    field->selectAll();
    paste(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(MainThread::processUntil([&] { return settledWebSource(*layer) != nullptr; },
                                         kPageEndSeconds))
        << "the page of " << Log::escaped(field->text().left(200)).toStdString()
        << " never ended loading";
    const QString shown = field->text();
    // An address typed with its scheme names the page typed.
    const QString base = server.url(QStringLiteral("/"));
    if (typed.startsWith(base)) {
      EXPECT_TRUE(shown.startsWith(base)) << Log::escaped(shown.left(200)).toStdString();
    }

    ASSERT_NO_FATAL_FAILURE(saveThenOpenFromTheFileMenu(project));
    QString back;
    EXPECT_TRUE(MainThread::processUntil(
        [&] {
          const auto& layers = compositor->topLevelLayers();
          WebSource* again = layers.empty() ? nullptr : settledWebSource(*layers.front());
          back = again ? again->urlTextField()->text() : QStringLiteral("(no web source)");
          return back == shown;
        },
        kPageEndSeconds))
        << Log::escaped(back.left(200)).toStdString()
        << "\nshown before the save: " << Log::escaped(shown.left(200)).toStdString();
  }
}

// Text pasted into the field of a composition's text input and taken with
// Return, from a fixed seed: after File ▸ Save and File ▸ Open the field
// shows the text it showed before the save.
TEST_F(TextRoads, TextPastedIntoACompositionsFieldComesBackAsShown) {
  project = writeSet(QStringLiteral("Caption"), smallClipSet(1, 1));
  const QString composition = writeCaptionComposition(root);
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  MediaBin* bin = showAMediaBin();
  ASSERT_NE(bin, nullptr);
  ASSERT_NO_FATAL_FAILURE(dropOnTheBin(bin, {QUrl::fromLocalFile(composition)}));
  std::mt19937 random(20261216);
  for (int n = 0; n < 8; ++n) {
    const QString pasted = generatedLine(random);
    SCOPED_TRACE(
        QStringLiteral("paste %1: %2").arg(n).arg(Log::escaped(pasted.left(160))).toStdString());
    std::shared_ptr<QKFile> file;
    ASSERT_TRUE(MainThread::processUntil(
        [&] {
          for (const auto& found : controller->pageController()->pages().front()->contents())
            if (found && found->fullPath() == composition) file = found;
          return file != nullptr;
        },
        10));
    Compositor* compositor = controller->compositorObject();
    // The first preset's recall brings the layers back between frames.
    ASSERT_TRUE(
        MainThread::processUntil([&] { return !compositor->topLevelLayers().empty(); }, 10));
    const auto layer = compositor->topLevelLayers().front();
    layer->triggerFile(file);
    ASSERT_TRUE(MainThread::processUntil([&] { return captionField(*layer) != nullptr; }, 10));
    QLineEdit* field = captionField(*layer);
    field->selectAll();
    paste(field, pasted);
    QTest::keyClick(field, Qt::Key_Return);
    const QString shown = field->text();

    ASSERT_NO_FATAL_FAILURE(saveThenOpenFromTheFileMenu(project));
    QString back;
    EXPECT_TRUE(MainThread::processUntil(
        [&] {
          const auto& layers = compositor->topLevelLayers();
          QLineEdit* again = layers.empty() ? nullptr : captionField(*layers.front());
          back = again ? again->text() : QStringLiteral("(no caption field)");
          return back == shown;
        },
        10))
        << Log::escaped(back.left(200)).toStdString()
        << "\nshown before the save: " << Log::escaped(shown.left(200)).toStdString();
  }
}
