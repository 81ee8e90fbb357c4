/* Declares low; high.cpp reads this twice, which a plain declaration allows. */
int low();
