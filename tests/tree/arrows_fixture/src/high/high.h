#include "high_detail.h"
#include "low/low.h"
#include "side/side.h"
