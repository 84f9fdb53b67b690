// libFuzzer target for the synced settings parsers: the bytes are decoded as JSON and the value
// goes to every parser. A value a parser accepts must come back unchanged through its JSON form.
// Any crash, sanitizer report, exception other than a format error, or changed round trip is a
// finding.
#include "core/errors.h"
#include "identity/mail_light_sync.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void document(const corvane::Json &value)
{
    try {
        const auto parsed = corvane::MailLightSyncDocument::parse(value);
        require(corvane::MailLightSyncDocument::parse(parsed.toJson()) == parsed);
    } catch (const corvane::FormatError &) {
    }
}

void hint(const corvane::Json &value)
{
    try {
        const auto parsed = corvane::MailAccountDisplayHint::parse(value);
        require(corvane::MailAccountDisplayHint::parse(parsed.toJson()) == parsed);
    } catch (const corvane::FormatError &) {
    }
}

void snapshot(const corvane::Json &value)
{
    try {
        const auto parsed = corvane::MailLightSyncSnapshot::parse(value);
        require(corvane::MailLightSyncSnapshot::parse(parsed.toJson()) == parsed);
    } catch (const corvane::FormatError &) {
    }
}

// A delta's JSON form when it looks like one, else the value as its changes.
void delta(const corvane::Json &value)
{
    qint64 revision = 0;
    corvane::Json changes = value;
    if (value.is_object() && value.contains("changed_fields") && value.contains("revision")
        && value.at("revision").is_number_integer()) {
        revision = value.at("revision").get<qint64>();
        changes = value.at("changed_fields");
    }
    try {
        const corvane::MailLightSyncDelta parsed(revision, changes);
        const corvane::Json form = parsed.toJson();
        require(corvane::MailLightSyncDelta(form.at("revision").get<qint64>(), form.at("changed_fields")) == parsed);
    } catch (const corvane::FormatError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    corvane::Json value;
    try {
        value = corvane::Json::parse(data, data + size);
    } catch (const corvane::Json::exception &) {
        return 0;
    }
    document(value);
    hint(value);
    snapshot(value);
    delta(value);
    return 0;
}
