# Writes a man page from a program's own help text, so the two never disagree.
#   cmake -DEXE=<program> -DNAME=<name> -DSUMMARY=<one line> -DVERSION=<v>
#         -DRUNS=<args of one run>|<args of the next>... -DOUT=<page.1> -P HelpToMan.cmake
# Every run's standard output becomes one block of the DESCRIPTION, unfilled, so lines and
# indents stay as --help prints them.
foreach(var EXE NAME SUMMARY VERSION RUNS OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "HelpToMan: ${var} is not set")
  endif()
endforeach()

string(TOUPPER "${NAME}" title)
set(page ".TH ${title} 1 \"\" \"KylMgrAssistant ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${NAME} \\- ${SUMMARY}\n.SH DESCRIPTION\n")
string(REPLACE "|" ";" runs "${RUNS}")
set(first TRUE)
foreach(run IN LISTS runs)
  separate_arguments(run_args UNIX_COMMAND "${run}")
  execute_process(COMMAND ${EXE} ${run_args} OUTPUT_VARIABLE help ERROR_VARIABLE err RESULT_VARIABLE rc
                  TIMEOUT 30)
  if(NOT rc EQUAL 0 OR help STREQUAL "")
    message(FATAL_ERROR "HelpToMan: '${EXE} ${run}' gave status ${rc}, no help text: ${err}")
  endif()
  if(NOT first)
    string(APPEND page ".PP\n")
  endif()
  set(first FALSE)
  # roff: a backslash is written \e; a line that starts with . or ' would be a request.
  string(REPLACE "\\" "\\e" help "${help}")
  # (CMake's ^ also matches where the previous match ended, so lines are found by their \n.)
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "\n${help}")
  string(REGEX REPLACE "^\n" "" help "${help}")
  string(REGEX REPLACE "\n$" "" help "${help}")
  string(APPEND page ".nf\n${help}\n.fi\n")
endforeach()
file(WRITE "${OUT}" "${page}")
