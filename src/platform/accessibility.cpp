#include "platform/accessibility.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QStringList>
#include <QTableView>

namespace qvx {

QString withoutMnemonic(const QString &text)
{
    QString spoken;
    spoken.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                spoken += text.at(++i);
            continue;
        }
        spoken += text.at(i);
    }
    return spoken;
}

void describeField(QWidget *field, const QString &name, const QString &format)
{
    field->setAccessibleName(withoutMnemonic(name));
    if (!format.isEmpty())
        field->setAccessibleDescription(format);
    // On Linux a pick-list is spoken by its chosen entry, the name only while
    // the blank entry is chosen; the description keeps saying what it is.
    else if (qobject_cast<QComboBox *>(field))
        field->setAccessibleDescription(withoutMnemonic(name));
}

void setEntryOrder(const QList<QWidget *> &order)
{
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void describeGrid(QTableView *grid, const QString &name)
{
    grid->setAccessibleName(name);
    const QAbstractItemModel *model = grid->model();
    if (!model)
        return;
    QStringList captions;
    for (int c = 0; c < model->columnCount(); ++c)
        if (!grid->isColumnHidden(c))
            captions << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    grid->setAccessibleDescription(QStringLiteral("Columns: ") + captions.join(QStringLiteral(", ")));
}

void announceText(QLabel *label, const QString &text)
{
    label->setText(text);
    // The label has no name of its own, so its text is what is spoken;
    // QLabel stays silent when the text did not change.
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

} // namespace qvx
