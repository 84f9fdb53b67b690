#pragma once

#include "design/mail_desktop_settings.h"

#include <functional>

namespace corvane::testing {

// A host platform whose light or dark and animations settings the test sets; `tell()` reports a
// change the way the platform would.
class FakePlatformDesktop final : public MailPlatformDesktop {
public:
    bool prefersDark() override { return dark; }
    bool animationsDisabled() override { return animationsOff; }
    void watch(std::function<void()> changed) override { changed_ = std::move(changed); }

    bool watched() const { return static_cast<bool>(changed_); }
    void tell()
    {
        if (changed_)
            changed_();
    }

    bool dark = false;
    bool animationsOff = false;

private:
    std::function<void()> changed_;
};

} // namespace corvane::testing
