# The Windows build as a part of the Linux one: `make` cross-builds it in build/windows (its libraries,
# from Debian's sources, once, in build/windows-deps), and ctest runs its suites under Wine as windows.*.

find_program(TORVEL_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(TORVEL_WINE64 wine64 PATHS /usr/lib/wine)
if(NOT TORVEL_MINGW_CXX OR NOT TORVEL_WINE64)
  message(FATAL_ERROR "The Windows build needs mingw-w64's posix g++ and wine64 (scripts/install-deps.sh "
                      "installs them); configure with -DTORVEL_WINDOWS=OFF to leave it out.")
endif()

include(ExternalProject)
set(windows_build ${CMAKE_BINARY_DIR}/windows)
set(windows_deps ${CMAKE_BINARY_DIR}/windows-deps)
set(windows_toolchain ${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64-posix.cmake)
ExternalProject_Add(torvel_windows
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${windows_build}
  STAMP_DIR ${CMAKE_BINARY_DIR}/windows-stamp
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${windows_toolchain}
             -DTORVEL_WINDOWS_DEPS=${windows_deps}/prefix
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DTORVEL_EMBEDDED_DIR=${TORVEL_EMBEDDED_DIR}
             -DTORVEL_API_BASE=${TORVEL_API_BASE}
             -DTORVEL_WEBSITE_BASE=${TORVEL_WEBSITE_BASE}
             -DTORVEL_IDENTIFIER=${TORVEL_IDENTIFIER}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
# The libraries first; the script returns at once when they are already built.
ExternalProject_Add_Step(torvel_windows libraries
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows/build-deps.sh ${windows_deps}
  DEPENDEES download
  DEPENDERS configure
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/windows/build-deps.sh ${windows_toolchain}
  COMMENT "Cross-building the Windows program's libraries from Debian's sources (once)"
  USES_TERMINAL ON)

# torvel.exe carries the page this build packs.
add_dependencies(torvel_windows embedded_page)

# Its tests join this build's ctest run.
file(WRITE ${CMAKE_BINARY_DIR}/windows-tests.cmake "subdirs(\"${windows_build}\")\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/windows-tests.cmake)
