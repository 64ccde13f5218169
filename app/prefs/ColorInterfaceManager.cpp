/*
 * Builds the tabbed theme editor from the ThemeEntries control table and keeps it in step with the
 * live theme. Controls are registered in controls_ by name, and that name is what their signal
 * handlers carry. From theme to control the path is pushGroup, then pushControl, with signals
 * blocked; from control to theme it is itemUsed, which copies the group's dictionary, writes one
 * entry, stores the copy back and redraws. Selectors decide which entry both paths address. The
 * button and slider managers are null until the finder notifications posted by pushAllColorsToUI
 * are answered, and their groups are skipped until then.
 */
#include "app/prefs/ColorInterfaceManager.h"

#include "app/prefs/ColorThemeStore.h"
#include "app/prefs/ThemeColorWell.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/render/InterfaceColorScheme.h"
#include "platform/foundation/MutDictAdditions.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "framework/toolkit/ButtonManagerClient.h"
#include "framework/toolkit/SliderManagerClient.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

using ThemeEntries::Control;
using ThemeEntries::Group;
using ThemeEntries::Role;

namespace {

// One tab: the group whose controls it holds and the text on the tab.
struct PageInfo {
  Group group;
  const char* title;
};
// The tabs in display order. buildPage runs just for the groups listed here, so a group left out
// has no widgets in controls_ and pushControl passes over its entries.
const PageInfo kPages[] = {
    {Group::Buttons, "Buttons"},  {Group::Sliders, "Sliders"}, {Group::Windows, "Windows"},
    {Group::Tables, "Tables"},    {Group::Labels, "Labels"},   {Group::Levels, "Levels"},
    {Group::PopUps, "Pop-ups"},   {Group::Curves, "Curves"},   {Group::Effects, "Effects"},
    {Group::Plugins, "Plug-ins"},
};

// The order the groups are redrawn in after a revert.
const Group kRedrawOrder[] = {Group::Windows, Group::Tables, Group::Labels,  Group::Levels,
                              Group::PopUps,  Group::Curves, Group::Effects, Group::Plugins};
// The order a save gathers them in.
const Group kSaveOrder[] = {Group::Windows, Group::Tables, Group::Labels,  Group::Levels,
                            Group::PopUps,  Group::Curves, Group::Effects, Group::Plugins,
                            Group::Buttons, Group::Sliders};

// "buttonFontSize" → "Font Size": the control's name without its group
// prefix, words split.
QString labelFor(const QString& name) {
  // The first prefix that fits wins, and it fits only when a capital follows it, so a word that
  // merely begins with "sy" in lower case, such as "system", is left whole.
  static const QStringList prefixes{"button", "window", "slider", "table",  "titleBar",
                                    "text",   "lvl",    "popUp",  "bezier", "fx",
                                    "aa",     "mb",     "ss",     "sy"};
  QString rest = name;
  for (const QString& prefix : prefixes)
    if (name.startsWith(prefix) && name.size() > prefix.size() && name[prefix.size()].isUpper()) {
      // The title bar keeps its prefix in the label because it shares a page with other names:
      // "titleBarFont" becomes "TitleBarFont" here and "Title Bar Font" after the split, while
      // "windowFont" is cut to "Font".
      rest =
          (prefix == "titleBar" ? QStringLiteral("TitleBar") : QString()) + name.mid(prefix.size());
      break;
    }
  QString label;
  for (int i = 0; i < rest.size(); ++i) {
    // A space goes in only where a capital follows a character that is not one, so a run of
    // capitals stays together: "HLM" is not split into letters.
    if (i > 0 && rest[i].isUpper() && !rest[i - 1].isUpper()) label += ' ';
    label += rest[i];
  }
  return label;
}

// The name's ending alone marks a size control. addControl, fontFromFields and pushControl rely on
// it to tell the slider half of a font from its family field.
bool isSizeSlider(const QString& name) { return name.endsWith(QLatin1String("Size")); }
bool isFontName(const Control& c) {
  return (c.role == Role::Font || c.role == Role::PlainFont) && !isSizeSlider(c.name);
}

// QFont reports a pixel size of -1 when the font was set in points, so the point size is used
// instead, rounded: 11.5 points show as 12.
int fontSize(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF());
}

}  // namespace

