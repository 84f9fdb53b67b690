/*
 * Tests the compose page's model and the draft queue's model against a repository with a scripted
 * adapter and a clock moved by hand. Edits go from the page through a 600 ms autosave into the
 * repository's drafts; send() turns the draft into an outbox entry that can be undone for ten
 * seconds, and the outbox then submits it to the adapter, which records what arrived. Page and
 * queue share that repository and clock, so an act in one shows in the other. Time moves when a
 * test advances it: a plain advance() serves for page timers, pass() where the outbox has to work
 * as well.
 */
#include "core/errors.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "platform/mail_ui_settings_scope.h"
#include "ui/mail_compose_model.h"
#include "ui/mail_draft_queue_model.h"
#include "ui/mail_shell_model.h"

#include "application/repository_fixture.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// Gives the Chinese text whatever language is set at the moment, so an expected value does not
// depend on the global language.
QString zh(QStringView source) { return mailText(source.toString(), QStringLiteral("zh")); }

// The language is one process-wide setting. Putting it back in a destructor also covers a test
// that an ASSERT ends early, which would otherwise leave English on for the tests after it.
struct LanguageGuard {
    ~LanguageGuard() { MailLanguageScope::instance().setLanguage(QStringLiteral("zh")); }
};

class MailComposeTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        // The repository is initialized before the account is connected, so the tests start with
        // an outbox that does its passes as the clock moves.
        wait(repository_->initialize());
        account_ = connect(QStringLiteral("me@example.com"));
    }

    // Builds settings that differ from the defaults in the signature alone and are kept in memory.
    // The fixture owns the scope: the returned pointer holds until the next call replaces it, and
    // pages built on it are locals of the test, so they go first.
    MailUiSettingsScope *useSignature(const QString &signature)
    {
        MailUiPreferencesChange change;
        change.signatureTemplate = signature;
        const MailUiPreferences start = MailUiPreferences::defaults().copyWith(change);
        scope_ = std::make_unique<MailUiSettingsScope>(
            std::make_shared<ObservedMailUiPreferenceStore>(std::make_shared<MemoryMailUiPreferenceStore>(), start,
                                                            [](const MailUiPreferences &) {}),
            start);
        return scope_.get();
    }

    std::unique_ptr<MailComposeModel> compose(MailComposeModel::Start start = {}, MailUiSettingsScope *settings = nullptr)
    {
        // An account id given by the test is kept, which is how a test can aim a page at an
        // account that is not open. Without settings the page gets a null pointer and starts with
        // no signature.
        if (start.accountId.isEmpty())
            start.accountId = account_;
        return std::make_unique<MailComposeModel>(*repository_, settings, std::move(start), clock_);
    }

    std::unique_ptr<MailDraftQueueModel> draftQueue()
    {
        return std::make_unique<MailDraftQueueModel>(*repository_, account_, clock_);
    }

    // Fills the page as a user would and returns it.
    std::unique_ptr<MailComposeModel> written(const QString &to = QStringLiteral("bob@example.org"))
    {
        // Setting the fields starts the autosave but does not wait for it. A test that needs the
        // stored draft has to advance the clock by 600 ms or send the page.
        auto page = compose();
        page->setRecipients(to);
        page->setSubject(QStringLiteral("周报"));
        page->setBody(QStringLiteral("本周进展。"));
        return page;
    }

    // Reads the repository afresh on each call and returns a copy, so a result held across a later
    // save still shows the old revision. An empty result means that the draft was not saved yet or
    // has moved to the outbox.
    std::optional<LocalDraft> storedDraft(const QString &id) const
    {
        for (const LocalDraft &draft : repository_->drafts(account_)) {
            if (draft.id == id)
                return draft;
        }
        return std::nullopt;
    }

    // Moves the clock in small steps, so that the outbox's passes run as they come due.
    void pass(std::chrono::milliseconds time)
    {
        // One jump would let the outbox see only the final time. With steps of at most a second,
        // 2.5 s runs as 1 s, 1 s and 0.5 s, with settle() after each so that work started by one
        // step is finished before the next.
        for (auto left = time; left > 0ms; left -= std::min<std::chrono::milliseconds>(left, 1s)) {
            clock_.advance(std::min<std::chrono::milliseconds>(left, 1s));
            settle();
        }
    }

    QString account_;
    std::unique_ptr<MailUiSettingsScope> scope_;
};

