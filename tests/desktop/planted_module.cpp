// Stands for a module someone planted where the program must not look: its
// constructor leaves a line in $QUENDRA_PLANT_MARK, so a test sees whether it
// was ever loaded.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void planted() {
    const char* mark = std::getenv("QUENDRA_PLANT_MARK");
    if (!mark) return;
    if (FILE* f = std::fopen(mark, "a")) {
        std::fputs("the planted module ran\n", f);
        std::fclose(f);
    }
}
