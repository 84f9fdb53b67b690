// Start-up figures of the whole program, under Xvfb with OpenGL (llvmpipe): from process start to
// the first frame of the start-up screen, from process start to the first frame of the home
// screen with five accounts of 50,000 cached messages each, and the resident memory 20 seconds
// after start. Prints each figure with its target, and beside them the processor time of all the
// program's threads up to the home screen, which is what a machine of two cores waits for.
//
// Each start is a fresh process that does what the host's entry point does (the real main window,
// its channels and the app library), timed from just before the process is started. The runs
// share one private desktop session: its keyring holds the five database keys and its data folder
// leads to the five databases, which are made once (minutes) and kept in the benchmark cache.

#include "main_window.h"
#include "platform/platform.h"
#include "security/account_secret_store.h"
#include "security/windows_credential_store.h"
#include "support/account_data_root.h"
#include "support/large_database.h"
#include "support/wait.h"
#include "channels/credential_channel.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace corvane;
using namespace corvane::bench;

namespace {

constexpr int kAccounts = 5;
constexpr int kMessagesPerAccount = 50'000;
constexpr int kTimedRuns = 5;
constexpr int kMemoryAfterSeconds = 20;

const char *const kChildVariable = "CORVANE_BENCH_STARTUP_CHILD";
const char *const kSessionVariable = "CORVANE_BENCH_IN_SESSION";

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Processor time of every thread of this process so far: on a machine of two cores, what the
// renderer's threads take is taken from the start itself.
qint64 processorMicroseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// One start of the program. Prints the monotonic times of the first frame and of the first frame
// of the home screen; with `stay`, waits until 20 seconds after start and prints the resident
// memory.
int runChild(int argc, char **argv, bool stay)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("net.corvane.mail"));
    std::printf("application %lld\n", static_cast<long long>(monotonicNs()));
    host::MainWindow window;
    if (!window.create(QStringLiteral("栎川邮箱"), QPoint(10, 10), QSize(1280, 720), {}))
        return 1;
    std::printf("window %lld\n", static_cast<long long>(monotonicNs()));
    auto *view = qobject_cast<QQuickView *>(QGuiApplication::topLevelWindows().value(0));
    if (!view || !view->rootObject())
        return 1;
    QObject *state = view->rootObject()->property("app").value<QObject *>();
    if (!state)
        return 1;

    // Frames are swapped on the render thread; the home flag is set on this one.
    std::atomic<bool> homeReady = false;
    std::atomic<qint64> firstFrame = 0;
    std::atomic<qint64> homeFrame = 0;
    QObject::connect(state, SIGNAL(loadedChanged()), view, SLOT(update()));
    QObject::connect(
        view, &QQuickWindow::beforeSynchronizing, view, [&] { homeReady = state->property("loaded").toBool(); },
        Qt::DirectConnection);
    QObject::connect(
        view, &QQuickWindow::frameSwapped, view,
        [&] {
            const qint64 now = monotonicNs();
            qint64 none = 0;
            if (firstFrame.compare_exchange_strong(none, now))
                QMetaObject::invokeMethod(&app, [] {
                    std::printf("rss-first-frame %lld\n", static_cast<long long>(residentKilobytes()));
                });
            if (homeReady) {
                none = 0;
                if (homeFrame.compare_exchange_strong(none, now))
                    QMetaObject::invokeMethod(&app, [&] {
                        std::printf("first-frame %lld\nhome %lld\nrss-home %lld\ncpu-home %lld\n",
                                    static_cast<long long>(firstFrame.load()), static_cast<long long>(homeFrame.load()),
                                    static_cast<long long>(residentKilobytes()),
                                    static_cast<long long>(processorMicroseconds()));
                        std::fflush(stdout);
                        if (!stay)
                            QGuiApplication::quit();
                    });
            }
        },
        Qt::DirectConnection);
    window.show();
    if (stay) {
        QTimer::singleShot(std::chrono::seconds(kMemoryAfterSeconds), &app, [] {
            std::printf("rss %lld\n", static_cast<long long>(residentKilobytes()));
            std::fflush(stdout);
            QGuiApplication::quit();
        });
    }
    return QGuiApplication::exec();
}

struct ChildFigures {
    double applicationMs = 0;
    double windowMs = 0;
    double firstFrameMs = 0;
    double homeMs = 0;
    double rssMb = 0;
    double firstFrameRssMb = 0;
    double homeRssMb = 0;
    double processorMs = 0;
};

