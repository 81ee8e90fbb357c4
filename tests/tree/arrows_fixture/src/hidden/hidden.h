/* Declares hidden for the sources that include it, top.cpp among them. */
int hidden();
