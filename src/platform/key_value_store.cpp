#include "platform/key_value_store.h"

#include "core/json.h"
#include "core/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace corvane {

namespace {

const QString kAppFileName = QStringLiteral("preferences.json");

// JSON has no NaN or infinities; such doubles are kept as a tagged object so that they still
// read back as doubles.
constexpr const char *kSpecialDouble = "double";

Json encode(const KeyValue &value)
{
    if (const bool *flag = std::get_if<bool>(&value))
        return *flag;
    if (const QString *text = std::get_if<QString>(&value))
        return toUtf8String(*text);
    const double number = std::get<double>(value);
    if (std::isnan(number))
        return Json{{kSpecialDouble, "NaN"}};
    if (std::isinf(number))
        return Json{{kSpecialDouble, number > 0 ? "Infinity" : "-Infinity"}};
    return number;
}

// Nothing for a shape this store never writes.
std::optional<KeyValue> decode(const Json &value)
{
    if (value.is_boolean())
        return KeyValue(value.get<bool>());
    if (value.is_string())
        return KeyValue(fromUtf8String(value.get_ref<const std::string &>()));
    if (value.is_number())
        return KeyValue(value.get<double>());
    if (value.is_object() && value.size() == 1 && value.contains(kSpecialDouble)) {
        const Json &name = value.at(kSpecialDouble);
        if (name == "NaN")
            return KeyValue(std::numeric_limits<double>::quiet_NaN());
        if (name == "Infinity")
            return KeyValue(std::numeric_limits<double>::infinity());
        if (name == "-Infinity")
            return KeyValue(-std::numeric_limits<double>::infinity());
    }
    return std::nullopt;
}

[[noreturn]] void unavailable()
{
    throw KeyValueStoreError(QStringLiteral("Preferences store unavailable"));
}

// The file's entries; anything that is not an object of known values makes the store
// unavailable rather than risk overwriting settings it cannot read.
Json readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        unavailable();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        unavailable();
    Json values;
    try {
        values = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception &) {
        unavailable();
    }
    if (!values.is_object())
        unavailable();
    for (const auto &entry : values.items()) {
        if (!decode(entry.value()))
            unavailable();
    }
    return values;
}

bool writeFile(const QString &path, const Json &values)
{
    const std::string text = values.dump(2) + '\n';
    QSaveFile file(path);
    // Settings may name accounts and servers: the file is the user's alone, also when an older
    // version made it readable to others.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnlyFile))
        return false;
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// One instance per file, so two holders never overwrite each other's changes.
QHash<QString, std::weak_ptr<KeyValueStore>> &instances()
{
    static QHash<QString, std::weak_ptr<KeyValueStore>> open;
    return open;
}

template <typename T>
std::optional<T> typed(const std::optional<KeyValue> &value)
{
    if (!value)
        return std::nullopt;
    if (const T *held = std::get_if<T>(&*value))
        return *held;
    throw TypeError(QStringLiteral("Stored preference has another type"));
}

} // namespace

QCoro::Task<std::optional<QString>> KeyValueStore::readString(QString key)
{
    auto reading = read(std::move(key));
    const std::optional<KeyValue> value = co_await std::move(reading);
    co_return typed<QString>(value);
}

QCoro::Task<std::optional<bool>> KeyValueStore::readBool(QString key)
{
    auto reading = read(std::move(key));
    const std::optional<KeyValue> value = co_await std::move(reading);
    co_return typed<bool>(value);
}

QCoro::Task<std::optional<double>> KeyValueStore::readDouble(QString key)
{
    auto reading = read(std::move(key));
    const std::optional<KeyValue> value = co_await std::move(reading);
    co_return typed<double>(value);
}

QCoro::Task<void> KeyValueStore::writeString(QString key, QString value)
{
    auto writing = write(std::move(key), KeyValue(std::move(value)));
    co_await std::move(writing);
}

QCoro::Task<void> KeyValueStore::writeBool(QString key, bool value)
{
    auto writing = write(std::move(key), KeyValue(value));
    co_await std::move(writing);
}

QCoro::Task<void> KeyValueStore::writeDouble(QString key, double value)
{
    auto writing = write(std::move(key), KeyValue(value));
    co_await std::move(writing);
}

struct FileKeyValueStore::Private {
    QString path;
    Json values;

    // Replaces the file, and only then the entries in memory.
    void commit(Json next)
    {
        if (!writeFile(path, next))
            throw KeyValueStoreError(QStringLiteral("Preferences not written"));
        values = std::move(next);
    }
};

FileKeyValueStore::FileKeyValueStore(std::unique_ptr<Private> d) : d_(std::move(d)) {}

FileKeyValueStore::~FileKeyValueStore() = default;

std::shared_ptr<KeyValueStore> FileKeyValueStore::openAppStore()
{
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (directory.isEmpty())
        unavailable();
    return open(QDir(directory).filePath(kAppFileName));
}

std::shared_ptr<KeyValueStore> FileKeyValueStore::open(const QString &filePath)
{
    const QString path = QFileInfo(filePath).absoluteFilePath();
    if (std::shared_ptr<KeyValueStore> live = instances().value(path).lock())
        return live;

    auto d = std::make_unique<Private>();
    d->path = path;
    if (QFileInfo::exists(path)) {
        makePrivateDirectory(QFileInfo(path).absolutePath());
        restrictToOwner(path);
        d->values = readFile(path);
    } else {
        // Creating the file now tells at once whether settings can be kept at all.
        d->values = Json::object();
        if (!makePrivateDirectory(QFileInfo(path).absolutePath()) || !writeFile(path, d->values))
            unavailable();
    }
    std::shared_ptr<KeyValueStore> store(new FileKeyValueStore(std::move(d)));
    instances().insert(path, store);
    return store;
}

QCoro::Task<std::optional<KeyValue>> FileKeyValueStore::read(QString key)
{
    const std::string name = toUtf8String(key);
    const auto found = d_->values.find(name);
    if (found == d_->values.end())
        co_return std::nullopt;
    co_return decode(*found);
}

QCoro::Task<void> FileKeyValueStore::write(QString key, KeyValue value)
{
    const std::string name = toUtf8String(key);
    Json encoded = encode(value);
    // Callers store their state after every notification; rewriting the whole file for a value
    // it already holds would only wear the disk. Compared as text, so that -0.0 and 0.0 differ.
    if (const auto found = d_->values.find(name); found != d_->values.end() && found->dump() == encoded.dump())
        co_return;
    Json next = d_->values;
    next[name] = std::move(encoded);
    d_->commit(std::move(next));
}

QCoro::Task<void> FileKeyValueStore::remove(QString key)
{
    const std::string name = toUtf8String(key);
    if (!d_->values.contains(name))
        co_return;
    Json next = d_->values;
    next.erase(name);
    d_->commit(std::move(next));
}

} // namespace corvane
