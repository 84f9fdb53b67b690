#pragma once

#include "startup/startup_fixture.h"
#include "ui/quick_scene.h"

#include "design/mail_fonts.h"
#include "design/mail_motion.h"

#include <QDir>
#include <QImage>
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

    void click(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        QTest::mouseClick(view_.get(), Qt::LeftButton, {}, sceneRectOf(item).center().toPoint());
        settleFrames();
    }

    // The shown item called `name` inside the top page.
    QQuickItem *onTop(const char *name)
    {
        QQuickItem *stack = item("pageStack");
        QQuickItem *top = stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
        QQuickItem *found = top ? findItem(top, QString::fromUtf8(name)) : nullptr;
        EXPECT_TRUE(found) << name;
        return found;
    }

    QString topName()
    {
        QQuickItem *top = item("pageStack")->property("currentItem").value<QQuickItem *>();
        return top ? top->objectName() : QString();
    }

    void back() { click(onTop("pageBackButton")); }

    // Every page state in both themes and three languages, and once more at the largest text,
    // with no text cut or overlapping; the pictures are saved as the others are. With `scope`
    // (a dialog over the page), only the texts under it are checked.
    void checkEveryLook(const QString &state, int atLeast, QQuickItem *scope = nullptr)
    {
        const QString folder = QStringLiteral(CORVANE_SCREENSHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const double scale : {1.0, 1.6}) {
            MailTheme::instance().setTextScale(scale);
            for (const bool dark : {false, true}) {
                app_->setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                for (const char *language : {"zh", "en", "ja"}) {
                    SCOPED_TRACE((state + QString::fromLatin1(dark ? " dark " : " light ") + QString::fromLatin1(language) +
                                  QStringLiteral(" scale ") + QString::number(scale))
                                     .toStdString());
                    MailLanguageScope::instance().setLanguage(QString::fromLatin1(language));
                    settleFrames();
                    EXPECT_GE(scope ? checkSceneTexts(scope, view_->size()) : checkTexts(), atLeast);
                    const QImage image = view_->grabWindow();
                    const QString name = QStringLiteral("%1-%2-%3%4.png")
                                             .arg(state, dark ? u"dark" : u"light", QString::fromLatin1(language),
                                                  scale > 1 ? QStringLiteral("-scale160") : QString());
                    EXPECT_TRUE(image.save(folder + u'/' + name)) << name.toStdString();
                    if (!scope) {
                        EXPECT_EQ(image.pixel(3, image.height() - 3), MailPalette{dark}.page().rgb());
                    }
                }
            }
        }
        MailTheme::instance().setTextScale(1.0);
        app_->setAppearance(QStringLiteral("light"));
        MailLanguageScope::instance().setLanguage(QStringLiteral("zh"));
        settleFrames();
    }

    std::unique_ptr<QQuickView> view_;
};

} // namespace corvane::testing