// --- Recipients ---------------------------------------------------------------------------------

TEST(MailComposeRecipients, SplitAtCommasSemicolonsAndLineBreaks)
{
    // Empty parts are dropped and the rest trimmed. ",," would otherwise give a blank recipient
    // between two addresses, the trailing ";" one at the end, and "\r\n" must count as a single
    // break. Text of blanks alone gives an empty list, not a list with one empty string.
    const struct {
        const char16_t *text;
        QStringList parts;
    } cases[] = {
        {u"a@x.org; b@y.org", {QStringLiteral("a@x.org"), QStringLiteral("b@y.org")}},
        {u"a@x.org,,b@y.org", {QStringLiteral("a@x.org"), QStringLiteral("b@y.org")}},
        {u" a@x.org\r\nb@y.org ;", {QStringLiteral("a@x.org"), QStringLiteral("b@y.org")}},
        {u"  ", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailComposeModel::splitRecipients(QString::fromUtf16(c.text)), c.parts);
}

TEST_F(MailComposeTest, RecipientProblemsAreNoticesAndNothingIsQueued)
{
    // Blanks count as no recipient and get their own notice. The others have text that is not a
    // bare address: a display name with angle brackets, a second address with two @ signs beside a
    // good one, and an address without a domain. One bad address is enough to hold back the whole
    // message.
    const struct {
        const char16_t *recipients;
        const char16_t *notice;
    } cases[] = {
        {u"   ", u"请填写收件人。"},
        {u"Bob <bob@example.org>", u"收件人地址无效。"},
        {u"bob@example.org, a@b@c", u"收件人地址无效。"},
        {u"bob@", u"收件人地址无效。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.recipients).toStdString());
        // Subject and body are filled in, so the recipients alone can be the reason for the
        // refusal.
        auto page = written(QString::fromUtf16(c.recipients));
        page->send();
        EXPECT_EQ(page->notice(), QString::fromUtf16(c.notice));
        EXPECT_FALSE(page->sent());
        EXPECT_TRUE(repository_->queue(account_).isEmpty());
    }
}

// --- Autosave -----------------------------------------------------------------------------------

TEST_F(MailComposeTest, TypingSavesOnce600MsAfterTheLastKeyWithRisingRevisions)
{
    auto page = compose();
    page->setSubject(QStringLiteral("周"));
    clock_.advance(300ms);
    page->setSubject(QStringLiteral("周报"));
    // 899 ms after the first key and 599 ms after the second. A timer left over from the first key
    // would have fired at 600 ms and stored a draft already.
    clock_.advance(599ms);
    EXPECT_FALSE(storedDraft(page->draftId())) << "the first keystroke's timer was replaced";
    clock_.advance(1ms);
    auto draft = storedDraft(page->draftId());
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->subject, QStringLiteral("周报"));
    EXPECT_EQ(draft->revision, 1);

    // Two edits within one waiting time make a single save, so the revision goes from 1 to 2 and
    // not to 3.
    page->setRecipients(QStringLiteral("a@x.org; b@y.org"));
    page->setBody(QStringLiteral(" 正文 \n"));
    clock_.advance(600ms);
    draft = storedDraft(page->draftId());
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->revision, 2);
    EXPECT_EQ(draft->recipients, (QStringList{QStringLiteral("a@x.org"), QStringLiteral("b@y.org")}));
    EXPECT_EQ(draft->body, QStringLiteral(" 正文 \n")) << "the body is saved untrimmed";

    clock_.advance(5s);
    EXPECT_EQ(storedDraft(page->draftId())->revision, 2) << "no edit, no save";
    // leave() saves even though nothing changed since revision 2, which is why the count rises
    // here without an edit.
    EXPECT_TRUE(page->leave());
    EXPECT_EQ(storedDraft(page->draftId())->revision, 3) << "leaving saves once more";

    // A page that goes away without leaving keeps the edit it had not saved yet.
    auto closed = compose();
    closed->setSubject(QStringLiteral("关掉前"));
    const QString closedId = closed->draftId();
    // Destroying the page 0 ms after the edit has to write the draft at once. The second that
    // follows is longer than the autosave delay: a timer that outlived the page would raise the
    // revision to 2.
    closed.reset();
    ASSERT_TRUE(storedDraft(closedId));
    EXPECT_EQ(storedDraft(closedId)->subject, QStringLiteral("关掉前"));
    clock_.advance(1s);
    EXPECT_EQ(storedDraft(closedId)->revision, 1) << "its timer went with it";
}

