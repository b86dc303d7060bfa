/*
 * Qvxmain is the report's main window: credit union identification, mailing and office addresses,
 * and an officials entry area above a grid of the officials list. The constructor builds every
 * control first, because the layout, accessible descriptions, entry order and key and focus rules
 * all work on those controls. FillMainFormFromReport copies the header slots of m_ctx.state.report
 * into the fields, and GatherMainFormInto writes them back with the same slot-to-field pairing
 * that fieldForSlot uses. The officials list is driven by a RowListEditor, which calls back into
 * StoreFieldsAsOfficial, LoadOfficialIntoFields, loadValues and CompactOfficials through the
 * lambdas set in buildControls. Every Add, Update, Delete and Clear click first passes
 * leaveFocusedField, so a pending phone refusal or leaving check can stop it.
 */
#include "forms/qvxmain.h"

#include "core/app_state.h"
#include "forms/display_grid_model.h"
#include "forms/field_filters.h"
#include "forms/form_support.h"
#include "forms/row_compaction.h"
#include "forms/row_list_editor.h"
#include "forms/row_paste.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "rules/field_rules.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qvx {

namespace {

// Builds per-address object names by appending the index, so index 1 of "txtCity" gives
// "txtCity1".
QString indexed(const char *name, int index)
{
    return QLatin1String(name) + QString::number(index);
}

// Sets one option of an exclusive group; clearing the checked one leaves the
// group with none chosen, which an exclusive group does not allow by itself.
void setOption(QButtonGroup *group, QRadioButton *option, bool on)
{
    if (on) {
        // Checking a button in an exclusive group unchecks the others by itself, so nothing more
        // is needed here.
        option->setChecked(true);
        return;
    }
    // An option that is already clear needs no change, and the group's exclusivity is left
    // untouched.
    if (!option->isChecked())
        return;
    group->setExclusive(false);
    option->setChecked(false);
    group->setExclusive(true);
}

// Writes the text that the committee slots hold; FillMainFormFromReport reads it back through
// CommitteeChoice.
QString truthText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

Qvxmain::Qvxmain(Context ctx, QWidget *parent) : QWidget(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("Qvxmain"));
    setWindowTitle(QStringLiteral("Quorix"));
    // Must come first: each later step uses the controls it creates.
    buildControls();
    liftLengthLimits(this);
    buildLayout();
    describeFields();
    setTabOrder();
    installFieldRules();
}

Qvxmain::~Qvxmain() = default;

