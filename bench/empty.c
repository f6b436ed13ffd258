/* The floor for the Windows program's start-up: a MinGW-w64 program that
 * does nothing. */
int main(void) { return 0; }
