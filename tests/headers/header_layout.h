/* What each language mode's object of header_layout.c defines. */
#ifndef ZY_HEADER_LAYOUT_H
#define ZY_HEADER_LAYOUT_H

/* Opens the definitions, of external linkage with C names in both languages. */
#if defined(__cplusplus)
#define ZY_EXTERN_C extern "C"
#else
#define ZY_EXTERN_C
#endif

/* size and alignment of 11 structs, then the size of HANDLE */
#define ZY_LAYOUT_WORDS 23

#endif