void Qvxmain::buildControls()
{
    makeNamedEdits(this, {{&txtCuNumber, "txtCuNumber"},
                          {&txtCheckDigit, "txtCheckDigit"},
                          {&txtReportDate, "txtReportDate"},
                          {&txtCuName, "txtCuName"},
                          {&txtAMDate, "txtAMDate"}});
    // Index 0 is the mailing address, 1 the office and 2 the official's, as describeFields, the
    // layout and the slot mappings use them.
    for (int i = 0; i < 3; ++i) {
        txtAddress[i] = named<QLineEdit>(this, indexed("txtAddress", i));
        txtCity[i] = named<QLineEdit>(this, indexed("txtCity", i));
        txtState[i] = named<QComboBox>(this, indexed("txtState", i));
        // Every state list gets the same entries, which lets lookups for all three addresses
        // search txtState[0].
        txtState[i]->addItems(StateListEntries());
        txtState[i]->setMaxVisibleItems(15);
        txtZipCode[i] = named<QLineEdit>(this, indexed("txtZipCode", i));
    }
    makeNamedEdits(
        this, {{&txtDaysOpen, "txtDaysOpen"}, {&txtAM, "txtAM"}, {&txtCUPhone, "txtCUPhone"}, {&txtCuFax, "txtCuFax"}});
    Option3 = named<QRadioButton>(this, QStringLiteral("Option3"));
    Option3->setText(QStringLiteral("None"));
    Option4 = named<QRadioButton>(this, QStringLiteral("Option4"));
    Option4->setText(QStringLiteral("Elected"));
    Option5 = named<QRadioButton>(this, QStringLiteral("Option5"));
    Option5->setText(QStringLiteral("Appointed"));
    // Makes the three committee options exclusive; setOption clears through this group when none
    // should be chosen.
    m_committee = new QButtonGroup(this);
    for (QRadioButton *o : {Option3, Option4, Option5})
        m_committee->addButton(o);
    txtCUEmail = named<QLineEdit>(this, QStringLiteral("txtCUEmail"));
    Check1 = named<QCheckBox>(this, QStringLiteral("Check1"));
    Check1->setText(QStringLiteral("(Check if same as mailing address)"));

    makeNamedEdits(this, {{&txtLastName, "txtLastName"}, {&txtFirstName, "txtFirstName"}, {&txtMidInit, "txtMidInit"}});
    cboTitle = named<QComboBox>(this, QStringLiteral("cboTitle"));
    cboTitle->addItems(TitleListEntries());
    cboTitle->setMinimumContentsLength(12);
    cboTitle->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    optPartTime = named<QRadioButton>(this, QStringLiteral("optPartTime"));
    optPartTime->setText(QStringLiteral("Part Time"));
    optFullTime = named<QRadioButton>(this, QStringLiteral("optFullTime"));
    optFullTime->setText(QStringLiteral("Full Time"));
    m_status = new QButtonGroup(this);
    m_status->addButton(optPartTime);
    m_status->addButton(optFullTime);
    makeNamedEdits(this, {{&txtHPhone, "txtHPhone"}, {&txtWPhone, "txtWPhone"}, {&txtEmail, "txtEmail"}});

    // The buttons come from RowListEditor; connectButtons below wires them to this window's
    // cmd*_Click handlers.
    const RowListEditor::Buttons buttons = RowListEditor::makeButtons(this);
    cmdAdd = buttons.add;
    cmdUpdate = buttons.update;
    cmdDelete = buttons.remove;
    cmdClear = buttons.clear;

    // Five captions, in the same order as the five values that shownCells returns for each row.
    m_grid = new DisplayGridModel(GridRows, GridCells,
                                  {QStringLiteral("Last Name"), QStringLiteral("First Name"), QStringLiteral("Mid"),
                                   QStringLiteral("Title"), QStringLiteral("Email Address")},
                                  this);
    DBGrid1 = named<QTableView>(this, QStringLiteral("DBGrid1"));
    setUpRowGrid(DBGrid1, m_grid);
    // Column 2 is the middle initial, whose caption is also "Mid".
    fixGridColumn(DBGrid1, 2, QStringLiteral("Mid"));
    fitGridToCaptions(DBGrid1);
    // The grid opens on its first row without loading it: creating the window
    // fills the lists and nothing else.
    DBGrid1->setCurrentIndex(m_grid->index(0, 0));
    // Connected only after the current index is set, so that initial selection loads nothing into
    // the fields.
    loadOnCurrentRow(DBGrid1, this, [this](int row) { LoadOfficialIntoFields(row); });
    RowListEditor::List officials;
    // Adding beyond this count is refused with the message below.
    officials.limit = Report::MaxOfficials;
    officials.limitMessage = QStringLiteral("Number of Officials are Limited to 50.");
    officials.count = [this] { return m_ctx.state.report.officialCount(); };
    officials.setCount = [this](int count) { m_ctx.state.report.setOfficialCount(count); };
    officials.blank = [this](int row) { m_ctx.state.report.blankOfficial(row); };
    officials.compact = [this] { CompactOfficials(); };
    // Supplies the grid's cells for one row: last name, first name, middle initial, title and
    // email, matching the captions above.
    officials.shownCells = [this](int row) {
        const Report &r = m_ctx.state.report;
        return QStringList{r.official(row, ocol::lastname), r.official(row, ocol::firstname),
                           r.official(row, ocol::midinit), r.official(row, ocol::title), r.official(row, ocol::email)};
    };
    // Hands each list change to listHistory under RowList::Officials so it can be undone; its
    // restored signal is handled below.
    officials.record = [this](const QString &text, const std::function<void()> &change) {
        m_ctx.state.listHistory.record(RowList::Officials, text, change);
    };
    officials.entryName = QStringLiteral("Official");
    officials.entriesName = QStringLiteral("Officials");
    RowListEditor::Fields fields;
    fields.store = [this](int row) { StoreFieldsAsOfficial(row); };
    fields.load = [this](int row) { LoadOfficialIntoFields(row); };
    // Clearing loads an empty row: empty texts, list indexes from LookUpListIndex of empty text,
    // and no employment status, because an empty status is neither "F" nor "P".
    fields.clear = [this] { loadValues(Report::OfficialRow{}); };
    // The report window outlives the reports it shows.
    fields.reloadOnRefresh = true;
    // Built only once every callback is set; it works on DBGrid1 and m_grid and reports through
    // m_ctx.dialogs.
    m_rows = std::make_unique<RowListEditor>(m_ctx.dialogs, DBGrid1, m_grid, officials, fields);

    RowListEditor::connectButtons(this);
    connect(Check1, &QCheckBox::clicked, this, &Qvxmain::Check1_Click);
    // An undo or redo puts back a list the grid and the fields must show.
    connect(&m_ctx.state.listHistory, &ListHistory::restored, this, [this](RowList list) {
        // Undo and redo of other lists leave this window alone.
        if (list == RowList::Officials)
            m_rows->reloadAfterRestore();
    });

    actPasteRows = named<QAction>(this, QStringLiteral("actPasteRows"));
    actPasteRows->setText(pasteTitle(RowList::Officials));
    actPasteRows->setShortcut(QKeySequence::Paste);
    // A widget shortcut pastes rows only while the grid has focus, so Paste in a text field keeps
    // its usual meaning.
    actPasteRows->setShortcutContext(Qt::WidgetShortcut);
    actImportRows = named<QAction>(this, QStringLiteral("actImportRows"));
    actImportRows->setText(importTitle(RowList::Officials) + QStringLiteral("\u2026"));
    DBGrid1->addActions({actPasteRows, actImportRows});
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(actPasteRows, &QAction::triggered, this, &Qvxmain::pasteOfficials);
    connect(actImportRows, &QAction::triggered, this, &Qvxmain::importOfficials);

    fitChars(txtCuNumber, 7);
    fitChars(txtCheckDigit, 5);
    fitChars(txtReportDate, 12);
    fitChars(txtAMDate, 12);
    for (int i = 0; i < 3; ++i) {
        fitChars(txtZipCode[i], 10);
        txtState[i]->setMinimumContentsLength(2);
        txtState[i]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // A fixed policy keeps the state lists from taking the extra width of their row.
        txtState[i]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    fitChars(txtMidInit, 3);
    fitChars(txtCUPhone, 15);
    fitChars(txtCuFax, 15);
    fitChars(txtHPhone, 15);
    fitChars(txtWPhone, 15);
}

void Qvxmain::buildLayout()
{
    Captions caption(this);

    // Credit union identification: two rows of label and field pairs.
    auto *ident = named<QGroupBox>(this, QStringLiteral("Frame1"));
    ident->setTitle(QStringLiteral("C&redit Union"));
    auto *identGrid = new QGridLayout(ident);
    addCaptionedLines(identGrid, caption,
                      {{QStringLiteral("Charter Number:"), txtCuNumber,
                        fieldLine({{txtCuNumber},
                                   LinePart::space(12),
                                   {caption(QStringLiteral("Check Digit:"), txtCheckDigit)},
                                   {txtCheckDigit},
                                   LinePart::rest()})},
                       {QStringLiteral("Credit Union Name:"), txtCuName}});
    addCaptionedLines(identGrid, caption,
                      {{QStringLiteral("Report Date (MM/DD/YYYY):"), txtReportDate},
                       {QStringLiteral("Date of this year's Election of Officials:"), txtAMDate}},
                      0, 2);
    // Only the first field column stretches, so the captions keep their width.
    identGrid->setColumnStretch(1, 1);

    // One city, state and zip row; the same three controls for every address.
    auto cityRow = [this](int i) { return fieldLine({{txtCity[i], 1}, {txtState[i]}, {txtZipCode[i]}}); };

    // Mailing address with the opening days, hours, telephone and fax.
    auto *mailing = named<QGroupBox>(this, QStringLiteral("Frame2"));
    mailing->setTitle(QStringLiteral("&Mailing"));
    auto *mailGrid = new QGridLayout(mailing);
    addCaptionedLines(
        mailGrid, caption,
        {{QStringLiteral("Mailing Address:"), txtAddress[0], nullptr, 3},
         {QStringLiteral("City-St.-Zip:"), txtCity[0], cityRow(0), 3},
         {QStringLiteral("Days Open:"), txtDaysOpen},
         {QStringLiteral("Tel/Fax:"), txtCUPhone, fieldLine({{txtCUPhone}, {txtCuFax}, LinePart::rest()}), 3}});
    addCaptionedLines(mailGrid, caption, {{QStringLiteral("Hours:"), txtAM}}, 2, 2);
    mailGrid->setColumnStretch(1, 1);
    mailGrid->setColumnStretch(3, 1);

    // Office location with the credit committee and the organisational e-mail.
    auto *office = named<QGroupBox>(this, QStringLiteral("Frame3"));
    office->setTitle(QStringLiteral("&Office"));
    auto *officeGrid = new QGridLayout(office);
    addCaptionedLines(officeGrid, caption,
                      {{QStringLiteral("Office Location:"), txtAddress[1]},
                       {QStringLiteral("City-St.-Zip:"), txtCity[1], cityRow(1)}});
    // The check box sits in the field column, under the office city row.
    officeGrid->addWidget(Check1, 2, 1);
    addCaptionedLines(officeGrid, caption,
                      {{QStringLiteral("Credit Committee: "), Option3,
                        fieldLine({{Option3}, {Option4}, {Option5}, LinePart::rest()})},
                       {QStringLiteral("Organizational Email Address:"), txtCUEmail}},
                      3);
    officeGrid->setColumnStretch(1, 1);

    auto *addresses = new QHBoxLayout;
    addresses->addWidget(mailing, 1);
    addresses->addWidget(office, 1);

    // The officials: entry fields, buttons, and the grid of the list.
    auto *officials = named<QGroupBox>(this, QStringLiteral("Frame4"));
    officials->setTitle(QStringLiteral("Officials:"));
    auto *offGrid = new QGridLayout(officials);
    // Captions of the first column line up; each row spreads its own fields.
    // The employment status has a frame of its own, without a caption.
    auto *status = named<QGroupBox>(this, QStringLiteral("Frame5"));
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(8, 2, 8, 2);
    statusRow->addWidget(optPartTime);
    statusRow->addWidget(optFullTime);
    addCaptionedLines(offGrid, caption,
                      {{QStringLiteral("Name (Last):"), txtLastName,
                        fieldLine({{txtLastName, 3},
                                   {caption(QStringLiteral("First:"), txtFirstName)},
                                   {txtFirstName, 3},
                                   {caption(QStringLiteral("Mid:"), txtMidInit)},
                                   {txtMidInit},
                                   {caption(QStringLiteral("Title:"), cboTitle)},
                                   {cboTitle, 2}})},
                       {QStringLiteral("Address:"), txtAddress[2],
                        fieldLine({{txtAddress[2], 3},
                                   {caption(QStringLiteral("City-St.-Zip:"), txtCity[2])},
                                   {txtCity[2], 2},
                                   {txtState[2]},
                                   {txtZipCode[2]},
                                   {status}})},
                       {QStringLiteral("Phone (Home):"), txtHPhone,
                        fieldLine({{txtHPhone},
                                   {caption(QStringLiteral("Work:"), txtWPhone)},
                                   {txtWPhone},
                                   {caption(QStringLiteral("Email Address:"), txtEmail)},
                                   {txtEmail, 1}})}});

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {cmdAdd, cmdUpdate, cmdDelete, cmdClear})
        buttons->addWidget(b);
    // Buttons take row 3, after the three captioned rows 0 to 2; the grid below spans both
    // columns.
    offGrid->addLayout(buttons, 3, 0, 1, 2);
    offGrid->addWidget(DBGrid1, 4, 0, 1, 2);
    // The grid's row takes all extra height of the officials frame.
    offGrid->setRowStretch(4, 1);
    offGrid->setColumnStretch(1, 1);
    // Room for five rows plus the header and 4 pixels; with 30-pixel rows and a 25-pixel header
    // that is 179 pixels.
    DBGrid1->setMinimumHeight(DBGrid1->verticalHeader()->defaultSectionSize() * 5 +
                              DBGrid1->horizontalHeader()->sizeHint().height() + 4);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 8);
    page->addWidget(ident);
    page->addLayout(addresses);
    // The officials frame is the only part of the page given a stretch, so growing the window tall
    // enlarges only it.
    page->addWidget(officials, 1);
}

