/*
 * Drives a MailCorvaneAccount through restore, sign-in with and without a second factor, sign-out
 * and dispose, and checks the profile, error, message and busy state along the way. The holders in
 * a test share one in-memory store, so a second holder finds the token the first one saved, as
 * after a restart. wait() brings an asynchronous call to its result; a check placed between a call
 * and its wait sees the holder while it is still busy.
 */
#include "identity/mail_corvane_account.h"

#include "support/account_service.h"
#include "support/memory_session_store.h"
#include "support/qt_printers.h"
#include "support/wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using Error = CorvaneAccountError;

const QString kCodeText = QStringLiteral("请输入逐岚令当前的 6 位动态码。");

class IdentityHolderTest : public AccountServiceTest {
protected:

    // Bob has an otp_code, so his sign-in takes two steps; alice signs in with one.
    void SetUp() override
    {
        AccountServiceTest::SetUp();
        service_->addUser(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("alice@example.com"));
        service_->addUser(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("bob@example.com"),
                          Json{{"otp_code", "135790"}});
        holder_ = make(service_->clientOptions());
    }

    // A new client goes with each holder but store_ stays the same, which is how a token passes
    // from one holder to another.
    std::unique_ptr<MailCorvaneAccount> make(CorvaneAccountClient::Options options)
    {
        return std::make_unique<MailCorvaneAccount>(std::make_shared<CorvaneAccountClient>(store_, std::move(options)));
    }

    std::shared_ptr<MemorySessionStore> store_ = std::make_shared<MemorySessionStore>();
    std::unique_ptr<MailCorvaneAccount> holder_;
};

TEST_F(IdentityHolderTest, RestoreRunsOnceForEveryCaller)
{
    ASSERT_TRUE(wait(holder_->signIn(QStringLiteral("alice"), QStringLiteral("pw"), QString())));
    auto restarted = make(service_->clientOptions());
    service_->reset();
    // Alice exists again after the reset, so the restore fails for want of a session, not of a
    // user.
    service_->addUser(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("alice@example.com"));
    EXPECT_FALSE(restarted->busy());
    // Two calls overlap and a third follows the finished run; the single profile request counted
    // below shows that they share one result.
    auto first = restarted->restore();
    EXPECT_TRUE(restarted->busy()) << "checking";
    auto second = restarted->restore();
    wait(std::move(first));
    wait(std::move(second));
    wait(restarted->restore());
    EXPECT_FALSE(restarted->busy());
    EXPECT_EQ(service_->count(QStringLiteral("/api/account/player-center/profile")), 1);
    // The session was made before the reset, so the service no longer knows it.
    EXPECT_FALSE(restarted->profile());
    // A refused session still counts as a finished restore, and its token is removed. An
    // unreachable service, tested further down, leaves the flag false and the token in place.
    EXPECT_TRUE(restarted->restoredFromDevice());
    EXPECT_FALSE(store_->token);
}

TEST_F(IdentityHolderTest, SecondFactorWrongCodeCancelAndRetry)
{
    QSignalSpy changed(holder_.get(), &MailCorvaneAccount::changed);
    EXPECT_FALSE(wait(holder_->signIn(QStringLiteral("bob"), QStringLiteral("pw"), QString())));
    EXPECT_TRUE(holder_->challengePending());
    EXPECT_EQ(holder_->error(), Error::secondFactorRequired);
    EXPECT_EQ(holder_->message(), kCodeText);
    EXPECT_FALSE(holder_->busy());
    // One signal for going busy and one for the result.
    EXPECT_EQ(changed.count(), 2);

    // While busy a second sign-in changes nothing.
    auto running = holder_->signIn(QString(), QString(), QStringLiteral("000000"));
    EXPECT_TRUE(holder_->busy());
    // Alice's password is right, so the false comes from the call that is still running.
    EXPECT_FALSE(wait(holder_->signIn(QStringLiteral("alice"), QStringLiteral("pw"), QString())));
    EXPECT_FALSE(wait(std::move(running)));
    EXPECT_TRUE(holder_->challengePending()) << "a wrong code can be typed again";
    EXPECT_EQ(holder_->message(), kCodeText);

    holder_->cancelSignInChallenge();
    EXPECT_FALSE(holder_->challengePending());
    EXPECT_FALSE(holder_->message());
    EXPECT_FALSE(holder_->error());

    // The next sign-in starts with the first step again.
    EXPECT_FALSE(wait(holder_->signIn(QStringLiteral("bob"), QStringLiteral("pw"), QString())));
    EXPECT_TRUE(wait(holder_->signIn(QString(), QString(), QStringLiteral("135790"))));
    ASSERT_TRUE(holder_->profile());
    EXPECT_EQ(holder_->profile()->maskedEmail, QStringLiteral("b***@example.com"));
    EXPECT_FALSE(holder_->challengePending());
    EXPECT_FALSE(holder_->message());
}

TEST_F(IdentityHolderTest, SignInAfterRestoreIsNoLongerRestoredFromDevice)
{
    wait(holder_->restore());
    EXPECT_TRUE(holder_->restoredFromDevice());
    EXPECT_FALSE(wait(holder_->signIn(QStringLiteral("alice"), QStringLiteral("wrong"), QString())));
    // Even a failed sign-in clears the flag that restoring from an empty store had set.
    EXPECT_FALSE(holder_->restoredFromDevice());
    EXPECT_EQ(holder_->message(), QStringLiteral("账号或密码不正确，请重新输入。"));
}

TEST_F(IdentityHolderTest, SignOutOfflineAndWithAnUnreadableSlot)
{
    ASSERT_TRUE(wait(holder_->signIn(QStringLiteral("alice"), QStringLiteral("pw"), QString())));
    CorvaneAccountClient::Options offline = service_->clientOptions();
    offline.origin = QStringLiteral("https://127.0.0.1:1");
    auto away = make(offline);
    wait(away->restore());
    EXPECT_EQ(away->error(), Error::serviceUnavailable);
    EXPECT_FALSE(away->restoredFromDevice());
    EXPECT_TRUE(store_->token) << "the next start tries again";

    // An unreadable slot keeps the user signed in.
    store_->failReads = true;
    wait(holder_->signOut());
    ASSERT_TRUE(holder_->profile());
    EXPECT_EQ(holder_->message(), QStringLiteral("设备安全存储暂不可用，登录凭据未保存。"));
    store_->failReads = false;

    // This holder has no profile, yet signing out removes the shared token although the service
    // can't be reached; the message says that revocation is unconfirmed.
    wait(away->signOut());
    EXPECT_FALSE(away->profile());
    EXPECT_EQ(away->message(), QStringLiteral("本机已退出 CORVANE；服务器会话撤销暂未确认。第三方邮箱保持连接。"));
    EXPECT_FALSE(store_->token);
}

TEST_F(IdentityHolderTest, ADisposedHolderTellsNobody)
{
    QSignalSpy changed(holder_.get(), &MailCorvaneAccount::changed);
    auto running = holder_->signIn(QStringLiteral("alice"), QStringLiteral("pw"), QString());
    EXPECT_EQ(changed.count(), 1);
    holder_->dispose();
    // The pending call still ends, with false, and sends no second signal; a later sign-in is
    // refused too.
    EXPECT_FALSE(wait(std::move(running)));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(wait(holder_->signIn(QStringLiteral("alice"), QStringLiteral("pw"), QString())));
}

} // namespace
} // namespace corvane::testing
