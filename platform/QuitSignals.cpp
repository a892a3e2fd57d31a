#include "platform/QuitSignals.h"

#include "platform/ProcessLog.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// The pipe's write end as the handler sees it (-1: none). A lock-free atomic is safe to
// read in a signal handler.
std::atomic<int> handlerPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// The actions the handlers replaced, put back by Restore.
struct sigaction replaced[kSignalCount];

extern "C" void OnQuitSignal(int signal) {
    const int saved = errno;
    const int fd = handlerPipe.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // Non-blocking: a full pipe already holds a request to quit.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int signal)> quit, QObject* parent)
    : QObject(parent), quit(std::move(quit)) {
    int ends[2] = {-1, -1};
    if (handlerPipe.load() >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        ProcessLog::Write(QStringLiteral("quit signals: no pipe, the signals end the process as they are"));
        return;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { ReadSignals(); });
    handlerPipe.store(writeEnd);
    for (struct sigaction& before : replaced)
        before = {}; // the default action, put back should one not be replaced
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    active = true;
    for (size_t i = 0; i < kSignalCount; ++i)
        if (::sigaction(kSignals[i], &action, &replaced[i]) != 0) active = false;
    if (!active) {
        ProcessLog::Write(QStringLiteral("quit signals: a handler could not be set"));
        Restore();
    }
}

QuitSignals::~QuitSignals() {
    Restore();
}

void QuitSignals::Restore() {
    if (readEnd < 0) return;
    // The handlers first: none may write into a closed pipe.
    for (size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &replaced[i], nullptr);
    handlerPipe.store(-1);
    delete notifier;
    notifier = nullptr;
    ::close(readEnd);
    ::close(writeEnd);
    readEnd = writeEnd = -1;
    active = false;
}

void QuitSignals::ReadSignals() {
    // Every request waiting in the pipe; one quit answers them all.
    int signal = 0;
    unsigned char number = 0;
    while (::read(readEnd, &number, 1) == 1)
        signal = number;
    if (signal == 0) return;
    ProcessLog::Write(QStringLiteral("signal %1: quitting").arg(signal));
    if (quit) quit(signal);
}
