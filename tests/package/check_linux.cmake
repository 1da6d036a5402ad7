# The Linux installed tree (included by check.cmake). A tree in the system's library directory
# (unpacked packages) has no search path of its own: its libraries are named by LD_LIBRARY_PATH,
# as the system's loader would find them installed.
if(SYSTEM_LIBDIR)
  set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
endif()
foreach(f include/zyApi.h include/zyemu.h ${BINDIR}/zycam ${LIBDIR}/cmake/zyApi/zyApiConfig.cmake
          ${LIBDIR}/cmake/zyApi/zyApiConfigVersion.cmake ${LIBDIR}/pkgconfig/zyApi.pc share/zyApi/parameters.json
          share/doc/zyApi/examples/grab.c)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "${f} is not installed")
  endif()
endforeach()
# Of the programs, only the tool is part of the package.
file(GLOB programs RELATIVE ${prefix}/${BINDIR} ${prefix}/${BINDIR}/*)
expect("${programs}" "^zycam$" "the installed programs")
# Every shared library has its major version in its SONAME.
string(REGEX MATCH "^[0-9]+" major ${VERSION})
find_program(OBJDUMP_LINUX objdump)
foreach(lib zyApi zyemu zyplatform)
  if(NOT EXISTS ${prefix}/${LIBDIR}/lib${lib}.so.${major})
    message(FATAL_ERROR "lib${lib}.so.${major} is not installed")
  endif()
  if(OBJDUMP_LINUX)
    run("objdump lib${lib}" COMMAND ${OBJDUMP_LINUX} -p ${prefix}/${LIBDIR}/lib${lib}.so.${major} OUTPUT out)
    expect("${out}" "SONAME +lib${lib}\\.so\\.${major}\n" "the SONAME of lib${lib}")
    if(NOT SYSTEM_LIBDIR)
      expect("${out}" "RUNPATH +\\$ORIGIN\n" "the RUNPATH of lib${lib}")
    endif()
  endif()
endforeach()

build_consumer()
run("run the consumer" COMMAND ${WORK_DIR}/build/consumer OUTPUT out)
expect("${out}" "camera [0-9A-F]+: [0-9]+ x [0-9]+" "consumer")
run("run the installed example" COMMAND ${WORK_DIR}/build/consumer_grab 3 OUTPUT out)
expect("${out}" "frame [0-9]+: 1024 x 64\n" "consumer_grab")
run("run the consumer of the emulator" COMMAND ${WORK_DIR}/build/consumer_emu 3 OUTPUT out)
expect("${out}" "emulated camera [0-9]+: 00002B28, [1-9][0-9]* diagnostic line.*frame [0-9]+: 1024 x 64\n" "consumer_emu")

# The pkg-config file: the same program, compiled and run once.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run("pkg-config version" COMMAND ${PKG_CONFIG} --modversion zyApi OUTPUT out)
expect("${out}" "^${VERSION}\n" "pkg-config version")
run("pkg-config flags" COMMAND ${PKG_CONFIG} --cflags --libs zyApi OUTPUT flags)
unset(ENV{PKG_CONFIG_PATH})
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(san UNIX_COMMAND "${SANITIZER_FLAGS}")
run("compile with pkg-config" COMMAND ${C_COMPILER} -std=c99 ${san} ${CONSUMER_DIR}/main.c ${flags}
  -o ${WORK_DIR}/consumer_pc)
set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
run("run the pkg-config consumer" COMMAND ${WORK_DIR}/consumer_pc OUTPUT out)
expect("${out}" "camera [0-9A-F]+: [0-9]+ x [0-9]+" "pkg-config consumer")
if(NOT SYSTEM_LIBDIR)
  unset(ENV{LD_LIBRARY_PATH})
endif()

run("zycam list" COMMAND ${prefix}/${BINDIR}/zycam list OUTPUT out)
expect("${out}" "\n0     00001A28   CAM0 " "zycam list")

# The front ends, from where the tree put them, with Debian's interpreter and GStreamer. An
# instrumented build's modules need the sanitizer's runtime preloaded into those programs; their
# own suites do that, so here they are checked for the plain build only.
if(SANITIZER_FLAGS)
  message(STATUS "the Python package and the GStreamer plugin: not checked under a sanitizer")
  set(PYDIR "")
  set(GSTDIR "")
endif()
if(PYDIR AND EXISTS /usr/bin/python3)
  set(ENV{PYTHONPATH} ${prefix}/${PYDIR})
  file(WRITE ${WORK_DIR}/use_zyapi.py [[
import zyapi
print(zyapi.__version__, zyapi.__file__)
with zyapi.open(0) as cam:
    print(len(cam.grab().array))
]])
  run("import zyapi" COMMAND /usr/bin/python3 ${WORK_DIR}/use_zyapi.py OUTPUT out)
  expect("${out}" "^${VERSION} ${prefix}/${PYDIR}/zyapi/__init__.py\n[0-9]+\n$" "the installed Python package")
  foreach(typing _zyapi.pyi py.typed)
    if(NOT EXISTS ${prefix}/${PYDIR}/zyapi/${typing})
      message(FATAL_ERROR "the installed Python package has no ${typing}")
    endif()
  endforeach()
  unset(ENV{PYTHONPATH})
endif()
find_program(GST_INSPECT gst-inspect-1.0)
if(GSTDIR AND GST_INSPECT)
  set(ENV{GST_PLUGIN_PATH} ${prefix}/${GSTDIR})
  set(ENV{GST_REGISTRY} ${WORK_DIR}/gst-registry.bin)
  run("gst-inspect-1.0 zysrc" COMMAND ${GST_INSPECT} zysrc OUTPUT out)
  expect("${out}" "Filename +${prefix}/${GSTDIR}/libgstzyapi\\.so\n.*Version +${VERSION}\n" "gst-inspect-1.0 zysrc")
  unset(ENV{GST_PLUGIN_PATH})
endif()

# A tree of its own works wherever it is moved: its binaries find their libraries relative to
# themselves.
if(NOT SYSTEM_LIBDIR AND NOT PREFIX)
  file(RENAME ${prefix} ${WORK_DIR}/moved)
  run("zycam of the moved tree" COMMAND ${WORK_DIR}/moved/${BINDIR}/zycam list OUTPUT out)
  expect("${out}" "00001A28" "zycam list")
endif()
