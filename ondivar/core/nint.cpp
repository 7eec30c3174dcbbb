#include "ondivar/core/nint.h"
