# The libraries of the Windows build, as scripts/windows/build-deps.sh installed them into
# TORVEL_WINDOWS_DEPS: static archives and headers, under the target names the Linux build takes from
# pkg-config, so the libraries' own CMake files link the same names on both systems.

if(NOT TORVEL_WINDOWS_DEPS OR NOT EXISTS ${TORVEL_WINDOWS_DEPS}/lib/libbrotlidec.a)
  message(FATAL_ERROR "TORVEL_WINDOWS_DEPS must name the folder scripts/windows/build-deps.sh filled "
                      "(got '${TORVEL_WINDOWS_DEPS}')")
endif()

function(torvel_windows_library name include_dir)
  set(libraries)
  foreach(archive ${ARGN})
    list(APPEND libraries ${TORVEL_WINDOWS_DEPS}/lib/lib${archive}.a)
  endforeach()
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${TORVEL_WINDOWS_DEPS}/${include_dir}"
    INTERFACE_LINK_LIBRARIES "${libraries}")
endfunction()

torvel_windows_library(PkgConfig::BROTLI include brotlidec brotlienc brotlicommon)
torvel_windows_library(PkgConfig::SPEEXDSP include speexdsp)
torvel_windows_library(PkgConfig::PNG include png16 z)
torvel_windows_library(PkgConfig::STB include/stb)
add_library(torvel_stb STATIC ${CMAKE_SOURCE_DIR}/windows/stb_implementation.c)
target_include_directories(torvel_stb PRIVATE ${TORVEL_WINDOWS_DEPS}/include/stb)
target_compile_options(torvel_stb PRIVATE -w)
set_property(TARGET PkgConfig::STB APPEND PROPERTY INTERFACE_LINK_LIBRARIES torvel_stb)
torvel_windows_library(nlohmann_json::nlohmann_json include)
