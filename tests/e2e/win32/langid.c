/* Prints the user's language id and the ANSI code page, e.g. "1031 1252",
 * so the harness can check that a run's locale reaches Windows programs. */
#include <windows.h>
#include <stdio.h>

int main(void) {
  printf("%u %u\n", (unsigned)GetUserDefaultLangID(), (unsigned)GetACP());
  return 0;
}
