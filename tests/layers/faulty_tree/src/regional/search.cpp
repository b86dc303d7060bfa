// A Regional Office flow below the windows that includes one.
#include "forms/grid.h"
