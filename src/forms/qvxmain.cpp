#include "forms/qvxmain.h"

#include <QCloseEvent>

namespace qvx {

Qvxmain::Qvxmain(Context ctx, QWidget *parent) : QWidget(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("Qvxmain"));
    setWindowTitle(QStringLiteral("Quorix"));
}

void Qvxmain::FillMainFormFromReport() {}

void Qvxmain::GatherMainFormIntoReport() {}

void Qvxmain::RefreshOfficialsGrid() {}

void Qvxmain::closeEvent(QCloseEvent *event)
{
    // The report window is the program's one document; it closes with the frame.
    if (parentWidget() && parentWidget()->isVisible())
        event->ignore();
    else
        event->accept();
}

} // namespace qvx
