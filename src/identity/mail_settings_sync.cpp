/*
 * Runs the cycle that keeps one user's settings and the service's copy in step: capture local
 * edits into a queue, pull the service's document, send the queue, lay what still waits over the
 * reply and apply the result here. Steps are coroutines that can outlive the user or the switch,
 * so each run remembers the value of generation_ it started with and tests it again after waiting.
 * Changing the user, flipping the switch, deleting the cloud copy or disposing raises that
 * counter, which strands older runs. baseline_ is the device's document as last seen, and a
 * capture queues the difference from it. The queue, baseline, switch and last remote snapshot are
 * stored per user, so an interrupted run can be picked up after a restart.
 */
#include "identity/mail_settings_sync.h"

#include "core/errors.h"
#include "core/quiet_task.h"

namespace corvane {

// Construction has two phases because identityChanged() ends in restore(), which calls
// shared_from_this(); that works only once a shared_ptr owns the object. The direct call picks up
// a user who was signed in before the connection existed.
std::shared_ptr<MailSettingsSync> MailSettingsSync::create(MailCorvaneAccount &identity,
                                                           std::shared_ptr<MailSyncStateStore> states, Callbacks callbacks,
                                                           Clock &clock)
{
    std::shared_ptr<MailSettingsSync> sync(new MailSettingsSync(identity, std::move(states), std::move(callbacks), clock));
    sync->identityConnection_ =
        QObject::connect(&identity, &MailCorvaneAccount::changed, sync.get(), &MailSettingsSync::identityChanged);
    sync->identityChanged();
    return sync;
}

MailSettingsSync::MailSettingsSync(MailCorvaneAccount &identity, std::shared_ptr<MailSyncStateStore> states,
                                   Callbacks callbacks, Clock &clock)
    : identity_(&identity), states_(std::move(states)), callbacks_(std::move(callbacks)), clock_(clock)
{
}

MailSettingsSync::~MailSettingsSync() = default;

// --- Conditions ----------------------------------------------------------------------------------

bool MailSettingsSync::identityIdle() const
{
    // identity_ is a QPointer and turns null when the account object is destroyed, so a test
    // through here also covers an account that is gone.
    return identity_ && !identity_->busy();
}

bool MailSettingsSync::current(int generation) const
{
    // Tested after waits to decide whether a run may still touch state. A busy account fails it
    // too, even when the generation still matches.
    return !disposed_ && generation == generation_ && userKey_ && identityIdle();
}

bool MailSettingsSync::active(int generation) const
{
    return current(generation) && enabled_;
}

MailSettingsSync::StillCurrent MailSettingsSync::activeCheck(int generation)
{
    // Holds a weak pointer, so a check kept by a client or callback does not keep this object
    // alive; once the object is gone the answer is false.
    return [weak = weak_from_this(), generation] {
        const auto self = weak.lock();
        return self && self->active(generation);
    };
}

bool MailSettingsSync::mayAct() const
{
    // syncing_ is set by deleteCloudData() as well as by a cycle, so neither can start while the
    // other runs.
    return ready_ && identityIdle() && identity_->profile() && !syncing_;
}

bool MailSettingsSync::canOperate() const
{
    return mayAct() && enabled_;
}

qint64 MailSettingsSync::nowMs() const
{
    return clock_.now().toMSecsSinceEpoch();
}

bool MailSettingsSync::fresh() const
{
    // Without a recorded sync the answer is false. The limit is exclusive: with a freshness of six
    // hours, a sync 5 h 59 min ago is fresh and one exactly 6 h ago is not.
    return lastSync_ && nowMs() - *lastSync_ < std::chrono::milliseconds(kFreshness).count();
}

void MailSettingsSync::notify()
{
    if (!disposed_)
        Q_EMIT changed();
}

bool MailSettingsSync::quietPeriodRunning() const
{
    // Both parts are needed: timer_ stays set after it has fired, and timer_.reset() elsewhere
    // leaves quietPeriodArmed_ true.
    return timer_ && quietPeriodArmed_;
}

void MailSettingsSync::startQuietPeriod()
{
    quietPeriodArmed_ = true;
    // The callback lowers the flag before starting the cycle, so a capture that runs from then on
    // sees no quiet period and may start a new one.
    timer_ = clock_.schedule(kQuietPeriod, false, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->quietPeriodArmed_ = false;
            runQuietly(self->synchronize());
        }
    });
}

