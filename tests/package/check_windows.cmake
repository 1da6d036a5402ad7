# The Windows installed tree (included by check.cmake): programs and DLLs in bin/, the release
# zyApi.dll with its import library zyApi.lib; the test build's libzyApi.dll is never installed.
# Every program runs under Wine with nothing on its DLL path but the installed tree.
foreach(f include/zyApi.h include/zyemu.h ${BINDIR}/zyApi.dll ${BINDIR}/zyApi.dll.debug ${BINDIR}/zycam.exe
          ${LIBDIR}/zyApi.lib ${LIBDIR}/zyApi.def ${BINDIR}/libzyemu.dll ${BINDIR}/libzyplatform.dll
          ${LIBDIR}/libzyemu.dll.a ${LIBDIR}/cmake/zyApi/zyApiConfig.cmake ${LIBDIR}/pkgconfig/zyApi.pc
          share/zyApi/parameters.json share/doc/zyApi/examples/grab.c)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "${f} is not installed")
  endif()
endforeach()
foreach(f ${BINDIR}/libzyApi.dll ${LIBDIR}/libzyApi.dll.a)
  if(EXISTS ${prefix}/${f})
    message(FATAL_ERROR "${f} (the test build) is installed")
  endif()
endforeach()
file(GLOB programs RELATIVE ${prefix}/${BINDIR} ${prefix}/${BINDIR}/*.exe)
expect("${programs}" "^zycam.exe$" "the installed programs")
# The shipped DLL carries no DWARF; its debug file beside it does, and is named in it.
run("objdump zyApi.dll" COMMAND ${OBJDUMP} -h ${prefix}/${BINDIR}/zyApi.dll OUTPUT out)
if(out MATCHES "\\.debug_info")
  message(FATAL_ERROR "zyApi.dll is not stripped")
endif()
expect("${out}" "\\.gnu_debuglink" "the debug link of zyApi.dll")
run("objdump zyApi.dll.debug" COMMAND ${OBJDUMP} -h ${prefix}/${BINDIR}/zyApi.dll.debug OUTPUT out)
expect("${out}" "\\.debug_info" "zyApi.dll.debug")
# Each installed program and DLL imports only system DLLs and DLLs of the tree.
file(GLOB binaries ${prefix}/${BINDIR}/*.exe ${prefix}/${BINDIR}/*.dll)
file(GLOB shipped RELATIVE ${prefix}/${BINDIR} ${prefix}/${BINDIR}/*.dll)
include(${CMAKE_CURRENT_LIST_DIR}/../windows/Imports.cmake)
foreach(b ${binaries})
  zy_check_imports(${b} ${shipped} ws2_32.dll)
endforeach()
message(STATUS "imports of the installed binaries: ok")

build_consumer()
set(ENV{ZY_WINE_BARE} 1)
# An application directory with only the library of the runtime component: the kernel driver's
# path, no camera.
set(app ${WORK_DIR}/app)
file(MAKE_DIRECTORY ${app})
file(COPY ${prefix}/${BINDIR}/zyApi.dll ${WORK_DIR}/build/consumer.exe ${WORK_DIR}/build/consumer_grab.exe
  DESTINATION ${app})
execute_process(COMMAND ${RUN} ${app}/consumer.exe RESULT_VARIABLE rc ERROR_VARIABLE err WORKING_DIRECTORY ${app})
expect("${rc}: ${err}" "^1: consumer: zyGetNumberDevices: status 56\r?\n" "the consumer without the emulator")
execute_process(COMMAND ${RUN} ${app}/consumer_grab.exe 3 RESULT_VARIABLE rc ERROR_VARIABLE err
  WORKING_DIRECTORY ${app})
expect("${rc}: ${err}" "^1: grab: zyGetNumberDevices failed with status 56\r?\n" "the example without the emulator")
# Beside the whole tree, the emulator's DLL lying in bin/ is not used unless asked for.
file(COPY ${WORK_DIR}/build/consumer.exe ${WORK_DIR}/build/consumer_emu.exe DESTINATION ${prefix}/${BINDIR})
execute_process(COMMAND ${RUN} ${prefix}/${BINDIR}/consumer.exe RESULT_VARIABLE rc ERROR_VARIABLE err
  WORKING_DIRECTORY ${WORK_DIR})
expect("${rc}: ${err}" "^1: consumer: zyGetNumberDevices: status 56\r?\n" "the consumer beside the emulator's DLL")
run("run the consumer of the emulator" COMMAND ${RUN} ${prefix}/${BINDIR}/consumer_emu.exe 3 OUTPUT out)
expect("${out}" "emulated camera [0-9]+: 00002B28, [1-9][0-9]* diagnostic line.*frame [0-9]+: 1024 x 64\r?\n"
  "consumer_emu")
file(REMOVE ${prefix}/${BINDIR}/consumer.exe ${prefix}/${BINDIR}/consumer_emu.exe)

# The pkg-config file names the release DLL's import library.
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
run("pkg-config version" COMMAND ${PKG_CONFIG} --modversion zyApi OUTPUT out)
expect("${out}" "^${VERSION}\n" "pkg-config version")
run("pkg-config flags" COMMAND ${PKG_CONFIG} --cflags --libs zyApi OUTPUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run("compile with pkg-config" COMMAND ${C_COMPILER} -std=c99 ${CONSUMER_DIR}/main.c ${flags}
  -o ${app}/consumer_pc.exe)
run("objdump consumer_pc.exe" COMMAND ${OBJDUMP} -p ${app}/consumer_pc.exe OUTPUT out)
expect("${out}" "DLL Name: zyApi.dll" "the pkg-config consumer's imports")
execute_process(COMMAND ${RUN} ${app}/consumer_pc.exe RESULT_VARIABLE rc ERROR_VARIABLE err WORKING_DIRECTORY ${app})
expect("${rc}: ${err}" "^1: consumer: zyGetNumberDevices: status 56\r?\n" "the pkg-config consumer")

# zycam.exe of the tree: the kernel driver's cameras (none here), and with --emulator the
# emulated ones of the libzyemu.dll beside it.
execute_process(COMMAND ${RUN} ${prefix}/${BINDIR}/zycam.exe list RESULT_VARIABLE rc ERROR_VARIABLE err
  WORKING_DIRECTORY ${WORK_DIR})
expect("${rc}: ${err}" "^1: .*status 56 \\(ZY_STATUS_NO_DEVICE\\)" "zycam list without the emulator")
run("zycam of the installed tree" COMMAND ${RUN} ${prefix}/${BINDIR}/zycam.exe --emulator list OUTPUT out)
expect("${out}" "\n0     00001A28   CAM0 " "zycam --emulator list")
