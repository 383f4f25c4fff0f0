# The WebView2 SDK for the Windows build: the NuGet package pinned in tools/nuget/webview2-sdk.proj,
# restored by tools/install-deps.sh into BRENVIK_DEPS_DIR/nuget. Defines
#   brenvik_webview2_sdk         header-only target: WebView2.h, MinGW's shims, generated uuids
#   BRENVIK_WEBVIEW2_LOADER_DLL  the loader DLL to ship beside brenvik-hub.exe
#   BRENVIK_WEBVIEW2_LICENSE     its licence text, shipped with it
file(READ "${PROJECT_SOURCE_DIR}/tools/nuget/webview2-sdk.proj" _webview2_proj)
string(REGEX MATCH "Include=\"Microsoft.Web.WebView2\" Version=\"\\[([^]]+)\\]\"" _ "${_webview2_proj}")
set(BRENVIK_WEBVIEW2_VERSION "${CMAKE_MATCH_1}")
set(_webview2_root "${BRENVIK_DEPS_DIR}/nuget/microsoft.web.webview2/${BRENVIK_WEBVIEW2_VERSION}")
set(_webview2_header "${_webview2_root}/build/native/include/WebView2.h")
if(NOT EXISTS "${_webview2_header}")
  message(FATAL_ERROR "WebView2 SDK ${BRENVIK_WEBVIEW2_VERSION} not found in ${_webview2_root}: run tools/install-deps.sh")
endif()
set(BRENVIK_WEBVIEW2_LOADER_DLL "${_webview2_root}/build/native/x64/WebView2Loader.dll")
set(BRENVIK_WEBVIEW2_LICENSE "${_webview2_root}/LICENSE.txt")

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_webview2_generated "${PROJECT_BINARY_DIR}/generated/webview2")
set(_webview2_uuids "${_webview2_generated}/webview2_uuids.hpp")
set(_webview2_generator "${PROJECT_SOURCE_DIR}/src/shell/windows/webview2/make_uuids.py")
add_custom_command(
  OUTPUT "${_webview2_uuids}"
  COMMAND "${Python3_EXECUTABLE}" "${_webview2_generator}" "${_webview2_header}" "${_webview2_uuids}"
  DEPENDS "${_webview2_header}" "${_webview2_generator}"
  COMMENT "Declaring the WebView2 interface identifiers for MinGW"
  VERBATIM)
add_custom_target(brenvik_webview2_uuids DEPENDS "${_webview2_uuids}")

add_library(brenvik_webview2_sdk INTERFACE)
add_dependencies(brenvik_webview2_sdk brenvik_webview2_uuids)
# System includes: the SDK's header is not ours to keep warning-free.
target_include_directories(brenvik_webview2_sdk SYSTEM INTERFACE
  "${_webview2_root}/build/native/include"
  "${PROJECT_SOURCE_DIR}/src/shell/windows/webview2/mingw"
  "${_webview2_generated}")
