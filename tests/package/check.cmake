# cmake -P check.cmake: the package test (variables from AddPackageTest.cmake).
cmake_minimum_required(VERSION 3.22)

function(run what)
  cmake_parse_arguments(R "" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${R_COMMAND} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok")
  if(R_OUTPUT)
    set(${R_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect text regex what)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${what}: \"${text}\" does not match \"${regex}\"")
  endif()
endfunction()

# Nothing of the build tree may help the consumer find its libraries.
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{CMAKE_PREFIX_PATH})
unset(ENV{PKG_CONFIG_PATH})
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

run("install" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
if(WINDOWS)
  include(${CMAKE_CURRENT_LIST_DIR}/check_windows.cmake)
  return()
endif()
foreach(f include/zyApi.h include/zyemu.h ${LIBDIR}/libzyApi.so.0 ${LIBDIR}/libzyemu.so
          ${LIBDIR}/libzyplatform.so ${BINDIR}/zycam ${LIBDIR}/cmake/zyApi/zyApiConfig.cmake
          ${LIBDIR}/cmake/zyApi/zyApiConfigVersion.cmake ${LIBDIR}/pkgconfig/zyApi.pc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "${f} is not installed")
  endif()
endforeach()
# Of the programs, only the tool is part of the package.
file(GLOB programs RELATIVE ${prefix}/${BINDIR} ${prefix}/${BINDIR}/*)
expect("${programs}" "^zycam$" "the installed programs")
find_program(OBJDUMP objdump)
if(OBJDUMP)
  run("objdump" COMMAND ${OBJDUMP} -p ${prefix}/${LIBDIR}/libzyApi.so OUTPUT out)
  expect("${out}" "SONAME +libzyApi\\.so\\.0\n" "the library's SONAME")
  expect("${out}" "RUNPATH +\\$ORIGIN\n" "the library's RUNPATH")
endif()

# find_package(zyApi) from the installed tree only.
run("configure the consumer" COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build
  -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${C_COMPILER}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  "-DCMAKE_C_FLAGS=${SANITIZER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZER_FLAGS}")
file(STRINGS ${WORK_DIR}/build/CMakeCache.txt found REGEX "^zyApi_DIR:")
expect("${found}" "^zyApi_DIR:PATH=${prefix}/" "the package found")
# The version file refuses another major version.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build-v1 -G ${GENERATOR}
  -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DZYAPI_WANTED=1.0
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
if(rc EQUAL 0)
  message(FATAL_ERROR "find_package(zyApi 1.0) accepted version ${VERSION}")
endif()
expect("${err}" "zyApiConfig.cmake, version: ${VERSION}" "find_package(zyApi 1.0)")
run("build the consumer" COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run("run the consumer" COMMAND ${WORK_DIR}/build/consumer OUTPUT out)
expect("${out}" "camera [0-9A-F]+: [0-9]+ x [0-9]+" "consumer")
run("run the consumer of the emulator" COMMAND ${WORK_DIR}/build/consumer_emu OUTPUT out)
expect("${out}" "emulated camera [0-9]+: 00101A26" "consumer_emu")

# The pkg-config file: the same program, compiled and run once.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run("pkg-config version" COMMAND ${PKG_CONFIG} --modversion zyApi OUTPUT out)
expect("${out}" "^${VERSION}" "pkg-config version")
run("pkg-config flags" COMMAND ${PKG_CONFIG} --cflags --libs zyApi OUTPUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(san UNIX_COMMAND "${SANITIZER_FLAGS}")
run("compile with pkg-config" COMMAND ${C_COMPILER} -std=c99 ${san} ${CONSUMER_DIR}/main.c ${flags}
  -o ${WORK_DIR}/consumer_pc)
set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
run("run the pkg-config consumer" COMMAND ${WORK_DIR}/consumer_pc OUTPUT out)
expect("${out}" "camera [0-9A-F]+: [0-9]+ x [0-9]+" "pkg-config consumer")
unset(ENV{LD_LIBRARY_PATH})

# The installed tree works wherever it is moved: its binaries find their
# libraries relative to themselves.
file(RENAME ${prefix} ${WORK_DIR}/moved)
run("zycam of the moved tree" COMMAND ${WORK_DIR}/moved/${BINDIR}/zycam list OUTPUT out)
expect("${out}" "00001A28" "zycam list")
