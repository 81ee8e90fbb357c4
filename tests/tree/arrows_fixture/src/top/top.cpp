/*
 * Includes three modules' headers but calls nothing; the empty main returns 0.
 */
#include "hidden/hidden.h"
#include "high/high.h"
#include "low/low.h"
int main() {}
