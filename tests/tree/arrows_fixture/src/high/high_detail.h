/* Declares detail, which reaches other sources through high.h. */
int detail();