// Creates the full editor and, beside it, the separate plain view. The pages are built before any
// theme is read, so the controls show their widget defaults until the delayed push fills them.
ColorInterfaceManager::ColorInterfaceManager(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Colors"));
  auto* layout = new QVBoxLayout(this);
  auto* themes = new QHBoxLayout;
  themePopUp_ = new QComboBox(this);
  altThemePopUp_ = new QComboBox(this);
  exportName_ = new QLineEdit(this);
  exportName_->setPlaceholderText(QStringLiteral("theme name"));
  themes->addWidget(new QLabel(QStringLiteral("Theme:"), this));
  themes->addWidget(themePopUp_);
  themes->addWidget(exportName_);
  auto* exportButton = new QPushButton(QStringLiteral("Export"), this);
  auto* rawButton = new QPushButton(QStringLiteral("Export Source"), this);
  themes->addWidget(exportButton);
  themes->addWidget(rawButton);
  layout->addLayout(themes);

  auto* tabs = new QTabWidget(this);
  for (const PageInfo& page : kPages) {
    auto* widget = new QWidget(tabs);
    buildPage(page.group, widget);
    tabs->addTab(widget, QLatin1String(page.title));
  }
  layout->addWidget(tabs, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  auto* revert = new QPushButton(QStringLiteral("Revert"), this);
  auto* save = new QPushButton(QStringLiteral("Save"), this);
  bottom->addWidget(revert);
  bottom->addWidget(save);
  layout->addLayout(bottom);

  // Created without a parent so that it can be placed elsewhere than this editor. The alternative
  // pop-up starts as a child of the editor and is moved over here, since it belongs to the plain
  // view's layout.
  userView_ = new QWidget;
  userView_->setObjectName(QStringLiteral("User Colors"));
  altThemePopUp_->setParent(userView_);
  auto* user = new QVBoxLayout(userView_);
  auto* userRow = new QHBoxLayout;
  userRow->addWidget(new QLabel(QStringLiteral("Theme:"), userView_));
  userRow->addWidget(altThemePopUp_);
  userRow->addStretch(1);
  user->addLayout(userRow);
  user->addWidget(new QLabel(
      QStringLiteral("Alt-click \"Colors\" to edit the theme's colours and fonts."), userView_));
  user->addStretch(1);

  // QComboBox::activated comes from the user's choice and not from a change made in code, so
  // refilling the pop-ups chooses no theme. Picking the entry already shown does emit it, which
  // applies that theme again.
  for (QComboBox* popUp : {themePopUp_, altThemePopUp_})
    connect(popUp, &QComboBox::activated, this,
            [this, popUp](int index) { chooseTheme(popUp->itemText(index)); });
  connect(save, &QPushButton::clicked, this, &ColorInterfaceManager::saveColors);
  connect(revert, &QPushButton::clicked, this, &ColorInterfaceManager::revertColors);
  connect(exportButton, &QPushButton::clicked, this, &ColorInterfaceManager::exportTheme);
  connect(rawButton, &QPushButton::clicked, this, &ColorInterfaceManager::rawExportTheme);

  // As the pane wakes: the controls are filled and the themes listed a
  // moment later, once every manager exists.
  QTimer::singleShot(2000, this, &ColorInterfaceManager::pushAllColorsToUI);
  // Both timers use this widget as their context object, so neither call is made if the pane is
  // destroyed within the two seconds.
  QTimer::singleShot(2000, this, &ColorInterfaceManager::populateThemePopUpButton);
}

// userView_ has no Qt parent to delete it. The QPointer turns null when its holder has already
// deleted the view, and deleting null does nothing.
ColorInterfaceManager::~ColorInterfaceManager() { delete userView_.data(); }

// --- Layout -------------------------------------------------------------------

void ColorInterfaceManager::buildPage(Group group, QWidget* page) {
  auto* form = new QFormLayout(page);
  form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  addSelectors(group, form);
  for (const Control& control : ThemeEntries::controls())
    if (control.group == group) addControl(control, form);
  addUseThese(group, form);
}

// Adds the controls that choose which style is shown. Their names must match those read by
// selectors() and listed in isSelector(): a name missing from the latter would be taken by
// itemUsed for a value control.
void ColorInterfaceManager::addSelectors(Group group, QFormLayout* form) {
  auto check = [&](const char* name, const char* title) {
    auto* box = new QCheckBox(QLatin1String(title), this);
    controls_.insert(QLatin1String(name), box);
    connect(box, &QCheckBox::toggled, this, [this, n = QString::fromLatin1(name)] { itemUsed(n); });
    form->addRow(box);
  };
  if (group == Group::Buttons) {
    buttonState_ = new QComboBox(this);
    buttonState_->addItems(
        {QStringLiteral("Off"), QStringLiteral("Transition"), QStringLiteral("On")});
    controls_.insert(QStringLiteral("buttonState"), buttonState_);
    // Connected after addItems on purpose: adding the first items moves the index from -1 to 0,
    // and that change should not run itemUsed while the page is still being built.
    connect(buttonState_, &QComboBox::currentIndexChanged, this,
            [this] { itemUsed(QStringLiteral("buttonState")); });
    form->addRow(QStringLiteral("State"), buttonState_);
    check("buttonSelected", "Selected");
    check("buttonSynced", "Synced");
    check("buttonHLM", "Hardware learn");
  } else if (group == Group::Sliders) {
    check("sliderSelected", "Selected");
    check("sliderSynced", "Synced");
    check("sliderHLM", "Hardware learn");
  } else if (group == Group::Windows) {
    check("windowLocked", "Locked");
  }
}

// Creates the buttons that copy the shown style onto another. Groups without such styles get no
// row at all.
void ColorInterfaceManager::addUseThese(Group group, QFormLayout* form) {
  QStringList names;
  if (group == Group::Buttons)
    names = {"buttonUseTheseStateOff", "buttonUseTheseStateTransition", "buttonUseTheseStateOn",
             "buttonUseTheseSelected", "buttonUseTheseSynced",          "buttonUseTheseHLM"};
  else if (group == Group::Sliders)
    names = {"sliderUseTheseSelected", "sliderUseTheseSynced", "sliderUseTheseHLM"};
  else if (group == Group::Windows)
    names = {"windowUseThese"};
  if (names.isEmpty()) return;
  auto* row = new QHBoxLayout;
  for (const QString& name : names) {
    // The 8 is the length of "UseThese", so what remains names the target.
    // "buttonUseTheseStateOff" leaves "StateOff" and reads "Use for Off", "sliderUseTheseHLM"
    // reads "Use for other HLM", and "windowUseThese" leaves nothing and reads "Use for the
    // other".
    QString title = name.mid(name.indexOf("UseThese") + 8);
    title = title.startsWith("State") ? QStringLiteral("Use for ") + title.mid(5)
            : title.isEmpty()         ? QStringLiteral("Use for the other")
                                      : QStringLiteral("Use for other ") + title;
    auto* button = new QPushButton(title, this);
    controls_.insert(name, button);
    connect(button, &QPushButton::clicked, this, [this, name] { useThese(name); });
    row->addWidget(button);
  }
  form->addRow(row);
}

// Picks the widget from the role and name: a slider for numbers and font sizes, a text field for
// font families, a colour well for the rest. pushControl and itemUsed later recognise the widget
// by its class, so a new kind of widget has to be handled in both.
void ColorInterfaceManager::addControl(const Control& control, QFormLayout* form) {
  const QString name = QLatin1String(control.name);
  QWidget* widget = nullptr;
  if (control.role == Role::Number || isSizeSlider(name)) {
    auto* slider = new QSlider(Qt::Horizontal, this);
    // Plain numbers run from 0 to 20 and font sizes from 6 to 48. The lower bound of 6 also keeps
    // fontFromFields from passing QFont a pixel size of zero, which it does not accept.
    slider->setRange(control.role == Role::Number ? 0 : 6, control.role == Role::Number ? 20 : 48);
    slider->setFixedWidth(140);
    auto* label = new QLabel(this);
    labels_.insert(name, label);
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slider);
    layout->addWidget(label);
    // Connected after setRange, which lifts a size slider from 0 to 6 and would otherwise report
    // that as an edit.
    connect(slider, &QSlider::valueChanged, this, [this, name] { itemUsed(name); });
    controls_.insert(name, slider);
    form->addRow(labelFor(name), row);
    return;
  }
  if (isFontName(control)) {
    auto* field = new QLineEdit(this);
    field->setFixedWidth(160);
    // editingFinished comes on Return or when the field loses focus, so a half-typed family name
    // is not looked up at each key.
    connect(field, &QLineEdit::editingFinished, this, [this, name] { itemUsed(name); });
    widget = field;
  } else {
    auto* well = new ThemeColorWell(this);
    well->setToolTip(labelFor(name));
    connect(well, &ThemeColorWell::colorChosen, this, [this, name] { itemUsed(name); });
    widget = well;
  }
  controls_.insert(name, widget);
  form->addRow(labelFor(name), widget);
}