void Qvxmain::describeFields()
{
    // The captions name the first field of their row; the fields beside it
    // share the caption, so they are named here, with the address they
    // belong to.
    const std::array<QString, 3> address = {QStringLiteral("Mailing"), QStringLiteral("Office"),
                                            QStringLiteral("Official's")};
    // Shared by all three zip fields, whose key rule accepts this form.
    const QString zipForm = QStringLiteral("5 digits, or 5 digits, a hyphen and 4 digits");
    for (int i = 0; i < 3; ++i) {
        describeField(txtState[i], address[i] + QStringLiteral(" State"));
        describeField(txtZipCode[i], address[i] + QStringLiteral(" Zip Code"), zipForm);
    }
    const QString date = QStringLiteral("MM/DD/YYYY");
    const QString phone = QStringLiteral("10 digits");
    // Matches the five-digit limit the key filter sets on this field.
    txtCuNumber->setAccessibleDescription(QStringLiteral("Up to 5 digits"));
    // Matches the four-digit limit the key filter sets on this field.
    txtCheckDigit->setAccessibleDescription(QStringLiteral("Up to 4 digits"));
    txtReportDate->setAccessibleDescription(date);
    txtAMDate->setAccessibleDescription(date);
    describeField(txtCUPhone, QStringLiteral("Telephone"), phone);
    describeField(txtCuFax, QStringLiteral("Fax"), phone);
    for (QLineEdit *f : {txtHPhone, txtWPhone})
        f->setAccessibleDescription(phone);
    const QString email = QStringLiteral("An address such as name@example.com");
    txtCUEmail->setAccessibleDescription(email);
    txtEmail->setAccessibleDescription(email);
    for (QRadioButton *o : {Option3, Option4, Option5})
        o->setAccessibleDescription(QStringLiteral("Credit Committee"));
    for (QRadioButton *o : {optPartTime, optFullTime})
        o->setAccessibleDescription(QStringLiteral("Official's employment"));
    describeGrid(DBGrid1, QStringLiteral("Officials"));
}

