#pragma once

#include "startup/startup_fixture.h"
#include "ui/quick_scene.h"

#include "design/mail_fonts.h"
#include "design/mail_motion.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace corvane::testing {

// The window's content as the entry point shows it, over the application of the start-up tests.
class ScreenTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        registerMailFonts();
    }

    void TearDown() override
    {
        view_.reset();
        desktop_.apply(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0u);
        StartupTest::TearDown();
    }

    void show(QSize size = QSize(720, 520))
    {
        view_ = std::make_unique<QQuickView>();
        view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        MailMotion::instance().followWindow(*view_);
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->resize(size);
        view_->setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(app_.get())}});
        view_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/CorvaneMail/qml/Main.qml")));
        ASSERT_EQ(view_->status(), QQuickView::Ready);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        settleFrames();
    }

    void settleFrames()
    {
        for (int i = 0; i < 2; ++i) {
            bool swapped = false;
            const auto connection =
                QObject::connect(view_.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
            view_->update();
            EXPECT_TRUE(QTest::qWaitFor([&] { return swapped; }, 2000));
            QObject::disconnect(connection);
        }
        // The page colour has reached the theme's.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return root()->property("color").value<QColor>() == MailTheme::instance().page(); }, 2000));
        settle();
        view_->update();
        QTest::qWait(50);
    }

    QQuickItem *root() const { return view_->rootObject(); }
    QQuickItem *item(const char *name) const
    {
        QQuickItem *found = findItem(root(), QString::fromUtf8(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    void setDarkDesktop(bool dark)
    {
        desktop_.apply(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), dark ? 1u : 0u);
    }

    // Every shown text inside the window and clear of every other (see checkSceneTexts).
    int checkTexts() { return checkSceneTexts(root(), view_->size()); }

    std::unique_ptr<QQuickView> view_;
};

} // namespace corvane::testing
