# The Windows program: the core, the picture code, the key tables, the
# Windows forms of the plumbing, the Win32 window and headless, cross-built
# by mingw-w64 into one statically linked tarnwick-intro.exe, and the zip a
# release ships, tarnwick-intro-VERSION-win64.zip.

# No DLL to ship beside the .exe: libstdc++, libgcc, winpthreads and zlib all
# go into it.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
add_link_options(-static -static-libgcc -static-libstdc++ $<$<NOT:$<CONFIG:Debug>>:-s>)
# Wide-character Windows calls, and none of windows.h's min and max macros.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

intro_seam_and_picture()
# The key tables the window needs; SDL's has no place here.
add_library(intro_keys STATIC keys/scan_codes.cpp keys/win32_scan_codes.cpp)
target_include_directories(intro_keys PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(intro_keys PUBLIC intro_platform)

# The pacer, the messages, the closing of standard output and an output
# file's stream are the same on both; the rest of the plumbing has its
# Windows form in windows/.
intro_layer(intro_windows windows ${CMAKE_SOURCE_DIR}/posix/pace.cpp
  ${CMAKE_SOURCE_DIR}/posix/standard_output.cpp ${CMAKE_SOURCE_DIR}/posix/output_file_stream.cpp
  ${CMAKE_SOURCE_DIR}/text/printable.cpp)
target_link_libraries(intro_windows PUBLIC intro_seam winmm)

intro_layer(intro_host_headless hosts/headless)
target_link_libraries(intro_host_headless PUBLIC intro_seam)
intro_layer(intro_host_win32 hosts/win32)
target_link_libraries(intro_host_win32 PUBLIC intro_keys intro_picture intro_seam intro_windows gdi32 user32)

add_library(intro_session STATIC
  session/session.cpp session/settings.cpp session/host_help.cpp session/run_loop.cpp session/windows/hosts.cpp
  session/windows/remote.cpp session/windows/run.cpp)
target_include_directories(intro_session PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(intro_session PUBLIC intro_host_headless intro_host_win32 intro_windows intro_core)

add_executable(${PROJECT_NAME} app/main.cpp)
target_link_libraries(${PROJECT_NAME} PRIVATE intro_session intro_core)

# The SAUCE record goes on the end of the .exe as on the Linux command;
# Windows loads only what the PE headers name and leaves the rest alone.
if(EXISTS "${INTRO_STAMP_SAUCE}")
  add_custom_command(TARGET ${PROJECT_NAME} POST_BUILD
    COMMAND ${INTRO_STAMP_SAUCE} $<TARGET_FILE:${PROJECT_NAME}>
    COMMENT "Stamping the SAUCE record onto ${PROJECT_NAME}.exe"
    VERBATIM)
endif()

# The release: the .exe, a README.txt and the licence, both with Windows's
# line ends, in a zip whose entries carry one fixed date.
set(RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(RELEASE_ZIP ${CMAKE_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}-win64.zip)
file(MAKE_DIRECTORY ${RELEASE_DIR})
configure_file(windows/README.txt.in ${CMAKE_BINARY_DIR}/README.txt.lf @ONLY)
add_custom_command(
  OUTPUT ${RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${PROJECT_NAME}> ${RELEASE_DIR}/
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_BINARY_DIR}/README.txt.lf -DOUTPUT=${RELEASE_DIR}/README.txt
          -P ${CMAKE_SOURCE_DIR}/windows/crlf.cmake
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/LICENSE -DOUTPUT=${RELEASE_DIR}/LICENSE.txt
          -P ${CMAKE_SOURCE_DIR}/windows/crlf.cmake
  COMMAND ${CMAKE_COMMAND} -E rm -f ${RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${RELEASE_ZIP} --format=zip --mtime=2025-03-01
          ${PROJECT_NAME}.exe README.txt LICENSE.txt
  WORKING_DIRECTORY ${RELEASE_DIR}
  DEPENDS ${PROJECT_NAME} ${CMAKE_BINARY_DIR}/README.txt.lf ${CMAKE_SOURCE_DIR}/LICENSE
          ${CMAKE_SOURCE_DIR}/windows/crlf.cmake
  COMMENT "Packing ${PROJECT_NAME}-${PROJECT_VERSION}-win64.zip"
  VERBATIM)
add_custom_target(release_zip ALL DEPENDS ${RELEASE_ZIP})