TEST_F(MailComposeTest, TheSignatureStartsNewDraftsOnlyAndIsSavedWithoutTyping)
{
    MailUiSettingsScope *settings = useSignature(QStringLiteral("— 小林"));
    auto page = compose({}, settings);
    EXPECT_EQ(page->body(), QStringLiteral("\n\n— 小林"));
    // No field is set here. The signature counts as content of a new draft, so building the page
    // is enough to start the 600 ms autosave.
    clock_.advance(600ms);
    ASSERT_TRUE(storedDraft(page->draftId()));
    EXPECT_EQ(storedDraft(page->draftId())->body, QStringLiteral("\n\n— 小林"));

    // Stored with an empty body on purpose: the page must tell an existing draft by its id and not
    // take an empty body for a new one.
    repository_->saveDraft(account_, QString(), QStringLiteral("empty"), {}, QStringLiteral("空正文"));
    auto existing = compose({.draftId = QStringLiteral("empty")}, settings);
    EXPECT_EQ(existing->subject(), QStringLiteral("空正文"));
    EXPECT_EQ(existing->body(), QString()) << "an existing draft never gets the signature";
}

TEST_F(MailComposeTest, AReplyStartsWithTheSenderAndASubjectPrefixedEvenTwice)
{
    Message original{QStringLiteral("m1"), QString(), QStringLiteral("m1"), QStringLiteral("Re: 周报"),
                     clock_.now().addDays(-1), false, false, QStringLiteral("alice@example.org"),
                     {QStringLiteral("me@example.com")}};
    MailDeltaPage delta;
    delta.epoch = QStringLiteral("e1");
    delta.messages = {original};
    // The adapter hands out this page at the next refresh, so the message reaches the repository
    // by the normal sync path before the shell selects it.
    adapter_->refreshes[QStringLiteral("inbox")].pages = {delta};
    wait(repository_->refresh());

    MailShellModel shell(*repository_, nullptr, MailShellModel::Options{});
    shell.setAvailableSize(1280, 800);
    QSignalSpy replies(&shell, &MailShellModel::replyRequested);
    shell.selectMessage(account_ + QStringLiteral(":m1"));
    shell.detail()->reply();
    ASSERT_EQ(replies.count(), 1);
    const QList<QVariant> request = replies.takeFirst();

    // The signal carries account, recipient and subject; the empty second field means that no
    // existing draft is opened. "Re: " is put in front without looking for one, so "Re: 周报"
    // becomes "Re: Re: 周报".
    auto page = compose({request.at(0).toString(), QString(), request.at(1).toString(), request.at(2).toString()});
    EXPECT_EQ(page->recipients(), QStringLiteral("alice@example.org"));
    EXPECT_EQ(page->subject(), QStringLiteral("Re: Re: 周报"));
    EXPECT_EQ(page->body(), QString());
    EXPECT_EQ(page->senderAddress(), QStringLiteral("me@example.com"));
}

// --- Send and undo ------------------------------------------------------------------------------

