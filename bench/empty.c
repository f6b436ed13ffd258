/* The floor for start-up: a program that does nothing, built for Linux
 * with the program's hardening and for Windows by MinGW-w64. */
int main(void) { return 0; }
