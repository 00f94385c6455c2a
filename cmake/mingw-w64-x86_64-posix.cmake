# Cross-building the desktop program for 64-bit Windows with Debian's mingw-w64, the "posix" threading
# variant: GCC's std::thread, std::mutex and std::condition_variable need it (the "win32" variant of GCC 12
# has none of them).
#
# TORVEL_WINDOWS_DEPS names the folder where scripts/windows/build-deps.sh installed the libraries built
# for Windows (brotli, speexdsp, libpng, zlib, GoogleTest, and the header-only ones).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TORVEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TORVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TORVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TORVEL_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_COMPILER ${TORVEL_MINGW_TRIPLE}-gcc-posix)

# try_compile runs this file again in a folder of its own: the dependency folder goes along.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TORVEL_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${TORVEL_MINGW_TRIPLE})
if(TORVEL_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TORVEL_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable per program: the compiler's runtime (libstdc++, libgcc, winpthread) is
# linked in, so nothing but Windows' own DLLs has to sit beside torvel.exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
