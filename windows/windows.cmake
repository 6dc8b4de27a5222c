# The Windows program: the core, the picture code, the key tables, the
# Windows forms of the plumbing and the Win32 window, cross-built by
# mingw-w64 into one statically linked tarnwick-intro.exe.

# No DLL to ship beside the .exe: libstdc++, libgcc, winpthreads and zlib all
# go into it.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
add_link_options(-static -static-libgcc -static-libstdc++)

configure_file(seam/program.h.in ${GENERATED_DIR}/seam/program.h @ONLY)
add_library(intro_seam INTERFACE)
target_include_directories(intro_seam INTERFACE ${GENERATED_DIR})
target_link_libraries(intro_seam INTERFACE intro_picture)

intro_layer(intro_picture picture)
target_link_libraries(intro_picture PUBLIC intro_platform ZLIB::ZLIB)
# The key tables the window needs; SDL's has no place here.
add_library(intro_keys STATIC keys/scan_codes.cpp keys/win32_scan_codes.cpp)
target_include_directories(intro_keys PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(intro_keys PUBLIC intro_platform)
