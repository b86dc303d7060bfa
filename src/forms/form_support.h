#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QTableView;

namespace qvx {

class DisplayGridModel;

// A child control carrying its object name, the name the windows and their
// tests find it by.
template <typename T> T *named(QWidget *parent, const QString &name)
{
    auto *w = new T(parent);
    w->setObjectName(name);
    return w;
}

// Line edits named after the members they are made for, as `named` would.
struct NamedEdit
{
    QLineEdit **member;
    const char *name;
};
void makeNamedEdits(QWidget *parent, std::initializer_list<NamedEdit> edits);

// Sizes a field for `chars` digits, so short codes do not stretch across the form.
void fitChars(QWidget *w, int chars);

// Right-aligned captions for a window's fields, named Label1, Label2, ... in
// the order they are made. Each is its field's buddy and gives the field its
// spoken name.
class Captions
{
public:
    explicit Captions(QWidget *owner) : m_owner(owner) {}
    QLabel *operator()(const QString &text, QWidget *buddy);

private:
    QWidget *m_owner;
    int m_count = 0;
};

// One piece of a line of fields: a widget with its stretch factor, or a gap
// of fixed width, or a stretch that takes what the line leaves over.
struct LinePart
{
    QWidget *widget = nullptr;
    int stretch = 0;
    int gap = 0;

    static LinePart space(int pixels) { return {nullptr, 0, pixels}; }
    static LinePart rest() { return {nullptr, 1, 0}; }
};
QHBoxLayout *fieldLine(std::initializer_list<LinePart> parts);

// A captioned line of a form: the caption names `buddy`, and beside it stands
// `line` when there is one, else the buddy alone, over `span` grid columns.
struct CaptionedLine
{
    QString text;
    QWidget *buddy = nullptr;
    QLayout *line = nullptr;
    int span = 1;
};
// Lays the lines one grid row each from firstRow down, the captions in
// `column` and what they name beside them, so the captions line up.
void addCaptionedLines(QGridLayout *grid, Captions &caption, std::initializer_list<CaptionedLine> lines,
                       int firstRow = 0, int column = 0);

// The read-only list grids: whole rows, one chosen at a time, rows of a fixed
// height, the columns sharing the width.
void setUpRowGrid(QTableView *grid, DisplayGridModel *model);
// Gives column the width its caption sample needs instead of a share.
void fixGridColumn(QTableView *grid, int column, const QString &sample);
// Keeps the grid at least wide enough for every column caption whole, in
// whatever font the grid has; call it once the columns are set up.
void fitGridToCaptions(QTableView *grid);
// load runs with every new current row; losing the current row loads nothing.
void loadOnCurrentRow(QTableView *grid, QObject *receiver, std::function<void(int)> load);

// The grid's current row, -1 when there is none.
int currentGridRow(const QTableView *grid);
// Makes row current and selected and loads it, also when it already was
// current; a new current row is loaded by the grid's loadOnCurrentRow.
void selectRow(QTableView *grid, int row, const std::function<void(int)> &load);
// Shows row with up to `back` rows above it.
void scrollGridBack(QTableView *grid, int row, int back);

} // namespace qvx
