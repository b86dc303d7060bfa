// A reader that reaches up into the program state.
#include "core/app_state.h"