std::optional<ChildFigures> startChild(bool stay)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), stay ? QStringLiteral("stay") : QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(environment);
    child.setProgram(QCoreApplication::applicationFilePath());
    const qint64 started = monotonicNs();
    child.start();
    if (!child.waitForFinished(60'000) || child.exitCode() != 0) {
        std::fprintf(stderr, "start failed: %s\n", child.readAllStandardError().constData());
        return std::nullopt;
    }
    ChildFigures figures;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 2)
            continue;
        const double value = words[1].toDouble();
        if (words[0] == "application")
            figures.applicationMs = (value - double(started)) / 1e6;
        else if (words[0] == "window")
            figures.windowMs = (value - double(started)) / 1e6;
        else if (words[0] == "first-frame")
            figures.firstFrameMs = (value - double(started)) / 1e6;
        else if (words[0] == "home")
            figures.homeMs = (value - double(started)) / 1e6;
        else if (words[0] == "rss")
            figures.rssMb = value / 1024.0;
        else if (words[0] == "rss-first-frame")
            figures.firstFrameRssMb = value / 1024.0;
        else if (words[0] == "rss-home")
            figures.homeRssMb = value / 1024.0;
        else if (words[0] == "cpu-home")
            figures.processorMs = value / 1000.0;
    }
    return figures;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void figure(const char *name, double value, const char *unit, double target)
{
    std::printf("%-66s %9.2f %s   (target <= %.0f %s)%s\n", name, value, unit, target, unit,
                value <= target ? "" : "   MISSED");
}

int runInSession()
{
    const QString root = benchAccountDataRoot(kAccounts, kMessagesPerAccount);
    // The host's storage root in this session's data folder leads to the kept databases.
    const QString storage = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                            QStringLiteral("/CORVANE/Mail/mail-v1");
    QDir().mkpath(QFileInfo(storage).path());
    if (!QFile::link(root, storage)) {
        std::fprintf(stderr, "cannot link the storage root\n");
        return 1;
    }
    {
        ChannelMessenger messenger;
        std::unique_ptr<host::CredentialVault> vault = host::makeCredentialVault();
        messenger.setHandler(kLocalCredentialsChannel, [&vault](const QString &method, const QVariant &arguments) {
            return host::handleCredentialCall(*vault, method, arguments);
        });
        DeviceAccountSecretStore keys(std::make_shared<WindowsMailCredentialStore>(messenger));
        for (int i = 0; i < kAccounts; ++i)
            testing::wait(keys.writeDatabaseKey(benchAccountId(i), benchKey()));
    }
    std::printf("%d accounts of %d cached messages, keys in the Secret Service, data root %s\n", kAccounts,
                kMessagesPerAccount, qPrintable(root));

    // One start warms the disk cache and the QML cache, as any earlier start of the program would.
    if (!startChild(false))
        return 1;
    std::vector<double> firstFrames;
    std::vector<double> homes;
    std::vector<double> processor;
    for (int run = 1; run <= kTimedRuns; ++run) {
        const auto figures = startChild(false);
        if (!figures)
            return 1;
        std::printf("run %d: GUI application %.1f ms, window and QML created %.1f ms, first frame %.1f ms, "
                    "home screen %.1f ms (processor time %.1f ms)\n",
                    run, figures->applicationMs, figures->windowMs, figures->firstFrameMs, figures->homeMs,
                    figures->processorMs);
        firstFrames.push_back(figures->firstFrameMs);
        homes.push_back(figures->homeMs);
        processor.push_back(figures->processorMs);
    }
    const auto memory = startChild(true);
    if (!memory)
        return 1;
    std::printf("median of %d runs\n", kTimedRuns);
    figure("process start -> first frame of the start-up screen", median(firstFrames), "ms", 250);
    figure("process start -> home screen, 5 accounts x 50,000 messages", median(homes), "ms", 480);
    std::printf("%-66s %9.2f ms of all its threads\n", "  processor time up to the home screen", median(processor));
    figure("resident memory 20 s after start (VmRSS)", memory->rssMb, "MB", 105);
    std::printf("%-66s %9.2f MB at the first frame, %.2f MB at the home screen\n", "  of which", memory->firstFrameRssMb,
                memory->homeRssMb);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray child = qgetenv(kChildVariable);
    if (!child.isEmpty())
        return runChild(argc, argv, child == "stay");
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kSessionVariable))
        return runInSession();
    // The session has a home of its own; the databases stay in this user's cache.
    qputenv("CORVANE_BENCH_CACHE", benchCacheDirectory().toUtf8());
    qputenv(kSessionVariable, "1");
    QProcess session;
    session.setProcessChannelMode(QProcess::ForwardedChannels);
    session.start(QStringLiteral(CORVANE_DESKTOP_SESSION),
                  {QStringLiteral("--display"), QCoreApplication::applicationFilePath()});
    if (!session.waitForFinished(-1))
        return 1;
    return session.exitCode();
}
