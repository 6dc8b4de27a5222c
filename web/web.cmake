# The page: the core and the web host compiled to WebAssembly by emscripten,
# then inlined with the page's script into one HTML file, intro.html.

# What the page shares with the native hosts: the view of the adapter, the
# keyboard tables and the adapter's pictures. None needs a library. The
# session and its settings are compiled with the page's host.
add_library(intro_web_host STATIC
  picture/adapter_view.cpp keys/scan_codes.cpp keys/dom_key_codes.cpp picture/adapter_picture.cpp)
configure_file(seam/program.h.in ${GENERATED_DIR}/seam/program.h @ONLY)
target_include_directories(intro_web_host PUBLIC ${CMAKE_SOURCE_DIR} ${GENERATED_DIR})
target_link_libraries(intro_web_host PUBLIC intro_platform)

set(WEB_EXPORTS
  _intro_reset_options _intro_option _intro_frames_per_second _intro_start _intro_run_frames _intro_key _intro_tap
  _intro_frames_shown _intro_exit_code _intro_graphics _intro_text_page _intro_cursor_row _intro_cursor_column
  _intro_draw _malloc _free)
list(JOIN WEB_EXPORTS "," WEB_EXPORT_LIST)

add_executable(intro_program web/web_host.cpp session/session.cpp session/settings.cpp)
target_link_libraries(intro_program PRIVATE intro_web_host intro_core)
set_target_properties(intro_program PROPERTIES SUFFIX ".js")
target_link_options(intro_program PRIVATE
  -msimd128 --no-entry
  -sSINGLE_FILE=1 -sENVIRONMENT=web -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=0
  -sEXPORTED_FUNCTIONS=${WEB_EXPORT_LIST}
  -sEXPORTED_RUNTIME_METHODS=HEAPU8,stackSave,stackRestore,lengthBytesUTF8,stringToUTF8)

# The page's icon: the package's 48-pixel icon, drawn from the logo.
set(WEB_ICON ${CMAKE_BINARY_DIR}/page-icon.png)
add_custom_command(
  OUTPUT ${WEB_ICON}
  COMMAND draw_icon ${CMAKE_SOURCE_DIR}/intro/assets/logo.png 48 ${WEB_ICON}
  DEPENDS draw_icon ${CMAKE_SOURCE_DIR}/intro/assets/logo.png
  COMMENT "Drawing the page's icon"
  VERBATIM)

set(WEB_PAGE ${CMAKE_BINARY_DIR}/intro.html)
add_custom_command(
  OUTPUT ${WEB_PAGE}
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${CMAKE_SOURCE_DIR}/web/intro.html -DPAGE_SCRIPT=${CMAKE_SOURCE_DIR}/web/page.js
          -DPROGRAM_SCRIPT=$<TARGET_FILE:intro_program> -DICON=${WEB_ICON} -DOUTPUT=${WEB_PAGE} -P ${CMAKE_SOURCE_DIR}/web/inline_page.cmake
  DEPENDS intro_program ${WEB_ICON} web/intro.html web/page.js web/inline_page.cmake
  COMMENT "Writing the page intro.html"
  VERBATIM)
add_custom_target(intro_page ALL DEPENDS ${WEB_PAGE})

# Programs node runs beside the page, on the same wasm code: the fast paths
# checked against their straightforward forms, and what each frame step costs.
foreach(program fast_paths step_costs)
  add_executable(${program} tests/web/${program}.cpp)
  target_link_libraries(${program} PRIVATE intro_core intro_reference)
  set_target_properties(${program} PROPERTIES SUFFIX ".js")
  target_link_options(${program} PRIVATE -msimd128 -sENVIRONMENT=node -sSINGLE_FILE=1)
endforeach()
