/*
 * A modal dialog in which a managing official certifies a fixed compliance statement with a name,
 * a title and a date. Form_Load fills the fields from the report's certification header slots, or
 * prefills only today's date when no name is stored, and clears the shared certified flag. Yes
 * checks the three entries with CheckCertification and stores each one that passes. Only when all
 * three pass does it call the save callback, set the flag and accept. showModal returns the flag
 * as the window left it.
 */
#include "forms/frm_sec_comp.h"

#include "core/app_state.h"
#include "core/shell.h"
#include "forms/field_filters.h"
#include "forms/form_support.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/dates.h"
#include "platform/dialogs.h"
#include "rules/field_rules.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvx {

const QStringList &FrmSecComp::StatementLines()
{
    // Built once, on the first call; the null entries become the blank lines between paragraphs
    // when the list is joined with newlines.
    static const QStringList lines = {
        QStringLiteral("The credit union's Board Chairperson, President/CEO or other managing official certifies "),
        QStringLiteral("to the best of their knowledge that:"),
        QString(),
        QStringLiteral("1.  They have reviewed the Statement of Compliance - Minimum Security Devices and "),
        QStringLiteral("Procedure provided in the hardcopy of the Quorix.  "),
        QString(),
        QStringLiteral("2.  The credit union's security program equals or exceeds the standards as set forth in "),
        QStringLiteral("Section 748.0 of the Vantor Rules and Regulations."),
        QString(),
        QStringLiteral("3.  The credit union's security program has been reduced to writing, approved by the "),
        QStringLiteral("credit union's board of directors, and has provided for the installation, maintenance, and "),
        QStringLiteral("operation of security devices, if appropriate, in each of the credit union's offices."),
    };
    return lines;
}

FrmSecComp::FrmSecComp(Context ctx, std::function<bool()> saveToCurrentFile, QWidget *parent)
    : QDialog(parent), m_ctx(ctx), m_saveToCurrentFile(std::move(saveToCurrentFile))
{
    setObjectName(QStringLiteral("FrmSecComp"));
    setWindowTitle(QStringLiteral("Certification of Security Compliance"));
    setModal(true);
    buildControls();
    liftLengthLimits(this);
    buildLayout();
    Form_Load();
    installXmlCharacterGuard(this);
}

bool FrmSecComp::showModal(Context ctx, QWidget *parent, std::function<bool()> saveToCurrentFile)
{
    FrmSecComp window(ctx, std::move(saveToCurrentFile), parent);
    window.exec();
    return ctx.state.certified;
}

void FrmSecComp::buildControls()
{
    Text1 = named<QPlainTextEdit>(this, QStringLiteral("Text1"));
    Text1->setPlainText(StatementLines().join(QLatin1Char('\n')));
    Text1->setReadOnly(true);
    // Tab moves on to the name field instead of being typed into the read-only text.
    Text1->setTabChangesFocus(true);
    Text1->setFrameShape(QFrame::StyledPanel);
    // Wide and tall enough for the statement's own lines, so none is broken.
    const QFontMetrics fm = Text1->fontMetrics();
    int widest = 0;
    for (const QString &line : StatementLines())
        widest = std::max(widest, fm.horizontalAdvance(line));
    Text1->setMinimumWidth(widest + 40);
    Text1->setMinimumHeight(fm.lineSpacing() * int(StatementLines().size() + 1) + 16);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    makeNamedEdits(
        this, {{&txtcert_name, "txtcert_name"}, {&txtcert_title, "txtcert_title"}, {&txtcert_date, "txtcert_date"}});
    fitChars(txtcert_date, 14);

    CmdYes = named<QPushButton>(this, QStringLiteral("CmdYes"));
    CmdYes->setText(QStringLiteral("&Yes"));
    CmdNo = named<QPushButton>(this, QStringLiteral("CmdNo"));
    CmdNo->setText(QStringLiteral("&No"));
    for (QPushButton *b : {CmdYes, CmdNo}) {
        // With auto-default off, Enter in a field presses neither Yes nor No.
        b->setAutoDefault(false);
        b->setMinimumWidth(90);
    }
    connect(CmdYes, &QPushButton::clicked, this, &FrmSecComp::CmdYes_Click);
    connect(CmdNo, &QPushButton::clicked, this, &FrmSecComp::CmdNo_Click);

    setEntryOrder({Text1, txtcert_name, txtcert_title, txtcert_date, CmdYes, CmdNo});
}

