// A library that a test plants where a program must never load code from. Loading it is enough to
// run code: its constructor leaves the file MOSAIKO_PLANTED_MARKER names, which the test looks for.
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void leave_marker(void) {
    const char* marker = getenv("MOSAIKO_PLANTED_MARKER");
    if (marker == NULL) return;
    FILE* file = fopen(marker, "w");
    if (file == NULL) return;
    fputs("the planted library was loaded\n", file);
    fclose(file);
}
