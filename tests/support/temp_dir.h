#pragma once

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::testing {

// A fresh directory per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

} // namespace corvane::testing
