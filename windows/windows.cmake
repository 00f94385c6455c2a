# The Windows configuration of the project (toolchain cmake/mingw-w64-x86_64-posix.cmake): the desktop
# program torvel.exe, its pure cores with their unit tests, the Win32 platform layers, resources and the
# installer. Tests run under Wine through scripts/windows/wine-run.sh with a Wine prefix of this build
# folder's own.

include(${CMAKE_SOURCE_DIR}/cmake/windows-deps.cmake)
# Resource scripts (icon, version record, manifest) through mingw-w64's windres.
enable_language(RC)

# Test programs reach the source tree through Wine's drive Z:, which is the Unix root.
set(TORVEL_TEST_DRIVE "Z:")
set(TORVEL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/windows/wine-run.sh ${TORVEL_WINE_PREFIX})

# Windows 10 and later; wide-character Win32 calls; no min/max macros over std::min/std::max.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

add_subdirectory(host)
add_subdirectory(media)
add_subdirectory(windows)
