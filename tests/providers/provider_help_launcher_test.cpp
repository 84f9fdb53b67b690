/*
 * Checks that ProviderHelpLauncher passes on only addresses that match the provider table
 * character for character. The launch function is replaced by lambdas that count or record calls,
 * so no browser starts. An address outside the table throws, while a missing system browser merely
 * gives false.
 */
#include "core/errors.h"
#include "providers/mail_provider_registry.h"
#include "web/provider_help_launcher.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Looked up during static initialisation, so the registry must already work then, and the qq entry
// must have a help address.
const QString kQqHelp = *MailProviderRegistry::byId(QStringLiteral("qq"))->helpUrl;

TEST(ProviderHelpLauncherTest, OnlyTheTablesExactHttpsAddresses)
{
    for (const auto &provider : MailProviderRegistry::providers())
        if (provider.helpUrl)
            EXPECT_TRUE(ProviderHelpLauncher::allowed(*provider.helpUrl)) << provider.id.toStdString();
    QString http = kQqHelp;
    http.replace(0, 5, QStringLiteral("http"));
    // Several of these would open the same page, such as the one with an upper-case scheme. They
    // are still refused, because text is compared, not the meaning of the URL.
    for (const QString &address : {kQqHelp + QStringLiteral("?from=mail"), kQqHelp + QStringLiteral("#top"), http,
                                   kQqHelp.toUpper(), QStringLiteral("HTTPS") + kQqHelp.mid(5), kQqHelp + u'/',
                                   QStringLiteral(" ") + kQqHelp, QString(), QStringLiteral("https://example.com/")}) {
        EXPECT_FALSE(ProviderHelpLauncher::allowed(address)) << address.toStdString();
        int launched = 0;
        const ProviderHelpLauncher launcher([&](const QUrl &) { return ++launched > 0; });
        try {
            // The browser is reported as available, so only the address can cause the refusal.
            launcher.open(address, true);
            ADD_FAILURE() << "opened " << address.toStdString();
        } catch (const FormatError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Invalid provider help"));
        }
        EXPECT_EQ(launched, 0);
    }
}

TEST(ProviderHelpLauncherTest, WithoutTheSystemBrowserNothingOpens)
{
    int launched = 0;
    const ProviderHelpLauncher launcher([&](const QUrl &) { return ++launched > 0; });
    EXPECT_FALSE(launcher.open(kQqHelp, false));
    EXPECT_EQ(launched, 0);
}

TEST(ProviderHelpLauncherTest, TheSystemBrowserGivesItsAnswer)
{
    // The launch function's result must come back unchanged, a failure included.
    for (const bool answer : {true, false}) {
        QList<QUrl> opened;
        const ProviderHelpLauncher launcher([&](const QUrl &url) {
            opened << url;
            return answer;
        });
        EXPECT_EQ(launcher.open(kQqHelp, true), answer);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first().toString(QUrl::FullyEncoded), kQqHelp);
    }
}

} // namespace
