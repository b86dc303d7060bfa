#include "platform/clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace qvx {

QDate SystemClock::today() const { return QDate::currentDate(); }

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

void SystemClock::wait(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        // Paint and timers go on, so the window stays drawn and a progress
        // text shows; keys and clicks wait until the wait is over, so nothing
        // typed can start a second action in the middle of this one.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(20, std::max<qint64>(0, deadline.remainingTime()))));
    }
}

} // namespace qvx
