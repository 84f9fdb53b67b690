#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::testing {

// Points the app's configuration and home directories at a fresh directory for one test, so
// that nothing reads or writes the developer's own settings.
class AppConfigDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        savedHome_ = qgetenv("HOME");
        qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/config")).toUtf8());
        qputenv("HOME", dir_.path().toUtf8());
    }
    void TearDown() override
    {
        if (hadConfig_)
            qputenv("XDG_CONFIG_HOME", savedConfig_);
        else
            qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", savedHome_);
    }
    // The app's preferences file under that directory.
    static QString preferencesFile()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
               QStringLiteral("/preferences.json");
    }

    QTemporaryDir dir_;

private:
    bool hadConfig_ = false;
    QByteArray savedConfig_;
    QByteArray savedHome_;
};

} // namespace corvane::testing
