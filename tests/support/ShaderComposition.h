#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// A splitter node `key` of `portClass`, holding `value` when one is given.
QVariantMap compositionSplitter(const QString& key, const QString& portClass,
                                const QVariant& value = {});
// A published port `key` on the node of that name's `nodePort` ("input" or
// "output").
QVariantMap publishedPort(const QString& key, const QString& nodePort);

// Writes a composition whose one GLSL shader is drawn over the whole target
// and reads one published input, `input`, through a splitter of
// `portClass` ("QCNumberPort", "QCColorPort", …) starting at `value`.
// Answers the path written (folder/name).
QString writeShaderComposition(const QString& folder, const QString& name,
                               const QString& fragmentSource, const QString& input,
                               const QString& portClass, const QVariant& value);