void Qvxmain::setTabOrder()
{
    // Follows the screen from top to bottom, but puts the same-as-mailing box and the grid last,
    // after the buttons.
    const QList<QWidget *> order = {
        txtCuNumber,   txtCheckDigit, txtReportDate, txtCuName, txtAMDate,     txtAddress[0], txtCity[0],
        txtState[0],   txtZipCode[0], txtDaysOpen,   txtAM,     txtCUPhone,    txtCuFax,      txtAddress[1],
        txtCity[1],    txtState[1],   txtZipCode[1], Option3,   Option4,       Option5,       txtCUEmail,
        txtLastName,   txtFirstName,  txtMidInit,    cboTitle,  txtAddress[2], txtCity[2],    txtState[2],
        txtZipCode[2], optPartTime,   optFullTime,   txtHPhone, txtWPhone,     txtEmail,      cmdAdd,
        cmdUpdate,     cmdDelete,     cmdClear,      Check1,    DBGrid1};
    setEntryOrder(order);
}

void Qvxmain::markChanged()
{
    // Only sets the flag; nothing in this window clears it.
    m_ctx.state.reportChanged = true;
}

void Qvxmain::installFieldRules()
{
    // One callback shared by every rule below, so any edit marks the report changed.
    const auto flag = [this] { markChanged(); };
    // Digits only, at most 5, and only a digit marks the report changed.
    installKeyFilter(txtCuNumber, KeyRule::Digits, FlagRule::OnDigit, flag, 5);
    installKeyFilter(txtCheckDigit, KeyRule::Digits, FlagRule::OnDigit, flag, 4);
    for (int i = 0; i < 3; ++i) {
        installKeyFilter(txtZipCode[i], KeyRule::ZipCode, FlagRule::OnDigit, flag, ZipCodeMaxLength);
        installKeyFilter(txtAddress[i], KeyRule::Any, FlagRule::OnEveryKey, flag);
        installKeyFilter(txtCity[i], KeyRule::Any, FlagRule::OnEveryKey, flag);
        // The state lists take no key filter; they mark the report changed through a focus trigger
        // instead.
        installFocusTrigger(txtState[i], flag);
    }
    installKeyFilter(txtReportDate, KeyRule::Date, FlagRule::OnEveryKey, flag);
    installKeyFilter(txtAMDate, KeyRule::Date, FlagRule::OnEveryKey, flag);
    // The title list takes no keys and marks nothing; its changes are flagged by
    // currentIndexChanged below.
    installKeyFilter(cboTitle, KeyRule::None, FlagRule::Never);
    for (QLineEdit *f :
         {txtCuName, txtDaysOpen, txtAM, txtLastName, txtFirstName, txtMidInit, txtHPhone, txtWPhone, txtEmail})
        installKeyFilter(f, KeyRule::Any, FlagRule::OnEveryKey, flag);
    // txtCUEmail takes every key and never marks the report changed.

    connect(txtCUPhone, &QLineEdit::textChanged, this, flag);
    // textChanged also fires on setText, so filling these fields from a report marks the report
    // changed too.
    connect(txtCuFax, &QLineEdit::textChanged, this, flag);
    // currentIndexChanged also fires when loadValues selects a title, not only on a user's choice.
    connect(cboTitle, &QComboBox::currentIndexChanged, this, flag);
    // clicked fires only on user clicks, so setOption and setChecked while filling flag nothing.
    for (QRadioButton *o : {Option3, Option4, Option5, optPartTime, optFullTime})
        connect(o, &QRadioButton::clicked, this, flag);

    installXmlCharacterGuard(this);

    // The refusal text given to each check is the one shown when the number is wrong.
    installPhoneLeavingCheck(txtCUPhone, m_ctx.dialogs, PhoneRefusal);
    installPhoneLeavingCheck(txtCuFax, m_ctx.dialogs, FaxRefusal);
    installPhoneLeavingCheck(txtHPhone, m_ctx.dialogs, PhoneRefusal);
    installPhoneLeavingCheck(txtWPhone, m_ctx.dialogs, PhoneRefusal);
    // A row clicked in the grid (or its row number, which takes no focus)
    // would be loaded over a phone field's wrong number.
    for (QWidget *target : {DBGrid1->viewport(), DBGrid1->verticalHeader()->viewport()})
        guardClicks(target, [this] { return leaveFocusedField(); });
    // Read each time a date is checked, so the year follows the clock rather than the window's
    // creation.
    const auto year = [this] { return m_ctx.clock.today().year(); };
    installDateLeavingRule(txtReportDate, year);
    installDateLeavingRule(txtAMDate, year);
}

