# Writes the page as one file: the template with our script and the compiled
# program (its WebAssembly already inside as base64) in place of their markers.
# cmake -DTEMPLATE=... -DPAGE_SCRIPT=... -DPROGRAM_SCRIPT=... -DOUTPUT=... -P inline_page.cmake
file(READ ${TEMPLATE} page)
file(READ ${PAGE_SCRIPT} page_script)
file(READ ${PROGRAM_SCRIPT} program_script)
foreach(script page_script program_script)
  string(FIND "${${script}}" "</script" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${script} holds </script and cannot go inline")
  endif()
endforeach()
string(REPLACE "/* page.js */" "${page_script}" page "${page}")
string(REPLACE "/* intro.js */" "${program_script}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
