# cmake -DCHECK=checklayers.cmake -DWORK=<scratch folder> -P checkthecheck.cmake
#
# Runs the layers check on small trees of three layers (low, mid, high) and the service: a clean tree
# passes, and each fault fails with its own message.
cmake_minimum_required(VERSION 3.25)

set(layers [=[
set("HQ_ALLOWED_src/low" "")
set("HQ_ALLOWED_src/mid" "src/low")
set("HQ_ALLOWED_src/high" "src/mid;src/low")
set(HQ_ALLOWED_server "src/low")
set(HQ_LAYER_FOLDERS "src/low;src/mid;src/high;server")
]=])

# A tree that keeps to the layers: own files, lower layers, generated forms, configured headers, Qt.
set(clean
    "src/low/a.h:#pragma once"
    "src/low/a.cpp:#include \"a.h\"\n#include <QString>"
    "src/low/made.h.in:#pragma once"
    "src/mid/b.cpp:#include \"low/a.h\"\n#include \"low/made.h\"\n#include \"ui_b.h\""
    "src/mid/b.h:#include <low/a.h>"
    "src/high/c.cpp:  #  include \"mid/b.h\"\n#include \"low/a.h\""
    "server/s.cpp:#include \"low/a.h\"\n#include \"s.h\""
    "server/s.h:#pragma once")

# name | exceptions | extra files | what the failure says ("" when the check passes)
set(cases
    "clean||| "
    "upward|src/low/up.cpp:#include \"mid/b.h\"||src/low may not include src/mid"
    "upward by angle brackets|src/low/up.cpp:#include <mid/b.h>||src/low may not include src/mid"
    "skips no layer it does not link|server/t.cpp:#include \"mid/b.h\"||server may not include src/mid"
    "src includes the service|src/high/d.cpp:#include \"s.h\"||src/high may not include server"
    "each other|src/low/up.cpp:#include \"mid/b.h\"||src/low and src/mid include each other"
    "file in no layer|src/stray/x.cpp:#include \"low/a.h\"||src/stray, which is no layer"
    "known exception|src/low/up.cpp:#include \"mid/b.h\"|src/low>src/mid| "
    "exception gone||src/low>src/mid|the exception src/low>src/mid is no longer needed")

set(failed "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 extra)
  list(GET parts 2 exceptions)
  list(GET parts 3 expected)
  string(STRIP "${expected}" expected)
  string(MAKE_C_IDENTIFIER "${name}" folder)
  set(root ${WORK}/${folder})
  file(REMOVE_RECURSE ${root})
  foreach(entry IN LISTS clean extra)
    if(entry STREQUAL "")
      continue()
    endif()
    string(FIND "${entry}" ":" colon)
    string(SUBSTRING "${entry}" 0 ${colon} path)
    math(EXPR start "${colon} + 1")
    string(SUBSTRING "${entry}" ${start} -1 content)
    string(REPLACE "\\n" "\n" content "${content}")
    string(REPLACE "\\\"" "\"" content "${content}")
    file(WRITE ${root}/${path} "${content}\n")
  endforeach()
  file(WRITE ${root}.cmake "${layers}set(HQ_LAYER_EXCEPTIONS \"${exceptions}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DLAYERS=${root}.cmake -DROOT=${root} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      list(APPEND failed "${name}: failed on a sound tree:\n${output}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failed "${name}: passed, but should have said \"${expected}\"")
  else()
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failed "${name}: did not say \"${expected}\":\n${output}")
    endif()
  endif()
endforeach()

if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "${text}")
endif()
