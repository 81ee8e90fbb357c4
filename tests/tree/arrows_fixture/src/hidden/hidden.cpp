/*
 * Defines a function that takes nothing and returns 0.
 */
#include "hidden/hidden.h"
int hidden() {
  return 0;
}