TEST_F(MailComposeTest, UndoBringsTheDraftBackAndASecondSendIsSubmittedOnceAfterTenSeconds)
{
    auto page = written();
    clock_.advance(600ms);
    page->send();
    EXPECT_TRUE(page->sent());
    EXPECT_TRUE(page->undoAvailable());
    EXPECT_EQ(page->notice(), QStringLiteral("邮件已准备发送 · 10 秒内可撤回"));
    // The queued message must not drift from what the page shows, so a setter called while the
    // page is sent changes nothing.
    page->setSubject(QStringLiteral("改了"));
    EXPECT_EQ(page->subject(), QStringLiteral("周报")) << "read-only while sent";

    pass(5s);
    page->undo();
    EXPECT_FALSE(page->sent());
    EXPECT_FALSE(page->undoAvailable());
    EXPECT_EQ(page->notice(), QStringLiteral("已取消发送，可继续编辑。"));
    EXPECT_TRUE(repository_->queue(account_).isEmpty());
    ASSERT_TRUE(storedDraft(page->draftId()));
    EXPECT_EQ(storedDraft(page->draftId())->subject, QStringLiteral("周报"));
    // Fifteen seconds after the send in all, well past the original window. Neither the outbox nor
    // the page's own timer may still act on the undone send.
    pass(10s);
    EXPECT_TRUE(adapter_->submittedKeys.isEmpty()) << "nothing reached the server";
    EXPECT_EQ(page->notice(), QStringLiteral("已取消发送，可继续编辑。")) << "the undone send's notice timer is gone";

    page->setBody(QStringLiteral("本周进展，补充。"));
    page->send();
    // Read while the entry waits, to prove below that the one submission belongs to this send and
    // not to the undone one.
    const QString key = repository_->queue(account_).value(0).idempotencyKey;
    pass(9s);
    EXPECT_TRUE(adapter_->submittedKeys.isEmpty());
    EXPECT_EQ(page->notice(), QStringLiteral("邮件已准备发送 · 10 秒内可撤回"));
    // This second completes the ten. The page's notice changes at that moment, while the
    // submission itself is checked after a further ten seconds that give the outbox time for its
    // passes.
    pass(1s);
    EXPECT_EQ(page->notice(), QStringLiteral("已进入本地发送队列，实际状态见发送队列。"));
    pass(10s);
    EXPECT_EQ(adapter_->submittedKeys, QStringList{key});
    ASSERT_EQ(adapter_->submittedDrafts.size(), 1);
    EXPECT_EQ(adapter_->submittedDrafts.first().body, QStringLiteral("本周进展，补充。"));
    EXPECT_EQ(repository_->queue(account_).value(0).state, OutboxState::sent);

    // The page offers the undo for as long as it is sent and leaves the decision to the
    // repository. A refusal therefore changes the notice and nothing else.
    page->undo();
    EXPECT_EQ(page->notice(), QStringLiteral("撤回窗口已结束，请检查发送队列中的真实状态。"));
    EXPECT_TRUE(page->sent()) << "a failed undo keeps the sent state";
    EXPECT_TRUE(page->undoAvailable());
    EXPECT_TRUE(page->leave());
}

TEST_F(MailComposeTest, UndoAndSendAgainRestartTheQueuedNotice)
{
    // The first send is at 0 s and the second at 8 s. At 10 s the first window would have ended,
    // but the notice has to wait until 18 s, when the second one does.
    auto page = written();
    page->send();
    pass(8s);
    page->undo();
    page->send();
    pass(2s);
    EXPECT_EQ(page->notice(), QStringLiteral("邮件已准备发送 · 10 秒内可撤回"))
        << "the first send's ten seconds do not count for the second";
    pass(8s);
    EXPECT_EQ(page->notice(), QStringLiteral("已进入本地发送队列，实际状态见发送队列。"));
}

// --- Storage failures ---------------------------------------------------------------------------

TEST_F(MailComposeTest, AFailedSaveIsShownTranslatedAndTheFieldsStay)
{
    // Declared before the language changes, so that leaving the test at whatever line restores it.
    LanguageGuard guard;
    MailLanguageScope::instance().setLanguage(QStringLiteral("en"));
    // The account's database is not open to this page: every save fails as a full disk would.
    auto page = compose({.accountId = QStringLiteral("closed-account")});
    page->setRecipients(QStringLiteral("bob@example.org"));
    page->setBody(QStringLiteral("不要丢"));
    clock_.advance(600ms);
    EXPECT_EQ(page->notice(), QStringLiteral("Action incomplete. Local data is preserved."));
    EXPECT_EQ(page->body(), QStringLiteral("不要丢"));

    page->send();
    EXPECT_EQ(page->notice(), QStringLiteral("Action incomplete. Local data is preserved."));
    EXPECT_FALSE(page->sent());
    EXPECT_EQ(page->recipients(), QStringLiteral("bob@example.org"));

    // The first leave() tries to save, fails and reports false so that the user sees why. The
    // second returns true though the text is still unsaved; otherwise a lasting storage failure
    // would lock the user in the page.
    EXPECT_FALSE(page->leave()) << "the page stays once to show the failure";
    EXPECT_TRUE(page->leave()) << "leaving again gives the edit up";
}

