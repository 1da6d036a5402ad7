// The public headers as C++ (see header_layout.c).
#include "header_layout.c"
