#include "secret_service_vault.h"

#include <libsecret/secret.h>

#include <memory>

namespace corvane::host {

namespace {

const SecretSchema *credentialSchema()
{
    // Items are matched by attribute only, so one written by another tool with the same target
    // is seen too.
    static const SecretSchema schema = {
        "net.corvane.mail.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectRelease>;

struct HashTableRelease {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};

std::unique_ptr<GHashTable, HashTableRelease> targetAttributes(const std::string &target)
{
    std::unique_ptr<GHashTable, HashTableRelease> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char *>("target"), const_cast<char *>(target.c_str()));
    return attributes;
}

GObjectPtr<SecretService> connectService()
{
    GError *error = nullptr;
    GObjectPtr<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    g_clear_error(&error);
    return service;
}

// The default (persistent) collection, left empty when the service has none. False when the
// service refused to say.
bool findPersistentCollection(SecretService *service, GObjectPtr<SecretCollection> &collection)
{
    GError *error = nullptr;
    collection.reset(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                      nullptr, &error));
    const bool answered = error == nullptr;
    g_clear_error(&error);
    return answered;
}

// Deletes every item of the target, whatever its schema or collection and locked or not, except
// the one at `kept`. False when the service refused any of it.
bool removeItems(SecretService *service, GHashTable *attributes, const std::string &kept = {})
{
    GError *error = nullptr;
    GList *items = secret_service_search_sync(service, credentialSchema(), attributes, SECRET_SEARCH_ALL, nullptr,
                                              &error);
    bool removed = error == nullptr;
    g_clear_error(&error);
    for (GList *node = items; node && removed; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        if (g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)) == kept)
            continue;
        removed = secret_item_delete_sync(item, nullptr, &error);
        g_clear_error(&error);
    }
    g_list_free_full(items, g_object_unref);
    return removed;
}

} // namespace

StoredCredential SecretServiceVault::read(const std::string &target)
{
    StoredCredential result;
    result.status = StoredCredential::Status::unavailable;
    auto service = connectService();
    if (!service)
        return result;

    GObjectPtr<SecretCollection> persistent;
    if (!findPersistentCollection(service.get(), persistent))
        return result;
    const std::string persistentPath =
        persistent ? std::string(g_dbus_proxy_get_object_path(G_DBUS_PROXY(persistent.get()))) + "/" : std::string();

    auto attributes = targetAttributes(target);
    GError *error = nullptr;
    // No unlocking here: a locked store would need a prompt, and the host answers on the spot.
    GList *items = secret_service_search_sync(service.get(), credentialSchema(), attributes.get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                                                             SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &error);
    if (error) {
        g_clear_error(&error);
        g_list_free_full(items, g_object_unref);
        return result;
    }

    result.status = StoredCredential::Status::notFound;
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        const bool onDevice = !persistentPath.empty() && path.starts_with(persistentPath);
        if (result.status == StoredCredential::Status::found && !onDevice)
            continue;
        result.status = StoredCredential::Status::found;
        result.persistedOnDevice = onDevice;
        result.secret = SecretBytes();
        if (SecretValue *value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar *bytes = secret_value_get(value, &length);
            result.secret = SecretBytes(std::span<const char>(bytes, length));
            secret_value_unref(value);
        } else if (onDevice) {
            // The item is there but its secret cannot be had: the collection is locked.
            result.status = StoredCredential::Status::unavailable;
        }
        if (onDevice)
            break;
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

bool SecretServiceVault::write(const std::string &target, std::span<const char> secret)
{
    auto service = connectService();
    if (!service)
        return false;
    GObjectPtr<SecretCollection> persistent;
    if (!findPersistentCollection(service.get(), persistent) || !persistent)
        return false;
    auto attributes = targetAttributes(target);
    SecretValue *value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const std::string label = std::string(kCredentialUserName) + " " + target;
    GError *error = nullptr;
    GObjectPtr<SecretItem> stored(secret_item_create_sync(persistent.get(), credentialSchema(), attributes.get(),
                                                          label.c_str(), value, SECRET_ITEM_CREATE_REPLACE,
                                                          nullptr, &error));
    secret_value_unref(value);
    if (error || !stored) {
        g_clear_error(&error);
        return false;
    }

    // The store replaces only an item with exactly these attributes. Any other item of the target,
    // such as one of another schema or in another collection, could be read in place of this one;
    // it goes only now, so that a refused write leaves the old credential in place.
    return removeItems(service.get(), attributes.get(), g_dbus_proxy_get_object_path(G_DBUS_PROXY(stored.get())));
}

bool SecretServiceVault::remove(const std::string &target)
{
    auto service = connectService();
    if (!service)
        return false;
    // Nothing to delete is no error; an item that cannot be deleted, such as one in a locked
    // collection, is.
    return removeItems(service.get(), targetAttributes(target).get());
}

} // namespace corvane