TEST_F(MailComposeTest, AStaleDraftIsNotQueuedTwiceAndThePageStaysEditable)
{
    auto first = written();
    // The draft must be in storage before a second page can open it by its id and load its fields.
    clock_.advance(600ms);
    auto second = compose({.draftId = first->draftId()});
    EXPECT_EQ(second->recipients(), QStringLiteral("bob@example.org"));
    first->send();

    second->setBody(QStringLiteral("另一个窗口里的修改"));
    second->send();
    // The first page's send has taken the draft into the outbox, so the repository refuses the
    // second with a StateError. The expected text comes from the repository's own label for that
    // error and is not repeated here.
    EXPECT_EQ(second->notice(), zh(LocalMailRepository::failureLabel(std::make_exception_ptr(StateError(QString())))));
    EXPECT_FALSE(second->sent());
    EXPECT_EQ(second->body(), QStringLiteral("另一个窗口里的修改"));
    EXPECT_EQ(repository_->queue(account_).size(), 1);

    // A later save that works takes the failure notice back.
    first->undo();
    // Undoing the first send puts the draft back in storage, so the second page's next autosave
    // finds it again. Its success clears the notice; the edit alone is not shown to do so.
    second->setSubject(QStringLiteral("合并"));
    clock_.advance(600ms);
    EXPECT_EQ(second->notice(), QString());
}

// --- Schedule and the draft queue ---------------------------------------------------------------

TEST(MailDraftQueueLabels, AClosedUndoWindowShowsWhatTheEntryWaitsFor)
{
    // A fixed moment keeps the cases free of the real clock. Offsets are in seconds from it, and
    // negative ones lie in the past.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'790'000'000'000, Qt::UTC);
    const auto item = [&](OutboxState state, qint64 undoIn, qint64 scheduledIn) {
        LocalOutboxItem entry;
        entry.state = state;
        entry.undoUntil = now.addSecs(undoIn);
        entry.scheduledFor = now.addSecs(scheduledIn);
        return entry;
    };
    // The window is over at the very second it ends, as the offset of 0 shows. Only waitingUndo is
    // reinterpreted: with the window closed it shows waitingSchedule for a time an hour ahead and
    // ready for one already past. A retryable failure keeps its state even with a schedule still
    // to come.
    const struct {
        const char *what;
        LocalOutboxItem entry;
        OutboxState shown;
    } cases[] = {
        {"inside the undo window", item(OutboxState::waitingUndo, 5, 3600), OutboxState::waitingUndo},
        {"undo over, scheduled later", item(OutboxState::waitingUndo, 0, 3600), OutboxState::waitingSchedule},
        {"undo over, due", item(OutboxState::waitingUndo, -5, -5), OutboxState::ready},
        {"other states as stored", item(OutboxState::retryableFailed, -5, 3600), OutboxState::retryableFailed},
        {"sent", item(OutboxState::sent, -50, -50), OutboxState::sent},
    };
    for (const auto &c : cases)
        EXPECT_EQ(enumName(displayedOutboxState(c.entry, now)), enumName(c.shown)) << c.what;
}

