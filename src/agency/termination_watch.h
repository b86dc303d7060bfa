#pragma once

#include <QObject>

class QSocketNotifier;

namespace qvx {

// Turns SIGTERM and SIGINT into a Qt signal in the event loop, so a server can
// finish what it is doing instead of dying mid-request.
class TerminationWatch : public QObject
{
    Q_OBJECT

public:
    explicit TerminationWatch(QObject *parent = nullptr);
    ~TerminationWatch() override;

signals:
    void terminationRequested();

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace qvx