// Exact, case-sensitive match over the list's items, searched from the top so the first duplicate
// wins.
int Qvxmain::LookUpListIndex(const QString &text, const QComboBox *list)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i) == text)
            return i;
    // Text not in the list, such as an empty state, selects the first item.
    return 0;
}

void Qvxmain::FillMainFormFromReport()
{
    const Report &r = m_ctx.state.report;
    // Read once, so both dates are formatted against the same year.
    const int year = m_ctx.clock.today().year();
    txtCuNumber->setText(r.header(slot::cu_number));
    txtCheckDigit->setText(r.header(slot::checkdigit));
    txtCuName->setText(r.header(slot::cu_name));
    txtReportDate->setText(FormatDateField(r.header(slot::Report_Date), year));
    txtAMDate->setText(FormatDateField(r.header(slot::am_date), year));

    txtAddress[0]->setText(r.header(slot::street));
    txtCity[0]->setText(r.header(slot::city));
    txtZipCode[0]->setText(r.header(slot::zip_code));
    txtDaysOpen->setText(r.header(slot::when_open));
    txtAM->setText(r.header(slot::hours));
    txtAddress[1]->setText(r.header(slot::actual_street));
    txtCity[1]->setText(r.header(slot::actual_city));
    txtZipCode[1]->setText(r.header(slot::actual_zip_code));
    // The three state lists are identical; the mailing one is searched.
    txtState[0]->setCurrentIndex(LookUpListIndex(r.header(slot::state), txtState[0]));
    // Searched in txtState[0], the same list entries as txtState[1].
    txtState[1]->setCurrentIndex(LookUpListIndex(r.header(slot::actual_state), txtState[0]));

    // A text that is no truth value stops the fill here with error 13. What
    // the fill did not reach is emptied on the way out: a value of the report
    // before left on the screen would be saved into this one.
    const std::array<std::pair<QRadioButton *, int>, 3> committee{
        {{Option5, slot::cc1}, {Option4, slot::cc2}, {Option3, slot::cc3}}};
    // Counts the options already set, so the handler knows which ones the fill did not reach.
    size_t reached = 0;
    try {
        for (; reached < committee.size(); ++reached)
            setOption(m_committee, committee[reached].first, CommitteeChoice(r.header(committee[reached].second)));
    } catch (const RuntimeError &) {
        // With cc2 unreadable, reached is 1: Option4 and Option3 are cleared, while Option5 keeps
        // the value just set from cc1.
        for (size_t i = reached; i < committee.size(); ++i)
            setOption(m_committee, committee[i].first, false);
        txtCUPhone->clear();
        txtCuFax->clear();
        txtCUEmail->clear();
        // Rethrown, so the caller still gets the error after the screen has been emptied.
        throw;
    }

    // Phone and fax are shown formatted; GatherMainFormInto strips them again with StripPhone.
    txtCUPhone->setText(FormatPhone(r.header(slot::phone)));
    txtCuFax->setText(FormatPhone(r.header(slot::fax)));
    // Shown whatever it holds: an address without "@" kept back here would let
    // the next gather store the previous report's address in this one.
    txtCUEmail->setText(r.header(slot::cuemail));
}