TEST(MailDraftQueueLabels, EveryStateHasItsTranslatedLabel)
{
    const struct {
        OutboxState state;
        const char16_t *zh;
        const char16_t *en;
    } cases[] = {
        {OutboxState::waitingUndo, u"等待发送 · 撤回窗口", u"Waiting to send · Undo available"},
        {OutboxState::waitingSchedule, u"等待计划时间", u"Waiting for scheduled time"},
        {OutboxState::ready, u"等待设备恢复", u"Waiting for device availability"},
        {OutboxState::waitingDevice, u"等待设备恢复", u"Waiting for device availability"},
        {OutboxState::submitting, u"正在发送", u"Sending"},
        {OutboxState::retryableFailed, u"网络失败 · 等待重试", u"Network error · Waiting to retry"},
        {OutboxState::blockedAuth, u"登录失效", u"Sign-in expired"},
        {OutboxState::submissionUnknown, u"结果不确定 · 请核对服务商", u"Status unknown · Check with your provider"},
        {OutboxState::permanentFailed, u"发送失败 · 未提交成功", u"Sending failed · Not submitted"},
        {OutboxState::sent, u"已发送", u"Sent"},
    };
    for (const auto &c : cases) {
        // The label is the Chinese source text, and that text is also the key for its translation.
        // Two states, ready and waitingDevice, share one label.
        EXPECT_EQ(outboxLabel(c.state), QString::fromUtf16(c.zh));
        EXPECT_EQ(mailText(outboxLabel(c.state).toString(), QStringLiteral("en")), QString::fromUtf16(c.en));
    }
}

