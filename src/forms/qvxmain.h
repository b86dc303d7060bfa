#pragma once

#include "app/context.h"

#include <QWidget>

namespace qvx {

// The report window: the header fields and the officials of the one report.
class Qvxmain : public QWidget
{
    Q_OBJECT
public:
    explicit Qvxmain(Context ctx, QWidget *parent = nullptr);

    // The header fields move between this window and the report only here.
    void FillMainFormFromReport();
    void GatherMainFormIntoReport();
    void RefreshOfficialsGrid();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Context m_ctx;
};

} // namespace qvx
