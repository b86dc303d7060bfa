/*
 * A modal dialog that asks whether a senior executive officer changed since the last report,
 * answered by a Yes/No pair with optional comments. Form_Load takes the answer and the comments
 * from the report's header only when the stored answer is "0" or "1"; otherwise the window keeps
 * No and empty comments. limitComments trims text that would exceed the comment limit. Close
 * writes both values back to the report. Leaving by any other way, such as Escape, writes nothing.
 */
#include "forms/frm_seo_change.h"

#include "core/app_state.h"
#include "core/shell.h"
#include "forms/field_filters.h"
#include "forms/form_support.h"
#include "platform/accessibility.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace qvx {

const QString &frmSEOChange::Question()
{
    // Built once, on the first call, and shared by every window.
    static const QString text = QStringLiteral(
        "Has there been any changes in \"Senior executive officer\" at the credit union since the last Quorix "
        "report was completed?  \"Senior executive officer\" means a credit union's chief executive officer "
        "(typically this individual holds the title of president or treasurer/manager, any assistant chief "
        "executive officer (e.g., any assistant president any vice president or any assistant "
        "treasurer/manager) and the chief financial officer (controller).  The term \"senior executive "
        "officer\" also includes employees of an entity, such as a consulting firm, hired to perform the "
        "functions of positions covered by the regulation. ");
    return text;
}

frmSEOChange::frmSEOChange(Context ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmSEOChange"));
    setWindowTitle(QStringLiteral("Senior Executive Officer Change Verification"));
    setModal(true);
    buildControls();
    liftLengthLimits(this);
    buildLayout();
    Form_Load();
    installXmlCharacterGuard(this);
}

void frmSEOChange::showModal(Context ctx, QWidget *parent)
{
    frmSEOChange window(ctx, parent);
    window.exec();
}

void frmSEOChange::buildControls()
{
    Label1 = named<QLabel>(this, QStringLiteral("Label1"));
    Label1->setText(Question());
    Label1->setTextFormat(Qt::PlainText);
    Label1->setWordWrap(true);
    // Wide enough for lines of some eighty characters, and tall enough for
    // all of the question at that width, in whatever font it has.
    const int questionWidth = std::max(520, Label1->fontMetrics().averageCharWidth() * 80);
    Label1->setMinimumWidth(questionWidth);
    Label1->setMinimumHeight(Label1->heightForWidth(questionWidth));

    optYes = named<QRadioButton>(this, QStringLiteral("optYes"));
    optYes->setText(QStringLiteral("Yes"));
    optNo = named<QRadioButton>(this, QStringLiteral("optNo"));
    optNo->setText(QStringLiteral("No"));
    m_answer = new QButtonGroup(this);
    m_answer->addButton(optYes);
    m_answer->addButton(optNo);
    // No is checked from the start, so a report with no answer stored opens on No.
    optNo->setChecked(true);

    txtComments = named<QPlainTextEdit>(this, QStringLiteral("txtComments"));
    txtComments->setTabChangesFocus(true);
    txtComments->setMinimumHeight(txtComments->fontMetrics().lineSpacing() * 5 + 12);
    // Every change of the comments runs the length limit.
    connect(txtComments, &QPlainTextEdit::textChanged, this, &frmSEOChange::limitComments);

    cmdClose = named<QPushButton>(this, QStringLiteral("cmdClose"));
    cmdClose->setText(QStringLiteral("&Close"));
    cmdClose->setAutoDefault(false);
    cmdClose->setMinimumWidth(90);
    connect(cmdClose, &QPushButton::clicked, this, &frmSEOChange::cmdClose_Click);

    setEntryOrder({optYes, optNo, txtComments, cmdClose});
}

void frmSEOChange::buildLayout()
{
    auto *answer = named<QGroupBox>(this, QStringLiteral("Frame1"));
    auto *answerRow = new QHBoxLayout(answer);
    answerRow->addWidget(optYes);
    answerRow->addSpacing(24);
    answerRow->addWidget(optNo);
    answerRow->addStretch(1);

    auto *comments = named<QLabel>(this, QStringLiteral("Label2"));
    comments->setText(QStringLiteral("Comments:"));
    comments->setBuddy(txtComments);
    describeField(txtComments, comments->text(), QStringLiteral("At most 255 characters"));
    // The question is what the two options answer.
    Label1->setBuddy(answer);
    answer->setAccessibleName(QStringLiteral("Senior executive officer changed"));
    for (QRadioButton *o : {optYes, optNo})
        o->setAccessibleDescription(
            QStringLiteral("Any changes in senior executive officer since the last Quorix report"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdClose);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(12, 12, 12, 12);
    page->setSpacing(8);
    page->addWidget(Label1);
    page->addWidget(answer);
    page->addWidget(comments);
    page->addWidget(txtComments, 1);
    page->addLayout(buttons);
}

void frmSEOChange::Form_Load()
{
    const Report &r = m_ctx.state.report;
    const QString &changed = r.header(slot::official_changed);
    // A report never answered opens as the window was made, whatever its
    // comments slot holds.
    if (changed == QLatin1String("0")) {
        optNo->setChecked(true);
        setComments(r.header(slot::comments));
    } else if (changed == QLatin1String("1")) {
        optYes->setChecked(true);
        setComments(r.header(slot::comments));
    }
    adjustSize();
    CenterForm(m_ctx, this);
}

void frmSEOChange::setComments(const QString &text)
{
    // A stored text is shown whole, also when it is longer than the user may type.
    m_settingComments = true;
    txtComments->setPlainText(text);
    m_settingComments = false;
    // The recorded length raises the limit to a longer stored text: with 300 characters stored, up
    // to 300 stay allowed until the user shortens it.
    m_commentsLength = txtComments->toPlainText().size();
}

void frmSEOChange::limitComments()
{
    if (m_settingComments)
        return;
    const qsizetype length = txtComments->toPlainText().size();
    // The limit is CommentsMaxLength or the length after the last change, whichever is larger;
    // deleting text lowers it again.
    const qsizetype allowed = std::max<qsizetype>(CommentsMaxLength, m_commentsLength);
    if (length > allowed) {
        // What was just typed or pasted ends at the cursor; its overflow goes.
        QTextCursor cursor = txtComments->textCursor();
        const int end = cursor.position();
        // With 255 allowed, a length of 260 and the cursor at 100, characters 95..100 go; with the
        // cursor at 3 the start clamps to 0, and the rest is cut below.
        const int start = int(std::max<qsizetype>(end - (length - allowed), 0));
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        // The removal fires textChanged again; the flag keeps that nested call from trimming a
        // second time.
        m_settingComments = true;
        cursor.removeSelectedText();
        m_settingComments = false;
        txtComments->setTextCursor(cursor);
        // An insertion that did not end at the cursor (a drop) is cut at the end.
        if (const qsizetype still = txtComments->toPlainText().size(); still > allowed) {
            QTextCursor tail(txtComments->document());
            tail.movePosition(QTextCursor::End);
            tail.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(still - allowed));
            m_settingComments = true;
            tail.removeSelectedText();
            m_settingComments = false;
        }
    }
    // Records the final length, which the next change uses as its limit.
    m_commentsLength = txtComments->toPlainText().size();
}

void frmSEOChange::cmdClose_Click()
{
    Report &r = m_ctx.state.report;
    // Stored as "0" or "1", the two values Form_Load recognises.
    r.setHeader(slot::official_changed, optNo->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
    r.setHeader(slot::comments, txtComments->toPlainText());
    accept();
}

} // namespace qvx
