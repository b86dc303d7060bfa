#include "forms/grid.h"
#include "platform/dialogs.h"
