#pragma once

#include <QList>
#include <QString>

class QLabel;
class QTableView;
class QWidget;

namespace qvx {

// What a screen reader says of the windows' controls. Captions give their
// fields a name of their own (Captions in form_support.h); these helpers do
// the rest.

// A caption as spoken: the mnemonic marker goes, a doubled one stays as "&".
QString withoutMnemonic(const QString &text);

// The field's spoken name and, where a form of entry is expected, the
// description that says which ("MM/DD/YYYY", "10 digits").
void describeField(QWidget *field, const QString &name, const QString &format = QString());

// Tab follows order, from the first to the last; each window sets its whole
// order here, in one place.
void setEntryOrder(const QList<QWidget *> &order);

// Names a grid. Its column captions come from the model's header, which a
// screen reader reads with each cell; the description lists them once.
void describeGrid(QTableView *grid, const QString &name);

// Shows text in a label that reports progress (the status bar's panel, a
// result count) and tells a screen reader that it changed, also when the
// same text is shown again, so each step of a retry is heard.
void announceText(QLabel *label, const QString &text);

} // namespace qvx
