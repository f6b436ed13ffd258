/* The floor for start-up: a program that does nothing, built and linked
 * as the program is. */
int main(void) { return 0; }