// --- The signed-in user ----------------------------------------------------------------------------

void MailSettingsSync::identityChanged()
{
    // A busy account counts as having no user. If it reports a change while busy and another when
    // idle again, the state is dropped and then loaded afresh from the store.
    std::optional<QString> user;
    if (identityIdle() && identity_->profile())
        user = identity_->profile()->username;
    // Other changes of the account arrive here too; without this return each would throw away the
    // loaded state and abandon a running cycle.
    if (user == userKey_)
        return;
    // Raised before the fields are cleared, so runs begun for the previous user fail current() and
    // cannot write into the new user's state. applying_ is not cleared here; the run that set it
    // does that on its way out.
    ++generation_;
    timer_.reset();
    userKey_ = user;
    enabled_ = syncing_ = ready_ = seedRequested_ = persistBlocked_ = false;
    status_ = MailSettingsSyncStatus::off;
    remote_.reset();
    lastSync_.reset();
    lastNetworkSync_.reset();
    pending_ = {};
    baseline_.reset();
    notify();
    if (user)
        runQuietly(restore(*user, generation_));
}

// Loads the stored state, queues edits made since it was written, then runs a cycle unless the
// last one is recent enough. An exception on the way to the cycle ends in the failed status with
// sync off.
QCoro::Task<void> MailSettingsSync::restore(QString user, int generation)
{
    const auto self = shared_from_this();
    try {
        auto reading = states_->read(user);
        const std::optional<Json> state = co_await std::move(reading);
        if (!current(generation))
            co_return;
        if (state) {
            // A missing or null entry leaves the member empty, which is how persistedState()
            // records an absent baseline. An object that breaks the document rules throws and ends
            // in the catch below.
            if (const auto remote = state->find("remote"); remote != state->end() && remote->is_object())
                remote_ = MailLightSyncSnapshot::parse(*remote);
            if (const auto baseline = state->find("baseline"); baseline != state->end() && baseline->is_object())
                baseline_ = MailLightSyncDocument::parse(*baseline);
            if (const auto pending = state->find("pending"); pending != state->end() && pending->is_object())
                pending_ = MailPendingSettings::fromJson(*pending);
            enabled_ = state->value("enabled", Json()) == Json(true);
            if (const auto last = state->find("last_sync"); last != state->end() && last->is_number_integer())
                lastSync_ = last->get<qint64>();
        }
        // With no stored baseline the device's present document becomes the starting point, so the
        // capture that follows does not take existing settings for new edits.
        if (!baseline_) {
            auto local = callbacks_.localDocument();
            baseline_ = co_await std::move(local);
        }
        if (!current(generation))
            co_return;
        // Must come before the capture below, because captureStep() does nothing until ready_ is
        // set.
        ready_ = true;
        status_ = enabled_ ? MailSettingsSyncStatus::idle : MailSettingsSyncStatus::off;
        notify();
        if (!enabled_)
            co_return;
        // Compares the device with the stored baseline. No quiet period is asked for, since the
        // cycle follows directly.
        auto capturing = captureChanges(false);
        co_await std::move(capturing);
        if (!current(generation))
            co_return;
        if (identity_->restoredFromDevice() && pending_.isEmpty() && fresh()) {
            status_ = MailSettingsSyncStatus::synced;
            notify();
            co_return;
        }
    } catch (...) {
        if (current(generation)) {
            // ready_ is set even after a failure, so that mayAct() can hold and setEnabled(true)
            // stays reachable; that call is what lifts persistBlocked_.
            ready_ = true;
            enabled_ = false;
            persistBlocked_ = true;
            status_ = MailSettingsSyncStatus::failed;
            notify();
        }
        co_return;
    }
    auto cycle = synchronize();
    co_await std::move(cycle);
}

