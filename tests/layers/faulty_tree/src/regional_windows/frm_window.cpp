// The Regional Office's windows may include forms/ and regional/.
#include "forms/grid.h"
#include "regional/search.h"
