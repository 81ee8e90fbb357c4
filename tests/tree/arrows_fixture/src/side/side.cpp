/*
 * Defines side as a constant 0, with no state or input.
 */
#include "side/side.h"
int side() {
  return 0;
}
