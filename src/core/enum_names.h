#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace corvane {

// Enumerations are stored and sent by name, never by position. Each enumeration specialises
// EnumNames with its names in declaration order.
template <typename E>
struct EnumNames;

template <typename E>
QString enumName(E value)
{
    const std::string_view name = EnumNames<E>::names.at(static_cast<std::size_t>(value));
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

template <typename E>
std::optional<E> enumFromName(QStringView name)
{
    const auto &names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name == QLatin1StringView(names[i].data(), static_cast<qsizetype>(names[i].size())))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

} // namespace corvane