// --- The theme's owners -----------------------------------------------------------

std::optional<QVariantMap> ColorInterfaceManager::groupDictionary(Group group) const {
  const QString key = ThemeEntries::groupKey(group);
  if (group == Group::Buttons) {
    if (!buttonManager_) return std::nullopt;
    return buttonManager_->appearanceDict();
  }
  if (group == Group::Sliders) {
    if (!sliderManager_) return std::nullopt;
    return sliderManager_->sliderColorDict();
  }
  const InterfaceColorScheme* scheme = InterfaceColorScheme::current();
  if (!scheme || !scheme->contains(key)) return std::nullopt;
  return scheme->dictionary(key);
}

// The counterpart of groupDictionary, replacing the group's whole dictionary. Callers therefore
// pass an edited full copy rather than just the changed entries. With no manager or scheme present
// the call does nothing.
void ColorInterfaceManager::storeGroup(Group group, const QVariantMap& dictionary) {
  if (group == Group::Buttons) {
    if (buttonManager_) buttonManager_->setAppearanceDict(dictionary);
  } else if (group == Group::Sliders) {
    if (sliderManager_) sliderManager_->setSliderColorDict(dictionary);
  } else if (InterfaceColorScheme* scheme = InterfaceColorScheme::current()) {
    scheme->setDictionary(ThemeEntries::groupKey(group), dictionary);
  }
}