// --- Capturing and persisting ------------------------------------------------------------------------

QCoro::Task<void> MailSettingsSync::captureChanges(bool schedule)
{
    // The generation is read when the capture is requested, not when its turn comes, so a step
    // that waited in captures_ across a change of user does nothing.
    const int generation = generation_;
    return captures_.append([self = shared_from_this(), generation, schedule] { return self->captureStep(generation, schedule); });
}

QCoro::Task<void> MailSettingsSync::captureStep(int generation, bool schedule)
{
    const auto self = shared_from_this();
    // While a result is being applied the device holds values that baseline_ lacks, and a capture
    // would queue them as local edits. Tested again after the wait, since applying may have begun
    // meanwhile.
    const auto mayCapture = [&] { return current(generation) && !applying_; };
    if (!mayCapture() || !ready_)
        co_return;
    auto local = callbacks_.localDocument();
    // A validated copy, so that nothing the callback built by hand slips past the rules.
    const MailLightSyncDocument next = MailLightSyncDocument::parse((co_await std::move(local)).toJson());
    if (!mayCapture())
        co_return;
    // Nothing new: whatever waits is stored already and keeps its own schedule. The repository
    // notifies every few seconds, and each of those would otherwise rewrite the state and, while
    // the service keeps failing, start another cycle.
    if (baseline_ && next.toJson().dump() == baseline_->toJson().dump())
        co_return;
    // Changes are queued while sync is off too, once this device has talked to the service.
    const Json queuedBefore = pending_.changes();
    // With sync off and no remote snapshot, the edit goes into baseline_ alone; a later first
    // upload sends the baseline in full, so it is still included.
    if ((enabled_ || remote_) && baseline_)
        pending_.capture(*baseline_, next, nowMs());
    // The baseline can move without anything being queued, for instance when a hint disappears
    // from the device, so the queue itself is compared.
    const bool queued = pending_.changes() != queuedBefore;
    baseline_ = next;
    auto writing = persist();
    co_await std::move(writing);
    // Only a new change pushes the quiet period on: the repository notifies after every outbox
    // run, and were each of those captures to restart it, waiting changes would never go out.
    if (current(generation) && enabled_ && !pending_.isEmpty() && schedule && (queued || !quietPeriodRunning()))
        startQuietPeriod();
}

Json MailSettingsSync::persistedState() const
{
    Json state = Json::object();
    state["enabled"] = enabled_;
    state["pending"] = pending_.changes();
    state["baseline"] = baseline_ ? baseline_->toJson() : Json();
    state["last_sync"] = lastSync_ ? Json(*lastSync_) : Json();
    if (remote_)
        state["remote"] = remote_->toJson();
    return state;
}

QCoro::Task<void> MailSettingsSync::persist()
{
    // While writing is blocked this returns normally, and callers carry on as if the state had
    // been stored.
    if (!userKey_ || persistBlocked_)
        co_return;
    // Each write carries the state of its own moment and reaches the store in call order.
    auto writing = writes_.append(
        [states = states_, user = *userKey_, state = persistedState()] { return states->write(user, state); });
    co_await std::move(writing);
}

// --- The cycle -----------------------------------------------------------------------------------