void Qvxmain::GatherMainFormIntoReport()
{
    GatherMainFormInto(m_ctx.state.report);
}

// Const, and writes into whatever report it is given, so the fields can be gathered into a copy
// without touching m_ctx.state.report.
void Qvxmain::GatherMainFormInto(Report &r) const
{
    r.setHeader(slot::cu_number, txtCuNumber->text());
    r.setHeader(slot::checkdigit, txtCheckDigit->text());
    r.setHeader(slot::cu_name, txtCuName->text());
    r.setHeader(slot::Report_Date, txtReportDate->text());
    r.setHeader(slot::am_date, txtAMDate->text());
    r.setHeader(slot::street, txtAddress[0]->text());
    r.setHeader(slot::city, txtCity[0]->text());
    // The state is stored as the selected text, which FillMainFormFromReport looks up again by
    // exact match.
    r.setHeader(slot::state, txtState[0]->currentText());
    r.setHeader(slot::zip_code, txtZipCode[0]->text());
    r.setHeader(slot::when_open, txtDaysOpen->text());
    r.setHeader(slot::hours, txtAM->text());
    r.setHeader(slot::actual_street, txtAddress[1]->text());
    r.setHeader(slot::actual_city, txtCity[1]->text());
    r.setHeader(slot::actual_state, txtState[1]->currentText());
    r.setHeader(slot::actual_zip_code, txtZipCode[1]->text());
    // Option5 goes to cc1 and Option3 to cc3, the same pairing the fill and fieldForSlot use.
    r.setHeader(slot::cc1, truthText(Option5->isChecked()));
    r.setHeader(slot::cc2, truthText(Option4->isChecked()));
    r.setHeader(slot::cc3, truthText(Option3->isChecked()));
    r.setHeader(slot::phone, StripPhone(txtCUPhone->text()));
    r.setHeader(slot::fax, StripPhone(txtCuFax->text()));
    r.setHeader(slot::cuemail, txtCUEmail->text());
}

