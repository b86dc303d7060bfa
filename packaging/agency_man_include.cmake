# Writes the include file of qvx5-agency's man page: the fixed sections of
# STATIC, then the PostgreSQL set-up that --help ends with, kept line for line.
#   cmake -DEXE=... -DSTATIC=... -DOUT=... -P agency_man_include.cmake
execute_process(COMMAND ${EXE} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --help failed")
endif()
string(FIND "${help}" "Setting up PostgreSQL:\n" at)
if(at LESS 0)
  message(FATAL_ERROR "${EXE} --help holds no set-up")
endif()
string(SUBSTRING "${help}" ${at} -1 recipe)
string(REPLACE "Setting up PostgreSQL:\n" "" recipe "${recipe}")
# roff: a backslash is \e; a line must not start with a dot or a quote.
string(REPLACE "\\" "\\e" recipe "${recipe}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" recipe "${recipe}")
file(READ ${STATIC} fixed)
file(WRITE ${OUT} "${fixed}\n[SETTING UP POSTGRESQL]\n.nf\n${recipe}.fi\n")
