// The mail shell in a real window, under Xvfb with OpenGL (llvmpipe): the unified inbox of five
// accounts of 100 cached messages each, scrolled from top to bottom at a steady speed (frame
// times), a click on a row whose 200 KB body is cached until the frame that shows the text, and
// that body scrolled from top to bottom.
// Prints each figure with its target.
//
// The repository runs over the tests' scripted provider, so that only the shell's work is timed;
// every body is cached before the window opens. The program runs itself again inside a private
// desktop session for its Xvfb screen. Frames are drawn without waiting for the display's
// refresh, so a frame's time is the work it took: from the step that moved the list (or the
// click) to the frame that was swapped.

#include "design/mail_fonts.h"
#include "design/mail_motion.h"
#include "ui/mail_message_list_model.h"
#include "ui/mail_shell_model.h"

#include "support/figures.h"
#include "support/mail_corpus.h"
#include "support/scripted_repository.h"
#include "support/stopwatch.h"
#include "support/wait.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace corvane;
using namespace corvane::bench;
using namespace corvane::testing;

namespace {

constexpr int kAccounts = 5;
constexpr int kPerAccount = 100;
constexpr int kBodyBytes = 2'000;
constexpr int kLargeBodyBytes = 200 * 1024;
// The newest message of each account carries a large body, so those rows are on screen at the
// top; every account holds the same messages, so their bodies are the same text.
constexpr int kLargePerAccount = 1;
constexpr int kLargeBodies = kAccounts * kLargePerAccount;
constexpr int kClicks = 30;
constexpr int kScrollPasses = 3;
// 1,500 pixels a second at 60 frames a second: a brisk, even scroll.
constexpr double kStepPixels = 25;

const char *const kSessionVariable = "CORVANE_BENCH_IN_SESSION";

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

QString messageId(int index) { return QStringLiteral("m") + QString::number(index); }

// Runs the event loop until the window has swapped the next frame that `accept` agrees with;
// returns the milliseconds since `watch` started, or -1 after ten seconds.
double untilFrame(QQuickView &view, const Stopwatch &watch, const std::function<bool()> &accept = [] { return true; })
{
    double shownAt = -1;
    QEventLoop loop;
    const auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, [&] {
        if (!accept())
            return;
        shownAt = watch.elapsedMs();
        loop.quit();
    });
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    view.update();
    loop.exec();
    QObject::disconnect(connection);
    return shownAt;
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A press and a release of the left button at `at`, as the window system delivers them.
void clickAt(QQuickView &view, QPointF at)
{
    const QPointF global = view.mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &release);
}

QQuickItem *named(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = named(child, name))
            return found;
    }
    return nullptr;
}

// The list row of the message `id`, if it is made.
QQuickItem *rowOf(QQuickItem *from, const QString &id)
{
    if (from->objectName().startsWith(u"messageRow_") && from->property("messageId").toString() == id && from->isVisible())
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = rowOf(child, id))
            return found;
    }
    return nullptr;
}

// Whether the detail pane shows the start of `body` in its first block of text, laid out.
bool showsBodyStart(QQuickItem *from, const QString &body)
{
    if (from->objectName() == u"detailBody" && from->property("index").toInt() == 0 && from->isVisible()) {
        const QString text = from->property("text").toString();
        return !text.isEmpty() && body.startsWith(text) && from->property("lineCount").toInt() > 1;
    }
    for (QQuickItem *child : from->childItems()) {
        if (showsBodyStart(child, body))
            return true;
    }
    return false;
}

