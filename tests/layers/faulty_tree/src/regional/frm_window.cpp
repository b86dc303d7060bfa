// The windows of regional/ may include forms/ and the rest of regional/.
#include "forms/grid.h"
#include "regional/search.h"