TEST_F(MailComposeTest, AScheduledMessageWaitsForItsTimeInTheDraftQueue)
{
    auto queue = draftQueue();
    auto page = written();
    // Three minutes ahead, on a whole minute of local time.
    const QDateTime local = clock_.now().toLocalTime().addSecs(180);
    // The seconds are dropped because the picker works in minutes. From 10:00:42 the sum is
    // 10:03:42 and the chosen time 10:03:00, 138 s ahead. The cut takes less than a minute, so the
    // time always lies more than two minutes ahead and clear of the undo window.
    page->schedule(local.date(), local.time().hour(), local.time().minute());
    const QDateTime chosen(local.date(), QTime(local.time().hour(), local.time().minute()));
    EXPECT_EQ(page->scheduleLabel(), chosen.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    EXPECT_EQ(page->scheduleLabel().size(), 16);
    EXPECT_EQ(page->firstScheduleDate(), clock_.now().toLocalTime().date());
    EXPECT_EQ(page->lastScheduleDate(), clock_.now().toLocalTime().date().addDays(365));
    page->send();

    ASSERT_EQ(queue->outboxCount(), 1);
    // The index is made anew on each call, so the lambda stays valid when the model changes its
    // rows between two reads.
    const auto role = [&](int r) { return queue->data(queue->index(0), r); };
    EXPECT_EQ(role(MailDraftQueueModel::StateLabelRole).toString(), QStringLiteral("等待发送 · 撤回窗口"));
    EXPECT_TRUE(role(MailDraftQueueModel::CanUndoRole).toBool());
    EXPECT_EQ(role(MailDraftQueueModel::ScheduledForRole).toString(),
              chosen.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    EXPECT_EQ(role(MailDraftQueueModel::SectionRole).toString(), QStringLiteral("outbox"));

    // The window closes with the schedule still more than a minute away. The queue then shows the
    // waiting state it works out from the clock, while the stored entry keeps waitingUndo.
    pass(10s);
    EXPECT_EQ(role(MailDraftQueueModel::StateLabelRole).toString(), QStringLiteral("等待计划时间"));
    EXPECT_FALSE(role(MailDraftQueueModel::CanUndoRole).toBool());
    EXPECT_EQ(repository_->queue(account_).value(0).state, OutboxState::waitingUndo) << "display only";
    EXPECT_TRUE(adapter_->submittedKeys.isEmpty());

    // The ten seconds already spent are left out by measuring from the current clock: in the
    // example above 128 s remain. Five more give the outbox time to submit.
    pass(std::chrono::milliseconds(clock_.now().msecsTo(chosen)));
    pass(5s);
    EXPECT_EQ(adapter_->submittedKeys.size(), 1);
    EXPECT_EQ(role(MailDraftQueueModel::StateLabelRole).toString(), QStringLiteral("已发送"));
}

// Without the outbox's timer the repository stays quiet; the page's own timer moves the label.
TEST_F(RepositoryTest, TheDraftQueueRelabelsAnEntryWhenItsUndoWindowCloses)
{
    const QString account = connect(QStringLiteral("me@example.com"));
    const LocalDraft draft = repository_->saveDraft(account, QStringLiteral("x"), QStringLiteral("d1"),
                                                    {QStringLiteral("bob@example.org")}, QStringLiteral("s"));
    // Scheduled an hour ahead, so that the label after the window is the one for a waiting
    // schedule and not the one for an entry that is due.
    repository_->enqueue(account, draft, clock_.now().addSecs(3600));
    MailDraftQueueModel queue(*repository_, account, clock_);
    QSignalSpy changes(&queue, &QAbstractItemModel::dataChanged);
    // The count of repository notifications so far. If it is unchanged after the window closes,
    // the label was moved by the model's timer and not by a reload.
    const int quiet = notifications_;
    clock_.advance(9999ms);
    EXPECT_EQ(changes.count(), 0);
    clock_.advance(1ms);
    EXPECT_EQ(notifications_, quiet);
    // Exactly one change: the timer fires at 10,000 ms, not at 9,999, and does not repeat itself.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(queue.data(queue.index(0), MailDraftQueueModel::StateLabelRole).toString(), QStringLiteral("等待计划时间"));
    EXPECT_FALSE(queue.data(queue.index(0), MailDraftQueueModel::CanUndoRole).toBool());
}

TEST_F(MailComposeTest, TheDraftQueueListsEntriesThenDraftsAndTakesEntriesBack)
{
    LanguageGuard guard;
    // A message may be sent without a subject. The queue then shows a placeholder, which is
    // translated when the role is read and so follows the language switch below without a rebuild
    // of the model.
    auto noSubject = compose();
    noSubject->setRecipients(QStringLiteral("bob@example.org"));
    noSubject->send();
    repository_->saveDraft(account_, QStringLiteral("x"), QStringLiteral("d-kept"), {}, QStringLiteral("留着"));

    auto queue = draftQueue();
    ASSERT_EQ(queue->rowCount(), 2);
    EXPECT_EQ(queue->outboxCount(), 1);
    EXPECT_EQ(queue->draftCount(), 1);
    const auto role = [&](int row, int r) { return queue->data(queue->index(row), r).toString(); };
    EXPECT_EQ(role(0, MailDraftQueueModel::SubjectRole), QStringLiteral("无主题"));
    EXPECT_EQ(role(1, MailDraftQueueModel::SubjectRole), QStringLiteral("留着"));
    EXPECT_EQ(role(1, MailDraftQueueModel::SectionTitleRole), QStringLiteral("草稿"));
    EXPECT_EQ(role(1, MailDraftQueueModel::StateLabelRole), QString());
    MailLanguageScope::instance().setLanguage(QStringLiteral("en"));
    EXPECT_EQ(role(0, MailDraftQueueModel::SubjectRole), QStringLiteral("No subject"));
    MailLanguageScope::instance().setLanguage(QStringLiteral("zh"));

    QSignalSpy opened(queue.get(), &MailDraftQueueModel::draftOpenRequested);
    queue->openDraft(QStringLiteral("d-kept"));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first(), (QList<QVariant>{account_, QStringLiteral("d-kept")}));

    pass(3s);
    // Entries come before drafts, so row 0 is the outbox entry. Three seconds into the window the
    // undo works, and the entry joins the kept draft, which makes two.
    queue->undo(role(0, MailDraftQueueModel::IdRole));
    EXPECT_EQ(queue->notice(), QStringLiteral("已取消发送，可继续编辑。"));
    EXPECT_EQ(queue->outboxCount(), 0);
    EXPECT_EQ(queue->draftCount(), 2) << "the entry is a draft again";

    // The undone draft still has its old id, so a new page can open it and send it again. After 11
    // s the window has closed: undo() changes only the notice, and the entry stays in the outbox.
    auto again = compose({.draftId = noSubject->draftId()});
    again->send();
    pass(11s);
    queue->undo(role(0, MailDraftQueueModel::IdRole));
    EXPECT_EQ(queue->notice(), QStringLiteral("撤回窗口已结束，请检查发送队列中的真实状态。"));
    EXPECT_EQ(queue->outboxCount(), 1);
}

} // namespace