QCoro::Task<void> MailSettingsSync::synchronize()
{
    if (!canOperate())
        co_return;
    const auto self = shared_from_this();
    timer_.reset();
    const int generation = generation_;
    try {
        // Comes before the pull so that local edits are already queued when the service's values
        // are applied; otherwise those values would replace them.
        auto capturing = captureChanges(false);
        co_await std::move(capturing);
    } catch (...) {
        if (current(generation)) {
            status_ = MailSettingsSyncStatus::failed;
            notify();
        }
        co_return;
    }
    // The capture may have waited long enough for another caller to get here first. Of two calls
    // that both passed canOperate(), the first sets syncing_ and the second leaves here.
    if (!active(generation) || syncing_)
        co_return;
    syncing_ = true;
    status_ = MailSettingsSyncStatus::syncing;
    notify();

    // Held until the cycle ends: the application may destroy the identity while a call waits.
    const std::shared_ptr<CorvaneAccountClient> client = identity_->client();
    // Kept as an inner coroutine so that its early returns still reach the cleanup of applying_
    // and syncing_ below. It captures locals by reference and must therefore be awaited before
    // this function ends.
    const auto step = [&]() -> QCoro::Task<void> {
        auto pulling = client->pullMailSettings();
        MailLightSyncSnapshot service = co_await std::move(pulling);
        if (!active(generation))
            co_return;
        const bool serviceEmpty = service.document.preferences().empty() && service.document.accounts().isEmpty();
        // An empty document with a revision above zero is not refilled by an ordinary cycle. Say
        // the copy was deleted at revision 7: this device seeds it again only after sync was
        // turned on by hand, which sets seedRequested_.
        if (baseline_ && (service.revision == 0 || (seedRequested_ && serviceEmpty)))
            pending_.seed(*baseline_, service.deletedAt, nowMs());
        if (baseline_)
            pending_.restoreMissingHints(*baseline_, service, nowMs());
        if (!pending_.isEmpty()) {
            // A copy, because captures may change pending_ while the request is under way. If
            // "dark" is sent and the user picks "light" meanwhile, acknowledge() leaves "light"
            // queued and applyTo() lays it over the reply.
            const MailPendingSettings sent = pending_;
            // Stores the queue, including freshly seeded entries, before sending, so a run cut
            // short here can send the same changes with the same stamps later.
            auto writing = persist();
            co_await std::move(writing);
            if (!active(generation))
                co_return;
            auto patching = client->patchMailSettings(MailLightSyncDelta(service.revision, sent.changes()),
                                                     activeCheck(generation));
            service = co_await std::move(patching);
            if (!active(generation))
                co_return;
            pending_.acknowledge(sent);
        }
        remote_ = service;
        // Cleared only after the pull and any patch succeeded; a failure before this point leaves
        // the request standing for the next cycle.
        seedRequested_ = false;
        // Worked out before anything is applied, so a hint that breaks a rule fails the cycle with
        // the device's settings untouched.
        const MailAppliedSettings applied = pending_.applyTo(service.document);

        applying_ = true;
        applyingGeneration_ = generation;
        auto hints = callbacks_.applyAccountHints(applied.hints, activeCheck(generation));
        co_await std::move(hints);
        if (!active(generation))
            co_return;
        auto preferences = callbacks_.applyPreferences(applied.preferences, activeCheck(generation));
        co_await std::move(preferences);
        if (!active(generation))
            co_return;
        // The baseline is read back from the device instead of taken from `applied`, so it matches
        // what the next capture will read and applied values are not queued as edits.
        auto local = callbacks_.localDocument();
        baseline_ = co_await std::move(local);
        if (!active(generation))
            co_return;
        applying_ = false;
        lastSync_ = nowMs();
        status_ = MailSettingsSyncStatus::synced;
        auto writing = persist();
        co_await std::move(writing);
    };
    try {
        auto running = step();
        co_await std::move(running);
    } catch (const CorvaneAccountFailure &failure) {
        // The waitingNetwork status also steers networkRestored(), which then runs a cycle even
        // with an empty queue.
        if (active(generation))
            status_ = failure.error() == CorvaneAccountError::serviceUnavailable ? MailSettingsSyncStatus::waitingNetwork
                                                                                : MailSettingsSyncStatus::failed;
    } catch (...) {
        if (active(generation))
            status_ = MailSettingsSyncStatus::failed;
    }
    // Whoever set `applying_` clears it, even when the user or the switch changed meanwhile:
    // left set, every later capture would be skipped and the next cycle would undo local edits.
    if (applyingGeneration_ == generation)
        applying_ = false;
    // A stranded run must leave syncing_ alone: whoever raised the generation has already set it,
    // and a deletion needs it to stay true.
    if (current(generation)) {
        syncing_ = false;
        notify();
        // Changes made during the cycle go out after the quiet period.
        if (enabled_ && !pending_.isEmpty() && status_ == MailSettingsSyncStatus::synced)
            startQuietPeriod();
    }
}

