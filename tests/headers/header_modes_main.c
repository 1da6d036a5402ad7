/* Compares the structs' layout of every language mode with C11's at natural packing, and reads a
 * status name through each mode's zyStatusText. Exit 0 when all agree. */
#include <stdio.h>
#include <string.h>

#include "header_layout.h"

#define ZY_MODE_LIST(X) X(c90) X(c99) X(c11) X(c11_packed) X(cxx) X(cxx_packed) ZY_WINDOWS_MODES(X)
#if defined(_WIN32)
#define ZY_WINDOWS_MODES(X) X(c99_windows_first) X(c11_windows_after) X(cxx_windows_after)
#else
#define ZY_WINDOWS_MODES(X)
#endif

#define ZY_DECLARE(m)                                          \
    extern const unsigned long zy_layout_##m[ZY_LAYOUT_WORDS]; \
    extern int zy_own_names_##m(void);                         \
    extern const char *zy_status_name_##m(unsigned long status);
ZY_MODE_LIST(ZY_DECLARE)

typedef struct {
    const char *name;
    const unsigned long *layout;
    int (*own_names)(void);
    const char *(*status_name)(unsigned long);
} Mode;

#define ZY_ROW(m) {#m, zy_layout_##m, zy_own_names_##m, zy_status_name_##m},
static const Mode modes[] = {ZY_MODE_LIST(ZY_ROW)};

int main(void) {
    const unsigned long *reference = zy_layout_c11;
    int failures = 0;
    size_t i, w;
    for (i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
        const Mode *m = &modes[i];
        for (w = 0; w < ZY_LAYOUT_WORDS; ++w) {
            if (m->layout[w] != reference[w]) {
                printf("%s: layout word %u is %lu, C11 has %lu\n", m->name, (unsigned)w, m->layout[w], reference[w]);
                ++failures;
            }
        }
        if (m->own_names() != 15) {
            printf("%s: the program's own names near, far, small, min, max do not hold its values\n", m->name);
            ++failures;
        }
        if (strcmp(m->status_name(56), "ZY_STATUS_NO_DEVICE") != 0 || strcmp(m->status_name(57), "?") != 0) {
            printf("%s: zyStatusText gives \"%s\" for 56, \"%s\" for 57\n", m->name, m->status_name(56),
                   m->status_name(57));
            ++failures;
        }
    }
    printf("%u modes, %d failure(s)\n", (unsigned)(sizeof modes / sizeof modes[0]), failures);
    return failures == 0 ? 0 : 1;
}
