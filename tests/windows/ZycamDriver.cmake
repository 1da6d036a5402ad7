# cmake -P ZycamDriver.cmake: zycam.exe talks to the kernel driver unless asked for the
# emulated camera (--emulator or the emulator's variables); asked for it without libzyemu.dll
# beside it, it says so and fails.
cmake_minimum_required(VERSION 3.22)

# Runs zycam.exe (ZYCAM_EXE, default the build's) with the arguments; its exit code and output.
function(zycam)
  cmake_parse_arguments(Z "" "EXE;ENV" "ARGS" ${ARGN})
  if(NOT Z_EXE)
    set(Z_EXE ${ZYCAM})
  endif()
  set(env ${CMAKE_COMMAND} -E env --unset=ZYEMU_CAMERAS --unset=ZYEMU_FLASH_DIR)
  if(Z_ENV)
    list(APPEND env ${Z_ENV})
  endif()
  execute_process(COMMAND ${env} ${RUN} ${Z_EXE} ${Z_ARGS} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect what code regex)
  if(NOT rc STREQUAL code OR NOT "${out}${err}" MATCHES "${regex}")
    message(FATAL_ERROR "${what}: exit ${rc} (wanted ${code}), output does not match \"${regex}\":\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# It is an application of the release DLL and does not import the emulator.
execute_process(COMMAND ${OBJDUMP} -p ${ZYCAM} OUTPUT_VARIABLE dump RESULT_VARIABLE r)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
string(TOLOWER "${imports}" imports)
if(NOT r EQUAL 0 OR NOT "dll name: zyapi.dll" IN_LIST imports OR imports MATCHES "libzy")
  message(FATAL_ERROR "zycam.exe imports: ${imports}")
endif()

set(no_device "status 56 \\(ZY_STATUS_NO_DEVICE\\)")
set(default_camera "INDEX SERIAL     USER_ID  PATH\r?\n0     00001A28   CAM0 ")
# One camera of its own (a list of several would need a ';' through execute_process).
set(own "sensor=cmv20000,serial=0x00002B28,user=CAM7")

zycam(ARGS list)
expect("without the emulator: list" 1 "zycam: [^\n]*${no_device}")
zycam(ARGS info)
expect("without the emulator: info" 1 "${no_device}")

zycam(ARGS --emulator list)
expect("--emulator list" 0 "${default_camera}")
zycam(ARGS --emulator grab -n 2 -o ${WORK_DIR}/option --format pgm width=1024 height=64)
expect("--emulator grab" 0 "frames received    2 \\(2 saved")
if(NOT EXISTS ${WORK_DIR}/option/frame_0002.pgm)
  message(FATAL_ERROR "--emulator grab saved no frame_0002.pgm")
endif()

zycam(ENV "ZYEMU_CAMERAS=${own}" ARGS list)
expect("ZYEMU_CAMERAS list" 0 "INDEX SERIAL     USER_ID  PATH\r?\n0     00002B28   CAM7 [^\n]*\n$")
zycam(ENV "ZYEMU_CAMERAS=${own}" ARGS --camera CAM7 grab -n 2 -o ${WORK_DIR}/variable --format raw width=1024 height=64)
expect("ZYEMU_CAMERAS grab" 0 "frames received    2 \\(2 saved")
file(SIZE ${WORK_DIR}/variable/frame_0002.raw size)
if(NOT size EQUAL 98304)
  message(FATAL_ERROR "ZYEMU_CAMERAS grab: frame_0002.raw has ${size} bytes, not 1024 x 64 x 1.5")
endif()
zycam(ENV "ZYEMU_FLASH_DIR=${WORK_DIR}" ARGS list)
expect("ZYEMU_FLASH_DIR list" 0 "${default_camera}")

# zycam.exe with the release DLL alone: the driver path works, the emulator is refused.
set(alone ${WORK_DIR}/alone)
file(MAKE_DIRECTORY ${alone})
get_filename_component(bin ${ZYCAM} DIRECTORY)
file(COPY ${ZYCAM} ${bin}/zyApi.dll DESTINATION ${alone})
set(missing "zycam: the emulated camera was asked for, but [^\n]*libzyemu\\.dll cannot be loaded \\(error [0-9]+\\)")
zycam(EXE ${alone}/zycam.exe ARGS list)
expect("alone: list" 1 "${no_device}")
zycam(EXE ${alone}/zycam.exe ARGS --emulator list)
expect("alone: --emulator list" 1 "${missing}")
zycam(EXE ${alone}/zycam.exe ENV "ZYEMU_CAMERAS=${own}" ARGS grab -n 2 -o ${alone}/frames)
expect("alone: ZYEMU_CAMERAS grab" 1 "${missing}")
if(EXISTS ${alone}/frames)
  message(FATAL_ERROR "alone: grab without its emulator made ${alone}/frames")
endif()
