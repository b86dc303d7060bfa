#pragma once

#include "core/context.h"
#include "report/report.h"

#include <QString>

class QWidget;

namespace qvx {

// Branch Information: the branches window over the report's branch list.
void mnuBranch_Click(Context &ctx, QWidget *parent);

// Regional Office mode only: what the report says about its certification and
// its senior executive officer change. They show the answers and open nothing.
void mnuCertified_Click(Context &ctx);
void mnuVerification_Click(Context &ctx);

// The texts those two commands show.
QString CertificationSummary(const Report &report);
QString SeoChangeSummary(const Report &report);

} // namespace qvx
