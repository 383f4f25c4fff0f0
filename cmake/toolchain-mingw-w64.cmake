# Cross-builds the Windows back-end with MinGW-w64 (posix threads, for std::thread and
# std::mutex) and runs what it builds under Wine, so ctest works on a Linux machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: no libstdc++, libgcc or winpthread DLL has to travel with them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(BRENVIK_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT BRENVIK_WINE)
  find_program(BRENVIK_WINE NAMES wine wine64)
endif()
if(BRENVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${BRENVIK_WINE}")
endif()

# nlohmann_json is header-only, but its host config names /usr/include, which would put the
# host's C library headers in front of MinGW's. A small prefix in the build folder holds links to
# just that config and just the nlohmann headers, and find_package is pointed at it.
get_property(_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _in_try_compile AND EXISTS /usr/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake)
  set(_json_prefix "${CMAKE_BINARY_DIR}/host-json")
  if(NOT EXISTS "${_json_prefix}/include/nlohmann")
    file(MAKE_DIRECTORY "${_json_prefix}/include" "${_json_prefix}/share/cmake")
    file(CREATE_LINK /usr/include/nlohmann "${_json_prefix}/include/nlohmann" SYMBOLIC)
    file(CREATE_LINK /usr/share/cmake/nlohmann_json "${_json_prefix}/share/cmake/nlohmann_json" SYMBOLIC)
  endif()
  set(nlohmann_json_DIR "${_json_prefix}/share/cmake/nlohmann_json")
endif()
