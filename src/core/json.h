#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane {

// Ordered JSON keeps key order and tells 3 from 3.0, which stored and sent documents rely on.
using Json = nlohmann::ordered_json;

inline std::string toUtf8String(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

inline QString fromUtf8String(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

Json toJsonArray(const QStringList &values);

// The elements of a JSON array of strings; anything else is a TypeError.
QStringList stringListFromJson(const Json &value);

// Parses compact JSON text; malformed text is a FormatError.
Json parseJson(const QString &text);

// Type-strict reads of one key of a JSON object: a missing key or a value of another JSON type
// is a TypeError naming the key.
QString jsonText(const Json &object, const char *key);
qint64 jsonInteger(const Json &object, const char *key);
// Missing and null read as nothing.
std::optional<bool> jsonOptionalBool(const Json &object, const char *key);

} // namespace corvane
