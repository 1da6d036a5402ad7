# The Windows layout of the installed tree: DLLs and programs in bin/, import
# libraries in lib/, the release DLL with its import library and .def file.
foreach(f include/zyApi.h include/zyemu.h ${BINDIR}/libzyApi.dll ${BINDIR}/libzyemu.dll
          ${BINDIR}/libzyplatform.dll ${BINDIR}/zycam.exe ${LIBDIR}/libzyApi.dll.a
          ${BINDIR}/zyApi.dll ${LIBDIR}/zyApi.lib ${LIBDIR}/zyApi.def
          ${LIBDIR}/cmake/zyApi/zyApiConfig.cmake ${LIBDIR}/pkgconfig/zyApi.pc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "${f} is not installed")
  endif()
endforeach()
file(GLOB programs RELATIVE ${prefix}/${BINDIR} ${prefix}/${BINDIR}/*.exe)
expect("${programs}" "^zycam.exe$" "the installed programs")

run("configure the consumer" COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build
  -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
  -DCMAKE_PREFIX_PATH=/ -DCMAKE_FIND_ROOT_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
file(STRINGS ${WORK_DIR}/build/CMakeCache.txt found REGEX "^zyApi_DIR:")
expect("${found}" "^zyApi_DIR:PATH=${prefix}/" "the package found")
run("build the consumer" COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
# The programs find the installed DLLs on the loader's path.
set(ENV{WINEPATH} ${prefix}/${BINDIR})
run("run the consumer" COMMAND ${RUN} ${WORK_DIR}/build/consumer.exe OUTPUT out)
expect("${out}" "camera [0-9A-F]+: [0-9]+ x [0-9]+" "consumer")
run("run the consumer of the emulator" COMMAND ${RUN} ${WORK_DIR}/build/consumer_emu.exe OUTPUT out)
expect("${out}" "emulated camera [0-9]+: 00101A26" "consumer_emu")
# zycam.exe runs on the zyApi.dll beside it: the kernel driver's cameras (none here), and with
# --emulator the emulated ones of the libzyemu.dll (and libzyplatform.dll) beside it.
execute_process(COMMAND ${RUN} ${prefix}/${BINDIR}/zycam.exe list RESULT_VARIABLE rc ERROR_VARIABLE err)
expect("${rc}: ${err}" "^1: .*status 56 \\(ZY_STATUS_NO_DEVICE\\)" "zycam list without the emulator")
run("zycam of the installed tree" COMMAND ${RUN} ${prefix}/${BINDIR}/zycam.exe --emulator list OUTPUT out)
expect("${out}" "\n0     00001A28   CAM0 " "zycam --emulator list")
