# The Windows install tree. Only the release zyApi.dll is installed as the library (stripped, its
# debug information beside it in zyApi.dll.debug); the test build (libzyApi.dll) never is.
# The emulated driver (libzyemu.dll, with the platform layer and the MinGW runtime DLLs it
# imports) is a component of its own: the release DLL uses it only when the process has loaded it.
install(FILES ${ZY_RELEASE_DIR}/zyApi.dll DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${ZY_RELEASE_DIR}/zyApi.dll.debug DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT debug)
install(FILES ${ZY_RELEASE_DIR}/zyApi.lib ${PROJECT_SOURCE_DIR}/src/zyApi.def
  DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(TARGETS zycam RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT zycam)

install(FILES $<TARGET_FILE:zyemu> $<TARGET_FILE:zyplatform> DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT emulator)
install(FILES $<TARGET_LINKER_FILE:zyemu> DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT emulator)
set(ZY_MINGW_RUNTIME_DLLS "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}")
    find_file(path ${dll} PATHS /usr/${ZY_MINGW_TRIPLE}/lib NO_CACHE NO_CMAKE_FIND_ROOT_PATH)
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime ${dll}, which libzyemu.dll imports, was not found")
  endif()
  list(APPEND ZY_MINGW_RUNTIME_DLLS ${path})
endforeach()
install(FILES ${ZY_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT emulator)

# The package's targets name the installed files, relative to the package's directory.
file(RELATIVE_PATH ZY_CMAKE_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/cmake/zyApi ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/zyApiTargetsWindows.cmake.in ${PROJECT_BINARY_DIR}/zyApiTargets.cmake @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zyApiTargets.cmake DESTINATION ${ZY_INSTALL_CMAKEDIR} COMPONENT development)

# The other binaries are shipped without their DWARF too (the MinGW runtimes carry theirs).
foreach(comp_file "emulator;libzyemu.dll" "emulator;libzyplatform.dll" "emulator;libstdc++-6.dll"
                  "emulator;libgcc_s_seh-1.dll" "emulator;libwinpthread-1.dll" "zycam;zycam.exe")
  list(GET comp_file 0 comp)
  list(GET comp_file 1 file)
  install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --strip-debug
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${file}\" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"${file} could not be stripped\")
    endif()" COMPONENT ${comp})
endforeach()
