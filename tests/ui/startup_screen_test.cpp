#include "startup/startup_fixture.h"

#include "design/mail_fonts.h"
#include "design/mail_motion.h"
#include "l10n/mail_strings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace corvane::testing {
namespace {

QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

void visitItems(QQuickItem *item, const std::function<void(QQuickItem *)> &visit)
{
    visit(item);
    for (QQuickItem *child : item->childItems())
        visitItems(child, visit);
}

bool isShown(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() == 0)
            return false;
    }
    return true;
}

QRectF sceneRectOf(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The window's content as the entry point shows it, over the application of the start-up tests.
class StartupScreenTest : public StartupTest {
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

    void show()
    {
        view_ = std::make_unique<QQuickView>();
        view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        MailMotion::instance().followWindow(*view_);
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->resize(720, 520);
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

    // Every shown text whole, inside the window and clear of every other; returns how many.
    int checkTexts()
    {
        QList<QPair<QQuickItem *, QRectF>> texts;
        visitItems(root(), [&](QQuickItem *text) {
            if (!text->inherits("QQuickText") || !isShown(text) || text->property("text").toString().isEmpty())
                return;
            const std::string label = text->property("text").toString().toStdString();
            EXPECT_FALSE(text->property("truncated").toBool()) << label;
            EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5) << label;
            EXPECT_LE(text->property("contentHeight").toDouble(), text->height() + 0.5) << label;
            const QRectF rect = sceneRectOf(text);
            EXPECT_TRUE(QRectF(0, 0, view_->width(), view_->height()).contains(rect)) << label;
            texts.append({text, rect});
        });
        for (qsizetype i = 0; i < texts.size(); ++i) {
            for (qsizetype j = i + 1; j < texts.size(); ++j) {
                EXPECT_FALSE(texts[i].second.intersects(texts[j].second))
                    << texts[i].first->property("text").toString().toStdString() << " / "
                    << texts[j].first->property("text").toString().toStdString();
            }
        }
        return int(texts.size());
    }

    std::unique_ptr<QQuickView> view_;
};

TEST_F(StartupScreenTest, TheStartUpScreenInEveryStateThemeAndLanguage)
{
    const QString folder = QStringLiteral(CORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const char *const states[] = {"loading", "slow", "failed"};
    for (const char *state : states) {
        for (const bool dark : {false, true}) {
            for (const char *language : {"zh", "en", "ja"}) {
                SCOPED_TRACE(std::string(state) + (dark ? " dark " : " light ") + language);
                const QByteArray which(state);
                view_.reset();
                app_.reset();
                settle();
                displayStore_->gate.open();
                displayStore_ = std::make_shared<GatedKeyValueStore>(preferences_);
                displayStore_->gated = which != "failed";
                repositoryFails_ = which == "failed";
                setDarkDesktop(dark);
                makeApp();
                MailLanguageScope::instance().setLanguage(QString::fromUtf8(language));
                show();
                startup().firstFrameShown();
                if (which == "slow")
                    clock_.advance(std::chrono::seconds(10));
                if (which == "failed") {
                    ASSERT_TRUE(QTest::qWaitFor([&] { return startup().failed(); }, 5000));
                }
                settleFrames();
                ASSERT_EQ(startup().slow(), which == "slow");
                ASSERT_FALSE(startup().loaded());

                const QImage image = view_->grabWindow();
                const QString name = QStringLiteral("startup-%1-%2-%3.png")
                                         .arg(QString::fromUtf8(state), dark ? u"dark" : u"light",
                                              QString::fromUtf8(language));
                EXPECT_TRUE(image.save(folder + u'/' + name)) << name.toStdString();

                const MailPalette palette{dark};
                EXPECT_EQ(image.pixel(2, 2), palette.page().rgb());
                EXPECT_EQ(image.pixel(image.width() - 2, image.height() - 2), palette.page().rgb());
                EXPECT_EQ(item("startupMessage")->property("text").toString(), startup().message());
                EXPECT_EQ(item("startupTitle")->property("text").toString(),
                          mailText(QStringLiteral("栎川邮箱"), QString::fromUtf8(language)));
                EXPECT_EQ(isShown(item("startupProgress")), which != "failed");
                EXPECT_EQ(checkTexts(), 2);

                // Centred: the icon on the window's middle line, the content around its middle.
                const QRectF icon = sceneRectOf(item("startupIcon"));
                EXPECT_NEAR(icon.center().x(), view_->width() / 2.0, 1.0);
                EXPECT_NEAR(sceneRectOf(item("startupContent")).center().y(), view_->height() / 2.0, 1.0);
                // The icon is drawn in the accent colour.
                bool accent = false;
                for (int y = int(icon.top()); y < int(icon.bottom()) && !accent; ++y) {
                    for (int x = int(icon.left()); x < int(icon.right()) && !accent; ++x)
                        accent = qAbs(qRed(image.pixel(x, y)) - palette.accent().red()) < 12 &&
                                 qAbs(qBlue(image.pixel(x, y)) - palette.accent().blue()) < 12 &&
                                 qAbs(qGreen(image.pixel(x, y)) - palette.accent().green()) < 12;
                }
                EXPECT_TRUE(accent);
            }
        }
    }
}

TEST_F(StartupScreenTest, TheHomeScreenTakesOverWithTheAccountsInTheChosenThemeAndLanguage)
{
    const QString folder = QStringLiteral(CORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    connect(QStringLiteral("a@example.com"));
    connect(QStringLiteral("b@example.com"));
    wait(preferences_->writeString(QStringLiteral("mail.ui.theme"), QStringLiteral("dark")));
    wait(preferences_->writeString(QStringLiteral("mail.ui.language"), QStringLiteral("ja")));
    makeApp();
    show();
    EXPECT_TRUE(findItem(root(), QStringLiteral("startupScreen")));
    startup().firstFrameShown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return findItem(root(), QStringLiteral("homePage")) != nullptr; }, 5000));
    waitIdle();
    settleFrames();
    EXPECT_FALSE(findItem(root(), QStringLiteral("startupScreen")));
    EXPECT_EQ(item("homeTitle")->property("text").toString(),
              mailText(QStringLiteral("栎川邮箱 · 本地邮箱"), QStringLiteral("ja")));
    const QImage image = view_->grabWindow();
    EXPECT_TRUE(image.save(folder + QStringLiteral("/home-accounts-dark-ja.png")));
    EXPECT_EQ(image.pixel(2, 2), MailPalette{true}.page().rgb());
    EXPECT_EQ(app_->home()->accounts()->rowCount(), 2);
    EXPECT_GE(adapter_->calls.filter(QStringLiteral("listMailboxes:")).size(), 2)
        << "the home screen asks for a refresh once shown";
    EXPECT_GE(checkTexts(), 7);

    // A language chosen in the running app reaches the visible texts at once.
    MailLanguageScope::instance().changeLanguage(QStringLiteral("en"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return item("homeTitle")->property("text").toString() ==
                   mailText(QStringLiteral("栎川邮箱 · 本地邮箱"), QStringLiteral("en"));
        },
        5000));
    settleFrames();
    EXPECT_TRUE(view_->grabWindow().save(folder + QStringLiteral("/home-accounts-dark-en.png")));
    EXPECT_GE(checkTexts(), 7);
}

