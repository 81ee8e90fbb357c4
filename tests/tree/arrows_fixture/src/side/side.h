/* Declares side, which high.cpp gets both directly and through high.h. */
int side();
