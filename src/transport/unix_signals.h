#pragma once

// Unix signals as a Qt signal on the event loop: the handler only writes the signal's number
// into a socket pair, which a QSocketNotifier reads on the main thread. One instance at a time
// per process (a handler can reach only static state); destroying it restores the defaults.

#include <QObject>

#include <initializer_list>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace orvik {

class UnixSignals : public QObject {
    Q_OBJECT
public:
    // ok() tells whether the signals are watched.
    explicit UnixSignals(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~UnixSignals() override;
    bool ok() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    std::vector<int> m_signals;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace orvik
