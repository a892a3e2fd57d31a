#pragma once
#include <QObject>

#include <functional>

class QSocketNotifier;

// Ends the application the way its Quit does when the process is asked to end by a
// signal: SIGTERM (a desktop logout, `kill`), SIGINT (Ctrl+C in a terminal) or SIGHUP
// (the terminal went away). The handler only writes the signal's number into a pipe; the
// thread that made the object (the GUI thread) reads it and calls `quit` there. Each
// handler is reset after its first use, so the same signal sent again while the quit
// still runs ends the process at once. One instance at a time; the destructor puts the
// handlers it replaced back.
class QuitSignals final : public QObject {
  public:
    explicit QuitSignals(std::function<void(int signal)> quit, QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the pipe or a handler could not be set up (the signals then end the
    // process as they would without this object).
    bool isActive() const { return active; }

  private:
    void ReadSignals();
    void Restore();

    std::function<void(int)> quit;
    int readEnd = -1;
    int writeEnd = -1;
    QSocketNotifier* notifier = nullptr;
    bool active = false;
};
