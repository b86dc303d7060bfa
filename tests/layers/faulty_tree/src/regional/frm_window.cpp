#include "forms/grid.h"
#include "regional/search.h"
