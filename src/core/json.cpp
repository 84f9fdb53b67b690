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
        throw FormatError(QStringLiteral("Malformed JSON text"));
    }
}

} // namespace corvane