void Qvxmain::RefreshOfficialsGrid()
{
    m_rows->refresh();
}

// Shared by loadValues and StoreFieldsAsOfficial, so loading and storing always cover the same
// columns.
std::array<std::pair<int, QLineEdit *>, 7> Qvxmain::officialTextFields() const
{
    return {{{ocol::lastname, txtLastName},
             {ocol::firstname, txtFirstName},
             {ocol::midinit, txtMidInit},
             {ocol::street, txtAddress[2]},
             {ocol::city, txtCity[2]},
             {ocol::zip_code, txtZipCode[2]},
             {ocol::email, txtEmail}}};
}

// Kept apart from the text fields because phones are formatted on load and stripped on store.
std::array<std::pair<int, QLineEdit *>, 2> Qvxmain::officialPhoneFields() const
{
    return {{{ocol::hpone, txtHPhone}, {ocol::wphone, txtWPhone}}};
}

void Qvxmain::loadValues(const Report::OfficialRow &v)
{
    for (const auto &[column, field] : officialTextFields())
        field->setText(v[column]);
    for (const auto &[column, field] : officialPhoneFields())
        field->setText(FormatPhone(v[column]));
    cboTitle->setCurrentIndex(LookUpListIndex(v[ocol::title], cboTitle));
    // The official's state is looked up in the mailing list, whose entries are the same.
    txtState[2]->setCurrentIndex(LookUpListIndex(v[ocol::state], txtState[0]));
    // Only "F" and "P" choose a button; any other value, including empty, leaves both clear.
    if (v[ocol::status] == QLatin1String("F")) {
        optFullTime->setChecked(true);
    } else if (v[ocol::status] == QLatin1String("P")) {
        optPartTime->setChecked(true);
    } else {
        setOption(m_status, optFullTime, false);
        setOption(m_status, optPartTime, false);
    }
}

void Qvxmain::LoadOfficialIntoFields(int row)
{
    loadValues(m_ctx.state.report.officialRow(row));
}

void Qvxmain::StoreFieldsAsOfficial(int row)
{
    Report &r = m_ctx.state.report;
    for (const auto &[column, field] : officialTextFields())
        r.setOfficial(row, column, field->text());
    for (const auto &[column, field] : officialPhoneFields())
        r.setOfficial(row, column, StripPhone(field->text()));
    r.setOfficial(row, ocol::title, cboTitle->currentText());
    r.setOfficial(row, ocol::state, txtState[2]->currentText());
    // Stays empty when neither button is checked, which loadValues reads back as no status.
    QString status;
    if (optFullTime->isChecked())
        status = QStringLiteral("F");
    else if (optPartTime->isChecked())
        status = QStringLiteral("P");
    r.setOfficial(row, ocol::status, status);
}

void Qvxmain::CompactOfficials()
{
    // Hands the report's official accessors to the shared compaction, with the last name and
    // account number columns.
    compactRows<Report::OfficialRows>(m_ctx.state.report, &Report::officialRow, &Report::setOfficialRow,
                                      &Report::setOfficialCount, ocol::lastname, ocol::acctnumber);
}

QWidget *Qvxmain::fieldForSlot(int s) const
{
    // Maps a header slot to the field that shows it; slots with no field here give nullptr.
    switch (s) {
    case slot::cu_number: return txtCuNumber;
    case slot::checkdigit: return txtCheckDigit;
    case slot::cu_name: return txtCuName;
    case slot::Report_Date: return txtReportDate;
    case slot::am_date: return txtAMDate;
    case slot::street: return txtAddress[0];
    case slot::city: return txtCity[0];
    case slot::state: return txtState[0];
    case slot::zip_code: return txtZipCode[0];
    case slot::when_open: return txtDaysOpen;
    case slot::hours: return txtAM;
    case slot::actual_street: return txtAddress[1];
    case slot::actual_city: return txtCity[1];
    case slot::actual_state: return txtState[1];
    case slot::actual_zip_code: return txtZipCode[1];
    case slot::cc1: return Option5;
    case slot::cc2: return Option4;
    case slot::cc3: return Option3;
    case slot::phone: return txtCUPhone;
    case slot::fax: return txtCuFax;
    case slot::cuemail: return txtCUEmail;
    default: return nullptr;
    }
}