TEST_F(StartupScreenTest, SwitchingTheAppearanceFadesThePageIntoTheNewTheme)
{
    makeApp();
    show();
    startup().firstFrameShown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->loaded(); }, 5000));
    settleFrames();
    ASSERT_EQ(root()->property("color").value<QColor>(), MailPalette{false}.page());

    QElapsedTimer elapsed;
    elapsed.start();
    app_->setAppearance(QStringLiteral("dark"));
    QTest::qWait(40);
    const QColor early = root()->property("color").value<QColor>();
    // A busy machine may have let the whole transition pass already.
    if (elapsed.elapsed() < 150) {
        EXPECT_NE(early, MailPalette{true}.page()) << "the change is animated";
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return root()->property("color").value<QColor>() == MailPalette{true}.page(); }, 2000));
    settleFrames();
    EXPECT_EQ(view_->grabWindow().pixel(2, 2), MailPalette{true}.page().rgb());
}

TEST_F(StartupScreenTest, F11AndEscapeReachTheWindowChannelAndARefusalShowsTheSnackBar)
{
    QStringList calls;
    messenger_.setHandler(kWindowChannel, [&](const QString &method, const QVariant &) {
        calls.append(method);
        return MethodReply::error(QStringLiteral("window_unavailable"), QStringLiteral("Window mode change failed"));
    });
    makeApp();
    show();
    QTest::keyClick(view_.get(), Qt::Key_F11);
    QTest::keyClick(view_.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2; }, 5000));
    EXPECT_EQ(calls, QStringList({QStringLiteral("toggleFullscreen"), QStringLiteral("exitFullscreen")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item("snackBar")); }, 5000));
    EXPECT_EQ(item("snackText")->property("text").toString(),
              QStringLiteral("暂时无法切换窗口模式，请使用窗口标题栏。"));
    settleFrames();
    EXPECT_EQ(checkTexts(), 3);
    EXPECT_TRUE(view_->grabWindow().save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/startup-snackbar-light-zh.png")));
    clock_.advance(std::chrono::seconds(4));
    settle();
    EXPECT_FALSE(isShown(item("snackBar")));
}

} // namespace
} // namespace corvane::testing
