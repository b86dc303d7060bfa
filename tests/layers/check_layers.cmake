# The layers of src/, checked from the include lines: a file may include the
# headers of its own unit and of the units its row lists, nothing else. A unit
# is a folder, each folder one layer. Every folder of src/ needs a row, so a
# new one is placed on purpose.
#
#   cmake -DSRC_DIR=<tree>/src -P check_layers.cmake
#
# unit               may include
# platform           (nothing)
# rules              platform
# report             platform rules
# core               platform report rules
# validation         platform report rules core
# printing           platform report rules core
# central            platform report rules core
# submission         platform report rules core validation central
# regional           platform report rules core validation printing submission central
# agency             platform report rules core validation printing submission central
# forms              platform report rules core validation printing submission central
# regional_windows   platform report rules core validation printing submission central forms regional
# app                platform report rules core validation printing submission central forms regional regional_windows
# main.cpp           app
#
# The readers of report/ judge a field as rules/ does, so rules/ sits below
# report/. Beside its own folder, submission reads the validation gate and the central
# report store; agency sits beside app, never under the windows.
set(QVX_LAYERS
  "platform:"
  "rules:platform"
  "report:platform rules"
  "core:platform report rules"
  "validation:platform report rules core"
  "printing:platform report rules core"
  "central:platform report rules core"
  "submission:platform report rules core validation central"
  "regional:platform report rules core validation printing submission central"
  "agency:platform report rules core validation printing submission central"
  "forms:platform report rules core validation printing submission central"
  "regional_windows:platform report rules core validation printing submission central forms regional"
  "app:platform report rules core validation printing submission central forms regional regional_windows"
  "main.cpp:app"
)
cmake_minimum_required(VERSION 3.25)

# Known exceptions, one "unit>unit" each, to be removed as the code catches up.
set(QVX_LAYER_EXCEPTIONS)

if(NOT SRC_DIR OR NOT IS_DIRECTORY "${SRC_DIR}")
  message(FATAL_ERROR "check_layers: SRC_DIR must name the src folder (got '${SRC_DIR}')")
endif()

set(units)
foreach(row IN LISTS QVX_LAYERS)
  string(FIND "${row}" ":" colon)
  string(SUBSTRING "${row}" 0 ${colon} unit)
  math(EXPR rest "${colon} + 1")
  string(SUBSTRING "${row}" ${rest} -1 allowed)
  string(REPLACE " " ";" allowed "${allowed}")
  list(APPEND units "${unit}")
  set("may_${unit}" ${allowed})
endforeach()

# The unit of a path below src/: the row that names its folder, or the file
# itself.
function(unit_of path out)
  set(best "")
  string(LENGTH "" bestLength)
  foreach(unit IN LISTS units)
    string(LENGTH "${unit}" length)
    if(path STREQUAL unit OR path MATCHES "^${unit}/")
      if(length GREATER bestLength)
        set(best "${unit}")
        set(bestLength ${length})
      endif()
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SRC_DIR}" "${SRC_DIR}/*.h" "${SRC_DIR}/*.cpp")
list(SORT sources)
set(faults 0)
foreach(source IN LISTS sources)
  unit_of("${source}" from)
  if(from STREQUAL "")
    message(NOTICE "${source}: its folder has no row in the table of layers")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(STRINGS "${SRC_DIR}/${source}" lines)
  set(lineNumber 0)
  foreach(line IN LISTS lines)
    math(EXPR lineNumber "${lineNumber} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+/[^\"]+)\"")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    unit_of("${header}" to)
    if(to STREQUAL "" OR to STREQUAL from)
      continue() # not a header of src/ (or of this unit)
    endif()
    set(pair "${from}>${to}")
    if(to IN_LIST may_${from} OR pair IN_LIST QVX_LAYER_EXCEPTIONS)
      continue()
    endif()
    message(NOTICE "${source}:${lineNumber}: ${from} may not include ${to} (${header})")
    math(EXPR faults "${faults} + 1")
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "check_layers: ${faults} include(s) against the layers of ${SRC_DIR}")
endif()
message(STATUS "check_layers: the includes of ${SRC_DIR} keep to the layers")
