#pragma once

#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <QVariantMap>

#include <functional>
#include <optional>

// The "width" and "height" fields of a source's panel (whole numbers, 640 ×
// 480 until changed) and how a layer snapshot keeps them: "widthTextField"
// and "heightTextField". Main thread.
class SourceSizeFields {
 public:
  // Where each label and field stands on the panel.
  struct Frames {
    QRect widthLabel;
    QRect width;
    QRect heightLabel;
    QRect height;
  };

  // A stored whole number: any integer type or a double (a file read gives
  // qint64 or double); none for anything else.
  static std::optional<int> storedInt(const QVariant& value) {
    const int type = value.typeId();
    if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::Double &&
        type != QMetaType::UInt && type != QMetaType::ULongLong)
      return std::nullopt;
    return value.toInt();
  }

  void build(QWidget* panel, const Frames& frames) {
    width_ = field(panel, QStringLiteral("width"), QStringLiteral("640"), frames.widthLabel,
                   frames.width);
    height_ = field(panel, QStringLiteral("height"), QStringLiteral("480"), frames.heightLabel,
                    frames.height);
  }

  QLineEdit* width() const { return width_; }
  QLineEdit* height() const { return height_; }

  void writeTo(QVariantMap& snapshot) const {
    snapshot.insert(kWidthKey, width_ ? width_->text().toInt() : 0);
    snapshot.insert(kHeightKey, height_ ? height_->text().toInt() : 0);
  }
  using Typed = std::function<void(QLineEdit*)>;

  // Each field given a number shows it; `typed` (if any) then runs for that
  // field, as if the number had been typed. True when a field showed
  // another number before.
  bool take(std::optional<int> width, std::optional<int> height,
            const Typed& typed = nullptr) const {
    bool changed = false;
    for (const auto& [number, field] : {std::pair{width, width_}, std::pair{height, height_}}) {
      if (!number || !field) continue;
      changed |= field->text().toInt() != *number;
      field->setText(QString::number(*number));
      if (typed) typed(field);
    }
    return changed;
  }
  void readFrom(const QVariantMap& snapshot, const Typed& typed = nullptr) const {
    take(storedInt(snapshot.value(kWidthKey)), storedInt(snapshot.value(kHeightKey)), typed);
  }

 private:
  static inline const QString kWidthKey = QStringLiteral("widthTextField");
  static inline const QString kHeightKey = QStringLiteral("heightTextField");

  static QLineEdit* field(QWidget* panel, const QString& name, const QString& start,
                          const QRect& labelFrame, const QRect& fieldFrame) {
    auto* label = new QLabel(name, panel);
    label->setGeometry(labelFrame);
    auto* field = new QLineEdit(start, panel);
    field->setValidator(new QIntValidator(0, 1 << 16, field));
    field->setGeometry(fieldFrame);
    return field;
  }

  QPointer<QLineEdit> width_;
  QPointer<QLineEdit> height_;
};