void ColorInterfaceManager::redraw(Group group) {
  if (group == Group::Buttons) {
    if (buttonManager_) buttonManager_->colorsUpdated();
  } else if (group == Group::Sliders) {
    if (sliderManager_) sliderManager_->colorsUpdated();
  } else {
    NotificationCenter::defaultCenter().post(ThemeEntries::redrawNotification(group), nullptr);
  }
}

// Collects the groups under their group keys. One whose owner is not there yet, or whose
// dictionary is empty, is left out rather than stored as an empty map.
QVariantMap ColorInterfaceManager::liveTheme() const {
  QVariantMap theme;
  for (Group group : kSaveOrder)
    if (const auto dictionary = groupDictionary(group); dictionary && !dictionary->isEmpty())
      theme.insert(ThemeEntries::groupKey(group), *dictionary);
  return theme;
}

// --- Themes -------------------------------------------------------------------------

void ColorInterfaceManager::saveColors() { ColorThemeStore::save(liveTheme()); }

// Leaves everything as it is when no readable theme is stored. Otherwise it updates the owners
// first, then the drawing, and the controls last.
void ColorInterfaceManager::revertColors() {
  const std::optional<QVariantMap> stored = ColorThemeStore::stored();
  if (!stored) return;
  for (Group group : kSaveOrder) {
    const QVariant entry = stored->value(ThemeEntries::groupKey(group));
    // A group the stored theme lacks gives an invalid QVariant, so this one test skips both
    // missing entries and entries that are not dictionaries.
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    // Merged, as the application object merges: an entry the stored theme
    // lacks keeps its value.
    std::optional<QVariantMap> live = groupDictionary(group);
    if (!live) {
      // With no live dictionary there is nothing to merge into, so a scheme group takes the stored
      // one whole. Buttons and sliders are left out because without their manager there is nowhere
      // to put it.
      if (group != Group::Buttons && group != Group::Sliders) storeGroup(group, entry.toMap());
      continue;
    }
    MutDictAdditions::recursivelyAddThisDict(*live, entry.toMap());
    storeGroup(group, *live);
  }
  // Redrawing waits until all groups are stored, so nothing draws with a mix of old and new
  // groups. Buttons and sliders are not in kRedrawOrder and follow separately.
  for (Group group : kRedrawOrder) redraw(group);
  redraw(Group::Buttons);
  redraw(Group::Sliders);
  pushAllColorsToUI();
}