int runInSession(int argc, char **argv)
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
    registerMailFonts();
    ScriptedRepository mail;
    LocalMailRepository &repository = mail.repository;

    // Realistic subjects, senders and bodies; newer messages have higher numbers. Connecting an
    // account refreshes those before it too, and the scripted provider hands every account the
    // same mailbox, so each account holds the same 100 messages.
    MailCorpus corpus;
    MailDeltaPage page;
    page.epoch = QStringLiteral("e1");
    for (int i = 0; i < kPerAccount; ++i) {
        const LocalMailMessage sample = corpus.message(i);
        page.messages.append(Message{messageId(i), QString(), messageId(i), sample.subject,
                                     QDateTime::fromMSecsSinceEpoch((1'700'000'000LL + i * 600) * 1000, Qt::UTC), i % 3 == 0,
                                     i % 7 == 0, sample.sender, {QStringLiteral("me@example.com")}});
        const bool large = i >= kPerAccount - kLargePerAccount;
        mail.adapter->bodies[messageId(i)] = MailBody{corpus.bodyText(large ? kLargeBodyBytes : kBodyBytes), std::nullopt, {}};
    }
    mail.script.pages = {page};
    for (int account = 0; account < kAccounts; ++account)
        mail.connectAccount(account);
    mail.script.pages.clear();
    for (const MailViewMessage &message : repository.messages())
        wait(repository.loadBody(message));
    // The list's messages leave their bodies in the database; these are the stored rows.
    QList<MailViewMessage> large;
    for (const MailViewMessage &listed : repository.messages()) {
        const std::optional<MailViewMessage> message = repository.storedMessage(listed.id);
        if (message && !message->bodyPending && message->body.toUtf8().size() >= kLargeBodyBytes)
            large.append(*message);
    }
    std::printf("unified inbox: %lld messages in %d accounts, %lld with a cached body of %d KB\n",
                static_cast<long long>(repository.messages().size()), kAccounts, static_cast<long long>(large.size()),
                kLargeBodyBytes / 1024);
    if (repository.messages().size() != kAccounts * kPerAccount || large.size() != kLargeBodies)
        return 1;

    MailShellModel shell(repository, nullptr, MailShellModel::Options{});
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    MailMotion::instance().followWindow(view);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 800);
    view.setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(&shell)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/CorvaneMail/qml/MailShell.qml")));
    if (view.status() != QQuickView::Ready)
        return 1;
    view.show();
    if (untilFrame(view, Stopwatch()) < 0)
        return 1;
    // The first frame's automatic refresh has nothing new; let it finish.
    pause(1000);
    std::printf("layout %s, graphics %s\n", qPrintable(shell.layout()),
                view.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL ? "OpenGL" : "other");
    auto *list = qobject_cast<QQuickItem *>(named(view.rootObject(), QStringLiteral("messageRows")));
    if (!list || shell.layout() != u"triple")
        return 1;

    // Scrolling: each frame moves the list one step further, until its end.
    std::vector<double> frames;
    for (int pass = 0; pass < kScrollPasses; ++pass) {
        list->setProperty("contentY", list->property("originY"));
        untilFrame(view, Stopwatch());
        std::vector<double> passFrames;
        for (;;) {
            const double end = list->property("originY").toDouble() + list->property("contentHeight").toDouble() -
                               list->height();
            const double y = list->property("contentY").toDouble();
            if (y >= end)
                break;
            Stopwatch watch;
            list->setProperty("contentY", std::min(end, y + kStepPixels));
            passFrames.push_back(untilFrame(view, watch));
        }
        note("scroll pass " + std::to_string(pass + 1) + ": " + std::to_string(passFrames.size()) +
                 " frames, median frame time",
             percentile(passFrames, 0.5), "ms");
        note("  99th percentile", percentile(passFrames, 0.99), "ms");
        note("  slowest", percentile(passFrames, 1), "ms");
        frames.insert(frames.end(), passFrames.begin(), passFrames.end());
    }

    // Clicks: on a large row, then on a small one, so that every large click shows its 200 KB
    // text anew; the time runs from the click to the frame that shows the text, that is its
    // start laid out in the pane (the pane lays out only the part in sight).
    // A taller window shows the rows of the next message below the large ones.
    view.resize(1280, 1040);
    list->setProperty("contentY", list->property("originY"));
    untilFrame(view, Stopwatch());
    pause(200);
    const QRectF listed = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    const auto shownWhole = [&](QQuickItem *row) {
        return row && listed.contains(row->mapRectToScene(QRectF(0, 0, row->width(), row->height())));
    };
    QList<QPair<MailViewMessage, QQuickItem *>> targets;
    for (const MailViewMessage &message : large) {
        if (QQuickItem *row = rowOf(list, message.id); shownWhole(row))
            targets.append({message, row});
    }
    std::optional<QPair<MailViewMessage, QQuickItem *>> small;
    for (const MailViewMessage &listedMessage : repository.messages()) {
        const std::optional<MailViewMessage> message = repository.storedMessage(listedMessage.id);
        QQuickItem *row = rowOf(list, listedMessage.id);
        if (!small && message && message->body.toUtf8().size() < kLargeBodyBytes && shownWhole(row))
            small = {*message, row};
    }
    std::printf("large clicks go round %lld rows\n", static_cast<long long>(targets.size()));
    if (targets.isEmpty() || !small)
        return 1;
    const auto clickUntilShown = [&](const QPair<MailViewMessage, QQuickItem *> &target) {
        const auto &[message, row] = target;
        Stopwatch watch;
        clickAt(view, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)));
        const double ms = untilFrame(view, watch, [&] { return showsBodyStart(view.rootObject(), message.body); });
        pause(50);
        return ms;
    };
    std::vector<double> clicks;
    std::vector<double> smallClicks;
    for (int click = 0; click < kClicks; ++click) {
        const double smallMs = clickUntilShown(*small);
        if (smallMs < 0) {
            std::fprintf(stderr, "the small body was not shown: %s\n", qPrintable(shell.selectedMessageId()));
            return 1;
        }
        smallClicks.push_back(smallMs);
        const double ms = clickUntilShown(targets.at(click % targets.size()));
        if (ms < 0) {
            std::fprintf(stderr, "the large body was not shown: %s\n", qPrintable(shell.selectedMessageId()));
            return 1;
        }
        clicks.push_back(ms);
    }
    // The last large body shown, scrolled from its top to its end at the list's speed: the pane
    // lays out each block as it comes into sight.
    auto *detail = qobject_cast<QQuickItem *>(named(view.rootObject(), QStringLiteral("detailScroller")));
    if (!detail || clickUntilShown(targets.at(0)) < 0)
        return 1;
    std::vector<double> bodyFrames;
    while (!detail->property("atYEnd").toBool() && bodyFrames.size() < 20000) {
        Stopwatch watch;
        detail->setProperty("contentY", detail->property("contentY").toDouble() + kStepPixels);
        bodyFrames.push_back(untilFrame(view, watch));
    }
    note("200 KB body scrolled top to bottom: " + std::to_string(bodyFrames.size()) + " frames, median frame time",
         percentile(bodyFrames, 0.5), "ms");
    note("  99th percentile (a frame is 16.7 ms)", percentile(bodyFrames, 0.99), "ms");
    note("  slowest", percentile(bodyFrames, 1), "ms");

    note("click on a row with a cached 200 KB body -> text shown (median of " + std::to_string(clicks.size()) + ")",
         percentile(clicks, 0.5), "ms");
    note("  slowest", percentile(clicks, 1), "ms");
    note("  for comparison, a click on a row with a 2 KB body (median)", percentile(smallClicks, 0.5), "ms");
    report("click on a row with a cached 200 KB body -> text shown (90th percentile)", percentile(clicks, 0.9), "ms",
           Goal::atMost, 50);
    report("unified inbox of 5 x 100 scrolled top to bottom, frame time (99th percentile of " +
               std::to_string(frames.size()) + " frames)",
           percentile(frames, 0.99), "ms", Goal::atMost, 16.7);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kSessionVariable))
        return runInSession(argc, argv);
    qputenv(kSessionVariable, "1");
    QCoreApplication app(argc, argv);
    QProcess session;
    session.setProcessChannelMode(QProcess::ForwardedChannels);
    session.start(QStringLiteral(CORVANE_DESKTOP_SESSION), {QStringLiteral("--display"), QCoreApplication::applicationFilePath()});
    if (!session.waitForFinished(-1))
        return 1;
    return session.exitCode();
}
