# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix thread model).
# The dependencies built for Windows by `scripts/setup windows` live in
# ZY_WINDOWS_DEPS (default: build/windows-deps of this source tree).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZY_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZY_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${ZY_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${ZY_MINGW_TRIPLE}-objdump)
set(CMAKE_OBJCOPY ${ZY_MINGW_TRIPLE}-objcopy)

if(DEFINED ENV{ZY_WINDOWS_DEPS})
  set(ZY_WINDOWS_DEPS $ENV{ZY_WINDOWS_DEPS})
elseif(NOT ZY_WINDOWS_DEPS)
  get_filename_component(ZY_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps ABSOLUTE)
endif()
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ZY_MINGW_TRIPLE} ${ZY_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the Windows dependencies only.
set(ENV{PKG_CONFIG_LIBDIR} ${ZY_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ZLIB_USE_STATIC_LIBS ON)
# Tests and test discovery run under Wine, with a prefix of their own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
