/*
 * Builds the pieces the entry windows share: named child controls, captions tied to their fields,
 * lines and grid rows of fields, and the read-only row grids. Captions numbers its labels in
 * creation order, so the order of its calls fixes each label's name. loadOnCurrentRow needs the
 * selection model that setModel in setUpRowGrid creates, so it comes after it. selectRow relies on
 * that hook to load a new row and calls the loader itself for an unchanged one. fitGridToCaptions
 * reads the columns' resize modes, so it comes after fixGridColumn.
 */
#include "forms/form_support.h"

#include "forms/display_grid_model.h"
#include "platform/accessibility.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace qvx {

void makeNamedEdits(QWidget *parent, std::initializer_list<NamedEdit> edits)
{
    // Each member pointer receives a new line edit owned by parent, named by the entry's name.
    for (const NamedEdit &e : edits)
        *e.member = named<QLineEdit>(parent, QLatin1String(e.name));
}

void fitChars(QWidget *w, int chars)
{
    // The width of `chars` zero digits in the field's own font, plus a fixed 16 pixels.
    w->setFixedWidth(w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 16);
}

QLabel *Captions::operator()(const QString &text, QWidget *buddy)
{
    // The pre-increment makes the first caption Label1, then Label2, and so on across the whole
    // window.
    auto *label = named<QLabel>(m_owner, QStringLiteral("Label") + QString::number(++m_count));
    label->setText(text);
    label->setBuddy(buddy);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A button says its own text; the caption of an option group is said as
    // the option's description instead.
    if (qobject_cast<QAbstractButton *>(buddy))
        buddy->setAccessibleDescription(withoutMnemonic(text).trimmed());
    else
        describeField(buddy, text);
    return label;
}

QHBoxLayout *fieldLine(std::initializer_list<LinePart> parts)
{
    auto *line = new QHBoxLayout;
    for (const LinePart &part : parts) {
        // A widget wins over any gap; a part with neither a widget nor a positive gap becomes a
        // stretch with its own factor.
        if (part.widget)
            line->addWidget(part.widget, part.stretch);
        else if (part.gap > 0)
            line->addSpacing(part.gap);
        else
            line->addStretch(part.stretch);
    }
    return line;
}

void addCaptionedLines(QGridLayout *grid, Captions &caption, std::initializer_list<CaptionedLine> lines, int firstRow,
                       int column)
{
    int row = firstRow;
    for (const CaptionedLine &l : lines) {
        grid->addWidget(caption(l.text, l.buddy), row, column);
        // The line takes the buddy's place; the buddy is not added here, only named by the
        // caption.
        if (l.line)
            grid->addLayout(l.line, row, column + 1, 1, l.span);
        else
            grid->addWidget(l.buddy, row, column + 1, 1, l.span);
        ++row;
    }
}

void setUpRowGrid(QTableView *grid, DisplayGridModel *model)
{
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setAlternatingRowColors(true);
    grid->setWordWrap(false);
    // Tab moves between the window's fields and so leaves the grid; the
    // arrows move within it. A grid that kept Tab for its cells would walk
    // into the next row, and loading it would empty the entry fields.
    grid->setTabKeyNavigation(false);
    // Rows a little taller than one line of the grid's font, fixed so they cannot be dragged.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *columns = grid->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setSectionResizeMode(QHeaderView::Stretch);
}

void fixGridColumn(QTableView *grid, int column, const QString &sample)
{
    QHeaderView *columns = grid->horizontalHeader();
    columns->setSectionResizeMode(column, QHeaderView::Fixed);
    // The sample's width in the grid's font plus 24 pixels, kept out of the stretched share.
    columns->resizeSection(column, grid->fontMetrics().horizontalAdvance(sample) + 24);
}

void fitGridToCaptions(QTableView *grid)
{
    const QHeaderView *columns = grid->horizontalHeader();
    // Starts from the fixed parts: the row numbers, both frame edges and a vertical scroll bar.
    int width = grid->verticalHeader()->sizeHint().width() + 2 * grid->frameWidth() +
                grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Stretched columns share the room equally, so each needs the widest
    // caption among them.
    int stretched = 0;
    int widest = 0;
    for (int c = 0; c < columns->count(); ++c) {
        if (columns->isSectionHidden(c))
            continue;
        const int caption = columns->sectionSizeHint(c);
        if (columns->sectionResizeMode(c) == QHeaderView::Stretch) {
            ++stretched;
            widest = std::max(widest, caption);
        } else {
            // A fixed column counts at its set width or its caption, whichever is wider.
            width += std::max(caption, columns->sectionSize(c));
        }
    }
    // For example, three stretched columns whose captions need 60, 90 and 75 pixels add 3 × 90 =
    // 270.
    width += stretched * widest;
    // Never lowers a minimum width set earlier.
    grid->setMinimumWidth(std::max(grid->minimumWidth(), width));
}

void loadOnCurrentRow(QTableView *grid, QObject *receiver, std::function<void(int)> load)
{
    // The connection ends with receiver, so load never runs after its window is gone.
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, receiver,
                     [load = std::move(load)](const QModelIndex &current) {
                         if (current.isValid())
                             load(current.row());
                     });
}

int currentGridRow(const QTableView *grid)
{
    const QModelIndex current = grid->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void selectRow(QTableView *grid, int row, const std::function<void(int)> &load)
{
    const QModelIndex index = grid->model()->index(row, 0);
    // Moving to the row already current emits no currentRowChanged, so the loader runs directly;
    // otherwise the loadOnCurrentRow hook loads it.
    if (currentGridRow(grid) == row)
        load(row);
    else
        grid->setCurrentIndex(index);
    // Selecting after the move highlights the whole row even when it was current but not selected.
    grid->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void scrollGridBack(QTableView *grid, int row, int back)
{
    QAbstractItemModel *model = grid->model();
    // Row 10 with back 3 puts row 7 at the top; row 1 with back 3 clamps to row 0. The second call
    // keeps row itself in view.
    grid->scrollTo(model->index(std::max(row - back, 0), 0), QAbstractItemView::PositionAtTop);
    grid->scrollTo(model->index(row, 0), QAbstractItemView::EnsureVisible);
}

} // namespace qvx