// --- Commands ------------------------------------------------------------------------------------

QCoro::Task<void> MailSettingsSync::setEnabled(bool on)
{
    // Turning sync off skips this test, so it also works in the middle of a cycle.
    if (on && !mayAct())
        co_return;
    if (!userKey_)
        co_return;
    const auto self = shared_from_this();
    // Strands a running cycle, which will then no longer reset syncing_ itself; that is why it is
    // cleared here.
    const int generation = ++generation_;
    timer_.reset();
    syncing_ = false;
    enabled_ = on;
    seedRequested_ = on;
    status_ = on ? MailSettingsSyncStatus::idle : MailSettingsSyncStatus::off;
    // Turning sync on by hand is the one thing that lets a state that could not be read be
    // written over.
    if (on)
        persistBlocked_ = false;
    try {
        auto writing = persist();
        co_await std::move(writing);
    } catch (...) {
        // A failed write leaves sync off in either direction, with the failed status showing that
        // the choice was not stored.
        if (current(generation)) {
            enabled_ = false;
            status_ = MailSettingsSyncStatus::failed;
            notify();
        }
        co_return;
    }
    if (!current(generation))
        co_return;
    notify();
    if (!on)
        co_return;
    try {
        auto capturing = captureChanges(false);
        co_await std::move(capturing);
    } catch (...) {
        // The cycle captures again and reports the failure.
    }
    auto cycle = synchronize();
    co_await std::move(cycle);
}

QCoro::Task<void> MailSettingsSync::foreground()
{
    if (!canOperate())
        co_return;
    const auto self = shared_from_this();
    try {
        auto capturing = captureChanges(false);
        co_await std::move(capturing);
    } catch (...) {
        // The cycle captures again and reports the failure.
    }
    // The capture above has to come first, since an edit it queues is a reason to sync even when
    // the last sync is fresh.
    if (pending_.isEmpty() && fresh())
        co_return;
    auto cycle = synchronize();
    co_await std::move(cycle);
}

QCoro::Task<void> MailSettingsSync::networkRestored()
{
    // Sync goes ahead for either of two reasons: changes wait, or the last cycle failed because
    // the service was unavailable.
    if (!canOperate() || (pending_.isEmpty() && status_ != MailSettingsSyncStatus::waitingNetwork))
        co_return;
    const qint64 now = nowMs();
    // With a spacing of 60 s, signals at 0, 30 and 70 s start cycles at 0 and 70 s. The time is
    // noted before the cycle runs, so a failed attempt counts as well.
    if (lastNetworkSync_ && now - *lastNetworkSync_ < std::chrono::milliseconds(kNetworkSpacing).count())
        co_return;
    lastNetworkSync_ = now;
    const auto self = shared_from_this();
    auto cycle = synchronize();
    co_await std::move(cycle);
}