void ColorInterfaceManager::report(const QString& title, const QString& reason) {
  Log::line(QStringLiteral("\t\terr: %1: %2").arg(title, reason));
  Alert::show(title, reason, {QStringLiteral("OK")});
}

// A successful choose() has put the theme's file into the defaults, and revertColors then reads it
// from there, so the order matters. The name is also copied to the export field, so a following
// export goes to the same name. On an error neither the field nor the live theme changes.
void ColorInterfaceManager::chooseTheme(const QString& name) {
  if (const QString error = ColorThemeStore::choose(name); !error.isEmpty()) {
    report(QStringLiteral("couldn't use the theme"), error);
    return;
  }
  exportName_->setText(name);
  revertColors();
}

void ColorInterfaceManager::exportTheme() {
  exportUnderTypedName(&ColorThemeStore::exportTheme, QStringLiteral("couldn't export the theme"));
}

void ColorInterfaceManager::rawExportTheme() {
  exportUnderTypedName(&ColorThemeStore::rawExport,
                       QStringLiteral("couldn't export the theme's source"));
}

// Both exports: refused without a name, otherwise the edited colours saved
// and written under the typed name, a failure reported.
void ColorInterfaceManager::exportUnderTypedName(QString (*write)(const QString&),
                                                 const QString& failure) {
  const QString name = exportName_->text();
  if (name.isEmpty()) {
    Alert::show(QStringLiteral("didn't enter title"),
                QStringLiteral("you need to enter a destination file name before you can export"),
                {QStringLiteral("OK")});
    return;
  }
  // Both writers take the theme from the stored defaults and not from the live owners, so the
  // edits must be saved before write() runs.
  saveColors();
  if (const QString error = write(name); !error.isEmpty()) report(failure, error);
  // Lists the themes again so that a newly exported name appears in both pop-ups.
  populateThemePopUpButton();
}

void ColorInterfaceManager::populateThemePopUpButton() {
  const QStringList names = ColorThemeStore::themeNames();
  for (QComboBox* popUp : {themePopUp_, altThemePopUp_}) {
    // Clearing and refilling change the current index; the blocker keeps the pop-up from
    // announcing those changes and is lifted at the end of each pass.
    const QSignalBlocker quiet(popUp);
    popUp->clear();
    popUp->addItems(names);
  }
}

// --- Pushing the theme into the controls ------------------------------------------

void ColorInterfaceManager::pushAllColorsToUI() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.post(QString::fromLatin1(ButtonManagerClient::kFinderNotification),
              static_cast<ButtonManagerClient*>(this));
  center.post(QString::fromLatin1(SliderManagerClient::kFinderNotification),
              static_cast<SliderManagerClient*>(this));
  for (Group group : {Group::Buttons, Group::Windows, Group::Sliders, Group::Tables, Group::Labels,
                      Group::Levels, Group::PopUps, Group::Plugins, Group::Curves, Group::Effects})
    pushGroup(group);
}

// Refills one page from its live dictionary. It also serves a selector change, where the
// dictionary is the same but entryFor picks other entries from it.
void ColorInterfaceManager::pushGroup(Group group) {
  const std::optional<QVariantMap> dictionary = groupDictionary(group);
  if (!dictionary) return;
  for (const Control& control : ThemeEntries::controls())
    if (control.group == group) pushControl(control, *dictionary);
}

