#include "high/high.h"
#include "hidden/hidden.h"
#include "low/low.h"

#include "side/side.h"
