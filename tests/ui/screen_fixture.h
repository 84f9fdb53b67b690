#pragma once

#include "startup/startup_fixture.h"
#include "ui/quick_scene.h"

#include "design/mail_fonts.h"
#include "design/mail_motion.h"
#include "ui/mail_message_list_model.h"
#include "ui/mail_shell_model.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace corvane::testing {

// A message of the scripted inbox, sent `minute` minutes into the test's day.
inline Message screenMessage(const QString &id, qint64 minute, const QString &sender, const QString &subject,
                             bool read = false, bool starred = false)
{
    return Message{id, QString(), id, subject, QDateTime::fromMSecsSinceEpoch((1'700'000'000 + minute * 60) * 1000, Qt::UTC),
                   read, starred, sender, {QStringLiteral("me@example.com")}};
}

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

    // The window at `size`, the shell shown and its first refresh done, listing `messages` messages.
    void showShell(QSize size, int messages)
    {
        makeApp();
        show(size);
        startup().firstFrameShown();
        ASSERT_TRUE(QTest::qWaitFor([&] { return findItem(root(), QStringLiteral("mailShell")) != nullptr; }, patience));
        waitIdle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell().messages()->count() == messages; }, patience));
        settleFrames();
    }

    MailShellModel &shell() { return *app_->shell(); }

    void settleFrames()
    {
        for (int i = 0; i < 2; ++i) {
            bool swapped = false;
            const auto connection =
                QObject::connect(view_.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
            view_->update();
            EXPECT_TRUE(QTest::qWaitFor([&] { return swapped; }, patience));
            QObject::disconnect(connection);
        }
        // The page colour has reached the theme's.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return root()->property("color").value<QColor>() == MailTheme::instance().page(); }, patience));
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

    // The first shown item of that name: pages keep hidden delegates of other sections.
    QQuickItem *shown(const char *name)
    {
        QQuickItem *found = nullptr;
        visitItems(root(), [&](QQuickItem *candidate) {
            if (!found && candidate->objectName() == QLatin1String(name) && isShown(candidate))
                found = candidate;
        });
        EXPECT_TRUE(found) << name;
        return found;
    }
    QString text(const char *name)
    {
        QQuickItem *found = shown(name);
        return found ? found->property("text").toString() : QString();
    }

    // The list row showing `subject`.
    QQuickItem *rowWithSubject(const QString &subject)
    {
        QQuickItem *found = nullptr;
        visitItems(root(), [&](QQuickItem *candidate) {
            if (!found && candidate->objectName() == u"rowSubject" && candidate->property("text").toString() == subject)
                found = candidate;
        });
        return found;
    }

    // Every page state in both themes and three languages, and once more at the largest text,
    // with no text cut or overlapping. With `scope` (a dialog over the page), only the texts
    // under it are checked and the page colour is not, since the dialog covers it.
    void checkEveryLook(const QString &state, int atLeast, QQuickItem *scope = nullptr)
    {
        for (const double scale : {1.0, 1.6}) {
            MailTheme::instance().setTextScale(scale);
            shootEveryThemeAndLanguage(state, atLeast, scope, !scope, scale > 1 ? QStringLiteral("-scale160") : QString());
        }
        MailTheme::instance().setTextScale(1.0);
        settleFrames();
    }

    // Screenshots of what the window shows, in both themes and three languages, saved as
    // `<picture>-<theme>-<language><suffix>.png`. Inside `part` (the whole window when none; a
    // sheet's panel, say, when the rest lies under a scrim) at least `texts` texts are shown,
    // none overflowing or overlapping; with `probePage`, the bottom edge of `part` has the
    // theme's page colour.
    void shootEveryThemeAndLanguage(const QString &picture, int texts, QQuickItem *part = nullptr, bool probePage = true,
                                    const QString &suffix = {})
    {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(CORVANE_SCREENSHOT_DIR)));
        for (const bool dark : {false, true}) {
            app_->setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            for (const char *language : {"zh", "en", "ja"}) {
                SCOPED_TRACE(picture.toStdString() + (dark ? " dark " : " light ") + language + suffix.toStdString());
                MailLanguageScope::instance().setLanguage(QString::fromLatin1(language));
                settleFrames();
                EXPECT_GE(checkSceneTexts(part ? part : root(), view_->size()), texts);
                const QImage image = view_->grabWindow();
                const QString name = QStringLiteral("%1-%2-%3%4.png")
                                         .arg(picture, dark ? u"dark" : u"light", QString::fromLatin1(language), suffix);
                EXPECT_TRUE(image.save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/") + name)) << name.toStdString();
                if (probePage) {
                    const QPoint probe = part ? QPoint(int(sceneRectOf(part).center().x()), int(sceneRectOf(part).bottom()) - 3)
                                              : QPoint(3, image.height() - 3);
                    EXPECT_EQ(image.pixel(probe), MailPalette{dark}.page().rgb());
                }
            }
        }
        app_->setAppearance(QStringLiteral("light"));
        MailLanguageScope::instance().setLanguage(QStringLiteral("zh"));
        settleFrames();
    }

    std::unique_ptr<QQuickView> view_;
};

} // namespace corvane::testing