void FrmSecComp::buildLayout()
{
    Captions caption(this);

    auto *official = named<QGroupBox>(this, QStringLiteral("Frame1"));
    official->setTitle(QStringLiteral("&Certification"));
    auto *grid = new QGridLayout(official);
    addCaptionedLines(grid, caption,
                      {{QStringLiteral("Certifying Official Name"), txtcert_name, nullptr, 2},
                       {QStringLiteral("Title"), txtcert_title, nullptr, 2},
                       {QStringLiteral("Date"), txtcert_date}});
    grid->setColumnStretch(2, 1);
    // The statement has no caption on the screen; it is read first.
    describeField(Text1, QStringLiteral("Certification statement"));
    txtcert_date->setAccessibleDescription(QStringLiteral("MM/DD/YYYY"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CmdYes);
    buttons->addWidget(CmdNo);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(12, 12, 12, 12);
    page->setSpacing(10);
    page->addWidget(Text1, 1);
    page->addWidget(official);
    page->addLayout(buttons);
}

void FrmSecComp::Form_Load()
{
    const Report &r = m_ctx.state.report;
    // A stored name marks an earlier certification, so title and date are loaded with it as
    // stored; without one only the date is prefilled.
    if (!r.header(slot::cert_name).isEmpty()) {
        txtcert_name->setText(r.header(slot::cert_name));
        txtcert_title->setText(r.header(slot::cert_title));
        txtcert_date->setText(r.header(slot::cert_date));
    } else {
        txtcert_date->setText(formatShortDate(m_ctx.clock.today()));
    }
    // Cleared on each opening, so the flag reflects only what happens in this window.
    m_ctx.state.certified = false;
    // The size is fitted before centering so CenterForm places the final size.
    adjustSize();
    CenterForm(m_ctx, this);
}

void FrmSecComp::CmdYes_Click()
{
    Report &r = m_ctx.state.report;
    // The current year from the context clock is passed in along with the three texts.
    const CertificationCheck check = CheckCertification(txtcert_name->text(), txtcert_title->text(),
                                                        txtcert_date->text(), m_ctx.clock.today().year());
    const QString errors = check.refusal();
    // The first refused entry gets the cursor after the message, so the user
    // lands where the fault is instead of hunting for it. Entries that pass
    // are stored even when another is refused.
    QLineEdit *firstRefused = nullptr;
    // Stores a passing entry in its header slot; the first failing entry becomes the one that gets
    // the cursor.
    const auto take = [&](bool passes, QLineEdit *field, int headerSlot) {
        if (passes)
            r.setHeader(headerSlot, field->text());
        else if (!firstRefused)
            firstRefused = field;
    };
    // The order name, title, date decides which refused entry is first.
    take(check.nameGiven, txtcert_name, slot::cert_name);
    take(check.titleGiven, txtcert_title, slot::cert_title);
    take(check.dateValid, txtcert_date, slot::cert_date);

    if (!errors.isEmpty()) {
        m_ctx.dialogs.message(errors, OKOnly);
        m_ctx.state.certified = false;
        firstRefused->setFocus(Qt::OtherFocusReason);
        firstRefused->selectAll();
        return;
    }
    // A failed save says so itself and does not undo the certification.
    if (m_saveToCurrentFile)
        m_saveToCurrentFile();
    m_ctx.state.certified = true;
    accept();
}

void FrmSecComp::CmdNo_Click()
{
    // No leaves the flag false and rejects the dialog without storing the entries.
    m_ctx.state.certified = false;
    reject();
}

} // namespace qvx
