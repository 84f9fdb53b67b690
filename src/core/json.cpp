/*
 * Converts between Qt text and JSON and reads single fields strictly. The required reads get their
 * value through field(), which refuses a missing key, and then check its type before converting,
 * so a bad document surfaces as a TypeError and not as an exception of the JSON library.
 */
#include "core/json.h"

#include "core/errors.h"

namespace corvane {

Json toJsonArray(const QStringList &values)
{
    Json array = Json::array();
    for (const QString &value : values)
        array.push_back(toUtf8String(value));
    return array;
}

QStringList stringListFromJson(const Json &value)
{
    if (!value.is_array())
        throw TypeError(QStringLiteral("Expected a JSON array of text"));
    QStringList list;
    list.reserve(static_cast<qsizetype>(value.size()));
    for (const Json &element : value) {
        if (!element.is_string())
            throw TypeError(QStringLiteral("Expected a JSON array of text"));
        list.append(fromUtf8String(element.get_ref<const std::string &>()));
    }
    return list;
}

Json parseJson(const QString &text)
{
    try {
        return Json::parse(toUtf8String(text));
    } catch (const Json::exception &) {
        // Replaces the library's exception, whose text can quote the input, with a fixed message.
        throw FormatError(QStringLiteral("Malformed JSON text"));
    }
}

namespace {
const Json &field(const Json &object, const char *key)
{
    // On a value that is not an object, or without the key, at() would throw the library's own
    // exception.
    if (!object.is_object() || !object.contains(key))
        throw TypeError(QStringLiteral("Missing field %1").arg(QLatin1String(key)));
    return object.at(key);
}

[[noreturn]] void wrongType(const char *key)
{
    throw TypeError(QStringLiteral("Field %1 has the wrong type").arg(QLatin1String(key)));
}
} // namespace

QString jsonText(const Json &object, const char *key)
{
    const Json &value = field(object, key);
    if (!value.is_string())
        wrongType(key);
    return fromUtf8String(value.get<std::string>());
}

qint64 jsonInteger(const Json &object, const char *key)
{
    const Json &value = field(object, key);
    // Accepts 3 but refuses 3.0, which is held as a floating-point number, and also "3" and true.
    if (!value.is_number_integer())
        wrongType(key);
    return value.get<qint64>();
}

std::optional<bool> jsonOptionalBool(const Json &object, const char *key)
{
    // A value that is not an object also reads as nothing here, unlike in the required reads.
    if (!object.is_object() || !object.contains(key) || object.at(key).is_null())
        return std::nullopt;
    const Json &value = object.at(key);
    if (!value.is_boolean())
        wrongType(key);
    return value.get<bool>();
}

} // namespace corvane
