#include "core/app_state.h"
#include "report/report.h"
