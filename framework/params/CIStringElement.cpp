/*
 * Keeps a line edit's text in a copy that other threads can read and passes it on as a string
 * value. The end of an edit and a snapshot load both store the text and then fire the action,
 * while setStringValue by itself stores and shows the text silently. The getters lock the mutex
 * and read the copy, not the widget.
 */
#include "framework/params/CIStringElement.h"

#include "framework/params/QKElementBox.h"
#include "platform/foundation/StorableText.h"

std::shared_ptr<CIStringElement> CIStringElement::create(
    const QCElementFactories::Request& request) {
  auto element = create(rowFrame(Row::String, request.panelWidth), request.parent);
  element->setTitle(request.key);
  element->setKey(request.key);
  const auto text = request.description.constFind(QStringLiteral("defaultVal"));
  if (text != request.description.constEnd()) element->setStringValue(text->toString());
  return element;
}

std::shared_ptr<CIStringElement> CIStringElement::create(const QRectF& frame, QWidget* parent) {
  std::shared_ptr<CIStringElement> element(new CIStringElement(frame, parent));
  // Kept out of the constructor because weak_from_this needs a shared owner first.
  element->wire();
  return element;
}

CIStringElement::CIStringElement(const QRectF& frame, QWidget* parent)
    : field_(new QLineEdit(parent)) {
  field_->setGeometry(frame.toRect());
  field_->setFont(QKElementBox::titleFont());
}

void CIStringElement::wire() {
  std::weak_ptr<CIStringElement> self = weak_from_this();
  // The field is also the context object, so the connection ends with it.
  QObject::connect(field_, &QLineEdit::editingFinished, field_, [self] {
    if (auto element = self.lock()) element->editingFinished();
  });
}

// A typed or pasted text is taken as a set file can hold it, and shown so.
void CIStringElement::editingFinished() {
  if (!field_) return;
  const QString text = StorableText::cleaned(field_->text());
  // Written back only when cleaning changed something, as setText moves the cursor and clears the
  // undo history. It does not emit editingFinished, so this method is not entered again.
  if (text != field_->text()) field_->setText(text);
  {
    std::lock_guard lock(mutex_);
    text_ = text;
  }
  // Outside the lock: an action that reads value() would otherwise lock the same non-recursive
  // mutex twice.
  callbacks_.fireAction();
}

void CIStringElement::setStringValue(const QString& text) {
  {
    std::lock_guard lock(mutex_);
    text_ = text;
  }
  // The field is null once its widget has been destroyed; the stored text is still updated then.
  if (field_) field_->setText(text);
}

QString CIStringElement::stringValue() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void CIStringElement::setTitle(const QString& title) {
  std::lock_guard lock(mutex_);
  title_ = title;
}

QString CIStringElement::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

void CIStringElement::setKey(const QString& key) {
  std::lock_guard lock(mutex_);
  key_ = key;
}

QString CIStringElement::key() const {
  std::lock_guard lock(mutex_);
  return key_;
}

std::optional<composition::PortValue> CIStringElement::value() const {
  return composition::PortValue::string(stringValue());
}

QVariantMap CIStringElement::createSnapshot() const {
  // One lock covers the three fields, so they belong together. Calling the getters here would lock
  // again and hang.
  std::lock_guard lock(mutex_);
  QVariantMap snapshot{{QStringLiteral("stringValue"), text_}};
  if (!title_.isEmpty()) snapshot.insert(QStringLiteral("title"), title_);
  if (!key_.isEmpty()) snapshot.insert(QStringLiteral("key"), key_);
  return snapshot;
}

void CIStringElement::loadSnapshot(const QVariantMap& snapshot) {
  const auto text = snapshot.constFind(QStringLiteral("stringValue"));
  if (text != snapshot.constEnd()) setStringValue(text->toString());
  const auto title = snapshot.constFind(QStringLiteral("title"));
  if (title != snapshot.constEnd()) setTitle(title->toString());
  // Fires even when the snapshot holds no text. A "key" in it is not taken over.
  callbacks_.fireAction();
}