QWidget *Qvxmain::fieldForOfficialColumn(int column) const
{
    switch (column) {
    case ocol::lastname: return txtLastName;
    case ocol::firstname: return txtFirstName;
    case ocol::midinit: return txtMidInit;
    case ocol::title: return cboTitle;
    // Status has two buttons; the checked full-time one is chosen, part time otherwise, including
    // when none is checked.
    case ocol::status: return optFullTime->isChecked() ? optFullTime : optPartTime;
    case ocol::street: return txtAddress[2];
    case ocol::city: return txtCity[2];
    case ocol::state: return txtState[2];
    case ocol::zip_code: return txtZipCode[2];
    case ocol::hpone: return txtHPhone;
    case ocol::wphone: return txtWPhone;
    case ocol::email: return txtEmail;
    default: return nullptr;
    }
}

void Qvxmain::focusHeaderField(int s)
{
    QWidget *field = fieldForSlot(s);
    // The office fields are locked while they copy the mailing address; the
    // box that locks them is where that is changed.
    if (field && !field->isEnabled())
        field = Check1;
    if (field)
        field->setFocus(Qt::OtherFocusReason);
}

void Qvxmain::focusOfficialField(int row, int column)
{
    // A row outside 0 to GridRows - 1 selects nothing, but the field is still focused.
    if (row >= 0 && row < GridRows) {
        m_rows->select(row);
        DBGrid1->scrollTo(m_grid->index(row, 0), QAbstractItemView::PositionAtCenter);
    }
    if (QWidget *field = fieldForOfficialColumn(column))
        field->setFocus(Qt::OtherFocusReason);
}

int Qvxmain::gridRow() const
{
    return m_rows->currentRow();
}

bool Qvxmain::leaveFocusedField()
{
    // A phone field already refusing its number keeps focus, and the check is not run a second
    // time.
    for (QLineEdit *f : {txtCUPhone, txtCuFax, txtHPhone, txtWPhone})
        if (leavingRefusalPending(f))
            return false;
    // Otherwise the focused field's own leaving check decides; false stops the caller.
    return runLeavingCheck(focusWidget());
}

void Qvxmain::cmdAdd_Click()
{
    if (!leaveFocusedField())
        return;
    // A negative row means nothing was added, for example when the list is full.
    if (const int row = m_rows->add(); row >= 0)
        m_rows->show(row);
}

void Qvxmain::cmdUpdate_Click()
{
    if (!leaveFocusedField())
        return;
    // When update does not take the entry, it is added as a new official; leaveFocusedField runs
    // again there.
    if (!m_rows->update())
        cmdAdd_Click();
}

void Qvxmain::cmdDelete_Click()
{
    if (!leaveFocusedField())
        return;
    m_rows->remove();
}

void Qvxmain::cmdClear_Click()
{
    if (!leaveFocusedField())
        return;
    // Selects an empty row so the next Add or Update fills it, and puts the cursor on the first
    // field.
    m_rows->selectFirstEmptyRow();
    txtLastName->setFocus(Qt::OtherFocusReason);
}

void Qvxmain::showPasted(int firstRow)
{
    // A negative first row means nothing was pasted or imported, so the grid is left as it was.
    if (firstRow < 0)
        return;
    // The grid is refreshed before the first new row is selected, so that row is already shown.
    m_rows->refresh();
    m_rows->show(firstRow);
}

void Qvxmain::pasteOfficials()
{
    showPasted(PasteClipboardRows(m_ctx, this, RowList::Officials));
}

void Qvxmain::importOfficials()
{
    showPasted(ImportRows(m_ctx, this, RowList::Officials));
}

void Qvxmain::Check1_Click()
{
    // Copies the mailing address once; later edits to the mailing fields are not followed.
    const bool same = Check1->isChecked();
    if (same) {
        txtAddress[1]->setText(txtAddress[0]->text());
        txtCity[1]->setText(txtCity[0]->text());
        txtZipCode[1]->setText(txtZipCode[0]->text());
        txtState[1]->setCurrentIndex(txtState[0]->currentIndex());
    } else {
        txtAddress[1]->clear();
        txtCity[1]->clear();
        txtZipCode[1]->clear();
        // Unchecking empties the office address and puts its state list back on the first item.
        txtState[1]->setCurrentIndex(0);
    }
    // Cast to QWidget so the list holds one type for line edits and the combo box.
    for (QWidget *w : {static_cast<QWidget *>(txtAddress[1]), static_cast<QWidget *>(txtCity[1]),
                       static_cast<QWidget *>(txtState[1]), static_cast<QWidget *>(txtZipCode[1])})
        w->setEnabled(!same);
}

void Qvxmain::closeEvent(QCloseEvent *event)
{
    // The report window is the program's one document; it closes with the frame.
    if (parentWidget() && parentWidget()->isVisible())
        event->ignore();
    else
        event->accept();
}

} // namespace qvx