QCoro::Task<void> MailSettingsSync::deleteCloudData()
{
    // Uses mayAct() and not canOperate(), so the cloud copy can be deleted while sync is off.
    if (!mayAct())
        co_return;
    const auto self = shared_from_this();
    const int generation = ++generation_;
    timer_.reset();
    enabled_ = false;
    // Makes mayAct() false for the length of the deletion, which keeps cycles, hint edits and a
    // second deletion from starting.
    syncing_ = true;
    notify();
    try {
        // "Off" is stored before the service is asked, so a crash cannot turn sync back on.
        auto writing = persist();
        co_await std::move(writing);
        if (!current(generation))
            co_return;
        // Held until the call ends: the application may destroy the identity while it waits.
        const std::shared_ptr<CorvaneAccountClient> client = identity_->client();
        // Checks current() and not active(): enabled_ is already false here, so activeCheck()
        // would refuse every time.
        auto deleting = client->deleteMailSettings([weak = weak_from_this(), generation] {
            const auto sync = weak.lock();
            return sync && sync->current(generation);
        });
        const MailLightSyncSnapshot service = co_await std::move(deleting);
        if (current(generation)) {
            remote_ = service;
            // Queued edits are dropped with the copy they were meant for. Their values remain in
            // baseline_, from which turning sync on again can seed the service.
            pending_ = {};
            lastSync_ = nowMs();
            status_ = MailSettingsSyncStatus::off;
            auto saving = persist();
            co_await std::move(saving);
        }
    } catch (...) {
        if (current(generation))
            status_ = MailSettingsSyncStatus::failed;
    }
    if (current(generation)) {
        syncing_ = false;
        notify();
    }
}

QCoro::Task<void> MailSettingsSync::updateAccountHint(MailAccountDisplayHint hint)
{
    if (!canOperate())
        co_return;
    const auto self = shared_from_this();
    // The round trip through JSON applies the parser's rules to a hint built by hand, and a bad
    // one throws before the queue or remote_ changes.
    const MailAccountDisplayHint checked = MailAccountDisplayHint::parse(hint.toJson());
    MailLightSyncSnapshot service = remote_.value_or(MailLightSyncSnapshot{});
    pending_.queueHint(service.document, checked, nowMs());

    Json accounts = Json::array();
    bool replaced = false;
    // The edited hint takes the place of the stored one with the same mapping id, keeping the
    // order; an id not found is appended.
    for (const MailAccountDisplayHint &stored : service.document.accounts()) {
        const bool same = sameMappingId(stored.localMappingId, checked.localMappingId);
        accounts.push_back(same ? checked.toJson() : stored.toJson());
        replaced = replaced || same;
    }
    if (!replaced)
        accounts.push_back(checked.toJson());
    Json document = service.document.toJson();
    document["accounts"] = accounts;
    service.document = MailLightSyncDocument::parse(document);
    // remote_ now shows the edit although the service has not seen it. The revision stays as it
    // was, and the next successful cycle replaces the snapshot with the service's reply.
    remote_ = service;

    const int generation = generation_;
    applying_ = true;
    applyingGeneration_ = generation;
    try {
        auto applying = callbacks_.applyAccountHints(service.document.accounts(), activeCheck(generation));
        co_await std::move(applying);
        if (!active(generation)) {
            // The flag is cleared only while this edit still owns it. If the edit began at
            // generation 4 and a cycle of generation 5 has since set the flag, that cycle clears
            // it.
            if (applyingGeneration_ == generation)
                applying_ = false;
            co_return;
        }
        auto local = callbacks_.localDocument();
        MailLightSyncDocument applied = co_await std::move(local);
        if (!active(generation)) {
            if (applyingGeneration_ == generation)
                applying_ = false;
            co_return;
        }
        // Takes in the hint just applied, so the next capture does not queue it a second time.
        baseline_ = std::move(applied);
    } catch (...) {
        if (applyingGeneration_ == generation)
            applying_ = false;
        // Unlike a cycle, a hint edit passes its failure on to the caller.
        throw;
    }
    applying_ = false;
    auto writing = persist();
    co_await std::move(writing);
    if (!active(generation))
        co_return;
    notify();
    // Starts the period afresh even if one is running: with 45 s, edits at 0 and 30 s go out
    // together at 75 s.
    startQuietPeriod();
}

void MailSettingsSync::dispose()
{
    // Never reset, so current() stays false for every generation and notify() stays silent from
    // here on.
    disposed_ = true;
    ++generation_;
    timer_.reset();
    QObject::disconnect(identityConnection_);
}

} // namespace corvane
