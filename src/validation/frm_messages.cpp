#include "validation/frm_messages.h"

#include "core/app_state.h"
#include "platform/clock.h"
#include "validation/validation.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace qvx {

namespace {
// The window was laid out in twips; 15 to a pixel at the usual 96 dots per inch.
constexpr int tw(int twips)
{
    return twips / 15;
}
} // namespace

frmMessages::frmMessages(Context ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmMessages"));
    setWindowTitle(QStringLiteral("Messages"));
    setModal(true);
    setFixedSize(tw(8265), tw(3900));

    txtMsg = new QPlainTextEdit(this);
    txtMsg->setObjectName(QStringLiteral("txtMsg"));
    txtMsg->setGeometry(tw(120), tw(120), tw(7935), tw(2775));
    txtMsg->setReadOnly(true);
    txtMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    cmdPrint = new QPushButton(QStringLiteral("&Print Confirmation"), this);
    cmdPrint->setObjectName(QStringLiteral("cmdPrint"));
    cmdPrint->setGeometry(tw(1440), tw(3240), tw(1455), tw(375));
    cmdPrint->setAutoDefault(false);

    cmdClose = new QPushButton(QStringLiteral("&OK"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(tw(3240), tw(3240), tw(1455), tw(375));
    cmdClose->setDefault(true);

    connect(cmdPrint, &QPushButton::clicked, this, &frmMessages::cmdPrint_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
}

void frmMessages::setMessage(const QString &text)
{
    m_text = text;
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    txtMsg->setPlainText(shown);
}

void frmMessages::Form_Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    if (m_ctx.state.resultKind == ResultKind::None) {
        cmdPrint->hide();
        return;
    }
    setMessage(m_text + CourioConfirmationLines(m_ctx.state, m_ctx.clock.now()));
}

void frmMessages::cmdPrint_Click()
{
    if (printConfirmation)
        printConfirmation(m_text);
}

void frmMessages::showEvent(QShowEvent *event)
{
    Form_Load();
    QDialog::showEvent(event);
}

void frmMessages::showModal(Context ctx, QWidget *parent, const QString &caption, const QString &text,
                            std::function<void(const QString &)> printConfirmation)
{
    frmMessages window(ctx, parent);
    window.setMessage(text);
    window.setWindowTitle(caption);
    window.printConfirmation = std::move(printConfirmation);
    window.exec();
}

} // namespace qvx
