/*
 * Converts the old pipe-separated file filter into Qt's form, and splits paths at whichever
 * separator, "/" or "\", comes last.
 */
#include "platform/dialogs.h"

namespace qvx {

QString toQtFilter(const QString &legacyFilter)
{
    const QStringList parts = legacyFilter.split(QLatin1Char('|'));
    QStringList labels;
    // Label and pattern are read in pairs; a trailing label with no pattern after it is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts[i];
        // Qt reads the patterns from the label's parentheses; add them when absent.
        if (!label.contains(QLatin1Char('(')))
            label += QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
        labels << label;
    }
    return labels.join(QStringLiteral(";;"));
}

static qsizetype lastSeparator(const QString &path)
{
    // lastIndexOf gives -1 when a separator is absent, so a bare name makes fileTitle return the
    // whole path and folderOf the empty text.
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

QString fileTitle(const QString &path) { return path.mid(lastSeparator(path) + 1); }

QString folderOf(const QString &path) { return path.left(lastSeparator(path) + 1); }

} // namespace qvx