// Shows one entry, addressed through the current selectors. A control without a widget, or an
// entry the dictionary lacks, leaves the display as it was.
void ColorInterfaceManager::pushControl(const Control& control, const QVariantMap& group) {
  const QString name = QLatin1String(control.name);
  QWidget* widget = controls_.value(name);
  const std::optional<QVariant> value =
      ThemeEntries::read(group, ThemeEntries::entryFor(control, selectors()));
  if (!widget || !value) return;
  // Without the blocker, setting a slider would run itemUsed and write the shown value back. A
  // stored size of 60 shows as 48, the slider's maximum, and would then be overwritten with 48;
  // blocked, it stays 60 in the theme.
  const QSignalBlocker quiet(widget);
  if (auto* well = qobject_cast<ThemeColorWell*>(widget)) {
    well->setColor(value->value<QColor>());
  } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
    field->setText(value->value<QFont>().family());
  } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
    slider->setValue(control.role == Role::Number ? qRound(value->toDouble())
                                                  : fontSize(value->value<QFont>()));
    // The slider's own signal is blocked here, so its label has to be brought up to date by hand.
    showSizeLabel(name);
  }
}

// "%f" prints six decimals, so a slider at 12 reads "12.000000". A name with no slider or no label
// is ignored.
void ColorInterfaceManager::showSizeLabel(const QString& slider) {
  auto* widget = qobject_cast<QSlider*>(controls_.value(slider));
  if (QLabel* label = labels_.value(slider); widget && label)
    label->setText(QString::asprintf("%f", double(widget->value())));
}

// --- Editing --------------------------------------------------------------------------

ThemeEntries::Selectors ColorInterfaceManager::selectors() const {
  auto checked = [this](const char* name) {
    auto* box = qobject_cast<QCheckBox*>(controls_.value(QLatin1String(name)));
    return box && box->isChecked();
  };
  ThemeEntries::Selectors s;
  // The index follows the order of the items in addSelectors: 0 Off, 1 Transition, 2 On. useThese
  // maps its targets to the same numbers, so the two must change together.
  s.buttonState = buttonState_ ? buttonState_->currentIndex() : 0;
  s.buttonSelected = checked("buttonSelected");
  s.buttonSynced = checked("buttonSynced");
  s.buttonHLM = checked("buttonHLM");
  s.windowLocked = checked("windowLocked");
  s.sliderSelected = checked("sliderSelected");
  s.sliderSynced = checked("sliderSynced");
  s.sliderHLM = checked("sliderHLM");
  return s;
}

bool ColorInterfaceManager::isSelector(const QString& name) const {
  static const QStringList names{"buttonState",  "buttonSelected", "buttonSynced", "buttonHLM",
                                 "windowLocked", "sliderSelected", "sliderSynced", "sliderHLM"};
  return names.contains(name);
}

// Returns the first family field in table order, so any further one in the same group would not be
// consulted by fontFromFields.
QString ColorInterfaceManager::fontFieldFor(Group group) const {
  for (const Control& c : ThemeEntries::controls())
    if (c.group == group && isFontName(c)) return QLatin1String(c.name);
  return {};
}

QString ColorInterfaceManager::sizeSliderFor(Group group) const {
  for (const Control& c : ThemeEntries::controls())
    if (c.group == group && isSizeSlider(c.name)) return QLatin1String(c.name);
  return {};
}

// A font entry is edited by two controls, so either one builds the whole font from both: the
// family from the text field and the pixel size from the slider. It gives nothing when the group
// lacks one of them or the family is not installed, since QFont would otherwise quietly substitute
// another family.
std::optional<QFont> ColorInterfaceManager::fontFromFields(const Control& control) const {
  auto* field = qobject_cast<QLineEdit*>(controls_.value(fontFieldFor(control.group)));
  auto* size = qobject_cast<QSlider*>(controls_.value(sizeSliderFor(control.group)));
  if (!field || !size || !QFontDatabase::hasFamily(field->text())) return std::nullopt;
  QFont font(field->text());
  font.setPixelSize(size->value());
  return font;
}

