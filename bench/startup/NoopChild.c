/* The program the start-up benchmark starts: it ends at once and imports only kernel32. */
int main(void) { return 0; }
