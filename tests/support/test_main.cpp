#ifdef CORVANE_GUI_TESTS
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

#ifdef CORVANE_DESKTOP_TESTS
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Inside tests/support/desktop-session the marker holds the address of the session's own bus.
// Outside it, a marker left in the environment still names another bus than the one in use.
bool insidePrivateDesktopSession()
{
    const char *marker = std::getenv("CORVANE_DESKTOP_SESSION");
    const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return marker && bus && *marker && std::strcmp(marker, bus) == 0;
}

} // namespace
#endif

// Coroutines and queued replies need a running event loop, and so an application object.
int main(int argc, char **argv)
{
#ifdef CORVANE_DESKTOP_TESTS
    // These tests delete and write keyring items and desktop entries: on a real desktop they
    // would be the developer's own.
    if (!insidePrivateDesktopSession()) {
        std::fprintf(stderr,
                     "%s: refusing to run outside tests/support/desktop-session, as it changes the keyring "
                     "and the desktop entries of the session it runs in. Run it through ctest, or as "
                     "tests/support/desktop-session [--display] %s\n",
                     argv[0], argv[0]);
        return 1;
    }
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
