// A Regional Office flow that reaches up into its own windows.
#include "regional_windows/frm_window.h"
