/*
 * Each override appends one record under the object's mutex, so the port thread can report while a
 * test thread reads copies. The connect-process recorder also notifies its condition variable on
 * every append, which lets WaitUntil and WaitForCount wake as soon as an entry arrives. Lines
 * renders the entries as short fixed strings that tests can compare.
 */
#include "LinkRecorders.h"

#include <algorithm>
#include <chrono>

void TRecordingMainWindow::SetConnectedUI() {
    std::lock_guard lock(m_);
    calls_ << QStringLiteral("connected");
}

void TRecordingMainWindow::SetDisconnectedUI() {
    std::lock_guard lock(m_);
    calls_ << QStringLiteral("disconnected");
}

QStringList TRecordingMainWindow::Calls() const {
    std::lock_guard lock(m_);
    return calls_;
}

void TRecordingConnectProcess::SetStage(const QString& text, int32_t anim) {
    // The entry is filled before the lock is taken, so the lock covers only the push and the
    // notify.
    Entry e;
    e.Stage = true;
    e.StageText = text;
    e.StageAnim = anim;
    std::lock_guard lock(m_);
    entries_.push_back(e);
    cv_.notify_all();
}

void TRecordingConnectProcess::Post(const TConnectProgress& progress) {
    Entry e;
    e.Progress = progress;
    std::lock_guard lock(m_);
    entries_.push_back(e);
    cv_.notify_all();
}

std::vector<TRecordingConnectProcess::Entry> TRecordingConnectProcess::Entries() const {
    std::lock_guard lock(m_);
    return entries_;
}

QString TRecordingConnectProcess::Line(const Entry& e) {
    if (e.Stage)
        return QStringLiteral("stage %1 %2").arg(e.StageText).arg(e.StageAnim);
    const TConnectProgress& p = e.Progress;
    switch (p.Code) {
    case lnkShow:
        return QStringLiteral("show");
    case lnkRequest:
        return QStringLiteral("request");
    case lnkReply:
        return QStringLiteral("reply");
    case lnkStatus:
        return QStringLiteral("status ") + p.MessageText;
    case lnkMismatch:
        return QStringLiteral("mismatch");
    case lnkProgress:
        return QStringLiteral("progress %1").arg(p.LParam);
    case lnkDone:
        return QStringLiteral("done");
    case lnkCycle:
        return QStringLiteral("cycle");
    }
    // A code outside the listed cases leaves the switch and is shown by its number, so every entry
    // still yields a line.
    return QStringLiteral("code %1").arg(static_cast<int>(p.Code));
}

QStringList TRecordingConnectProcess::Lines() const {
    QStringList lines;
    // Entries returns a copy taken under the lock, so the formatting runs without holding the
    // mutex.
    for (const Entry& e : Entries())
        lines << Line(e);
    return lines;
}

size_t TRecordingConnectProcess::Count(TLinkCode code) const {
    std::lock_guard lock(m_);
    return std::count_if(entries_.begin(), entries_.end(),
                         [code](const Entry& e) { return !e.Stage && e.Progress.Code == code; });
}

void TRecordingConnectProcess::Clear() {
    std::lock_guard lock(m_);
    // Clear does not notify, so a waiter checks again only at the next append or when its time
    // runs out.
    entries_.clear();
}

bool TRecordingConnectProcess::WaitUntil(const std::function<bool(const std::vector<Entry>&)>& done,
                                         int timeoutMs) const {
    std::unique_lock lock(m_);
    // The predicate is checked with the lock held, before the first wait and at each wakeup; the
    // result is false only when the time runs out with done still false.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(entries_); });
}

bool TRecordingConnectProcess::WaitForCount(TLinkCode code, size_t count, int timeoutMs) const {
    return WaitUntil(
        [&](const std::vector<Entry>& entries) {
            return static_cast<size_t>(
                       std::count_if(entries.begin(), entries.end(), [&](const Entry& e) {
                           return !e.Stage && e.Progress.Code == code;
                       })) >= count;
        },
        timeoutMs);
}