void ColorInterfaceManager::itemUsed(const QString& name) {
  // A selector changes no theme entry. It only refills its own page, so that the controls show the
  // newly selected style.
  if (isSelector(name)) {
    if (name.startsWith("button")) pushGroup(Group::Buttons);
    if (name.startsWith("slider")) pushGroup(Group::Sliders);
    if (name.startsWith("window")) pushGroup(Group::Windows);
    return;
  }
  const Control* control = ThemeEntries::control(name);
  QWidget* widget = controls_.value(name);
  if (!control || !widget) return;
  std::optional<QVariantMap> dictionary = groupDictionary(control->group);
  if (!dictionary) return;
  // Resolved with the same selectors pushControl uses, so an edit lands on the entry the control
  // is showing.
  const ThemeEntries::Entry entry = ThemeEntries::entryFor(*control, selectors());

  QVariant value;
  if (auto* well = qobject_cast<ThemeColorWell*>(widget)) {
    value = well->color();
  } else if (control->role == Role::Number) {
    // The cast needs no null check because addControl gives each Number control a slider.
    value = double(qobject_cast<QSlider*>(widget)->value());
    showSizeLabel(name);
  } else {
    const std::optional<QFont> font = fontFromFields(*control);
    const bool sizeChange = isSizeSlider(name);
    const bool labelFollowsAnyway =
        control->group == Group::Buttons || control->group == Group::Sliders ||
        control->group == Group::PopUps || control->group == Group::Effects;
    // The label normally follows only when a usable font results. In these four groups it follows
    // the slider even while the typed family is unknown.
    if (sizeChange && (font || labelFollowsAnyway)) showSizeLabel(name);
    if (!font) {
      // With an unknown family nothing is written. The windows page is refilled from the theme,
      // which puts the stored family and size back, whereas other pages keep what was typed.
      if (control->group == Group::Windows) pushGroup(Group::Windows);
      return;
    }
    value = *font;
  }
  // The write went to the local copy, so returning here leaves the owner untouched and redraws
  // nothing.
  if (!ThemeEntries::write(*dictionary, entry, value)) return;
  storeGroup(control->group, *dictionary);
  redraw(control->group);
}

// Decodes the button's name into a target, lets ThemeEntries copy the shown style within a copy of
// the dictionary, and stores and redraws only if that reports a change.
void ColorInterfaceManager::useThese(const QString& name) {
  const ThemeEntries::Selectors s = selectors();
  auto levelOf = [&](const QString& n) {
    return n.endsWith("Selected") ? 0 : n.endsWith("Synced") ? 1 : n.endsWith("HLM") ? 2 : -1;
  };
  Group group = Group::Windows;
  std::optional<QVariantMap> dictionary;
  bool changed = false;
  // This longer prefix has to be tested before "buttonUseThese", which the state names also begin
  // with; there levelOf would give -1 and the button would do nothing.
  if (name.startsWith("buttonUseTheseState")) {
    group = Group::Buttons;
    // 19 is the length of "buttonUseTheseState", so "buttonUseTheseStateOn" leaves "On" and target
    // 2. An unknown ending gives -1 and is refused.
    const QString state = name.mid(19);
    const int target = state == "Off" ? 0 : state == "Transition" ? 1 : state == "On" ? 2 : -1;
    if (target < 0 || !(dictionary = groupDictionary(group))) return;
    changed = ThemeEntries::buttonStateUseThese(*dictionary, s, target);
  } else if (name.startsWith("buttonUseThese")) {
    group = Group::Buttons;
    if (levelOf(name) < 0 || !(dictionary = groupDictionary(group))) return;
    changed = ThemeEntries::buttonLevelUseThese(*dictionary, s, levelOf(name));
  } else if (name.startsWith("sliderUseThese")) {
    group = Group::Sliders;
    if (levelOf(name) < 0 || !(dictionary = groupDictionary(group))) return;
    changed = ThemeEntries::slidersUseThese(*dictionary, s, levelOf(name));
  } else if (name == "windowUseThese") {
    if (!(dictionary = groupDictionary(group))) return;
    changed = ThemeEntries::windowsUseThese(*dictionary, s);
  }
  // A name that matches no branch also ends here, with the dictionary still unset; past this line
  // it is known to hold a value.
  if (!changed) return;
  storeGroup(group, *dictionary);
  redraw(group);
}
